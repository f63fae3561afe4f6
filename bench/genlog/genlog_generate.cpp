// Writes a large general query log in MySQL's format (5.7 and later: ISO times
// with microseconds, thread ids padded to five places) for the scan benchmark.
//
// Many connections interleave: each connects to a database (or to none and
// picks one with Init DB or USE), runs a mix of statements and quits, and a new
// one takes its place with a fresh thread id (ids run into six digits). Four
// databases of four tables each are created first with multi-line CREATE
// TABLE statements; then INSERT (one or several rows, column lists, quotes
// and backslashes), UPDATE and DELETE keep every table at a few hundred live
// rows, so replaying a table's statements costs what its statements touch,
// whatever the log's length. SELECTs (some over several lines), SET, SHOW,
// BEGIN and COMMIT fill the rest as statements of no table.
//
// With a third argument, a genuine general log (one of ../shared/fixtures/
// general_log/), the log is that one's start lines once and then its entries
// over and over, as they stand, up to the size.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kDatabases[] = {"shop", "crm", "stats", "audit"};
constexpr const char* kTables[] = {"orders", "customers", "events", "notes"};
constexpr int kDatabaseCount = 4;
constexpr int kTableCount = 4;
constexpr int kSessions = 64;
// TableStatement steers by this number. A table with fewer than half of it, 200 ids, gets nothing
// but INSERTs; above the full 400, picks 45 to 59 become a range DELETE that cuts it back.
constexpr std::uint64_t kLiveRows = 400;

// A xorshift generator with a fixed seed, so two runs of one build with the same size draw the
// same numbers. The state must not be zero, since the shifts would then give zero for ever.
struct Rng {
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    std::uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    std::uint64_t Below(std::uint64_t n) { return Next() % n; }
};

// Statements aim at the ids from oldestId up to, but not including, nextId. Rows deleted one by
// one leave holes in that range, so nextId - oldestId is an upper bound of the live rows, not
// their exact count.
struct Table {
    std::uint64_t nextId = 1;    // the next auto-increment id
    std::uint64_t oldestId = 1;  // rows below it were deleted
};

struct Session {
    // Zero marks a slot that no connection has used yet, for which main writes no Quit.
    std::uint64_t thread = 0;
    int database = -1;
    int left = 0;  // statements before it quits
};

// Stamps the entries, gathers them in a buffer and writes that in large pieces. It does not own
// the stream: main closes it, after a last Flush.
class Writer {
  public:
    explicit Writer(std::FILE* out) : out_(out) { buffer_.reserve(kFlushAt + 65536); }
    ~Writer() { Flush(); }
    void Entry(std::uint64_t thread, const char* command, const std::string& argument) {
        // One clock serves all threads and moves on by 1 to 40 microseconds an entry, so the times
        // rise strictly through the log. With micros_ at 1234567 the entry reads
        // 2024-06-01T10:00:01.234567Z.
        micros_ += 1 + rng_.Below(40);
        const std::time_t seconds = static_cast<std::time_t>(kBase + micros_ / 1000000);
        // Tens of thousands of entries share a second, so its text is worked out once and kept.
        // The -1 in lastSecond_ makes the first entry fill it.
        if (seconds != lastSecond_) {
            std::tm tm{};
            gmtime_r(&seconds, &tm);
            std::strftime(secondText_, sizeof secondText_, "%Y-%m-%dT%H:%M:%S", &tm);
            lastSecond_ = seconds;
        }
        char head[96];
        const int n = std::snprintf(head, sizeof head, "%s.%06" PRIu64 "Z\t%5" PRIu64 " %s\t",
                                    secondText_, micros_ % 1000000, thread, command);
        buffer_.append(head, static_cast<std::size_t>(n));
        buffer_ += argument;
        buffer_.push_back('\n');
        // Tested once the whole entry is in, so the buffer may pass kFlushAt by one entry; the
        // extra bytes reserved allow for that. A failure stays in failed_, which main's loop asks
        // for.
        if (buffer_.size() >= kFlushAt) Flush();
    }
    void Raw(const std::string& text) { buffer_ += text; }
    std::uint64_t Written() const { return written_ + buffer_.size(); }
    bool Flush() {
        if (!buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size())
            failed_ = true;
        written_ += buffer_.size();
        // Emptied even after a short write, so the buffer cannot keep growing, and the destructor,
        // which runs after main's fclose, has nothing left to write to a closed stream.
        buffer_.clear();
        return !failed_;
    }
    bool Failed() const { return failed_; }
    // Time steps and statement choices draw from this one generator, so an extra draw anywhere
    // changes the rest of the log.
    Rng& rng() { return rng_; }

  private:
    static constexpr std::size_t kFlushAt = 8 << 20;
    static constexpr std::int64_t kBase = 1717236000;  // 2024-06-01 10:00:00 UTC
    std::FILE* out_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    std::uint64_t micros_ = 0;
    std::time_t lastSecond_ = -1;
    char secondText_[32] = {};
    bool failed_ = false;
    Rng rng_;
};

// Backslashes and double quotes are stored already escaped, as they must look inside an SQL
// literal; the apostrophe of O'Brien is stored bare, because Quoted doubles it.
const char* kWords[] = {"alpha",  "O'Brien", "back\\\\slash", "widget",
                        "gadget", "Zürich",  "naïve café",    "quote \\\"double\\\"",
                        "plain",  "NULLish", "100%",          "under_score"};

std::string Word(Rng& r) {
    return kWords[r.Below(sizeof kWords / sizeof kWords[0])];
}

// O'Brien becomes 'O''Brien'. Backslashes pass through unchanged, so the text must come with them
// escaped: an odd one at the end would escape the closing quote.
std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    out.push_back('\'');
    return out;
}

std::string CreateTable(const char* table) {
    return std::string("CREATE TABLE ") + table +
           " (\n"
           "  id INT NOT NULL AUTO_INCREMENT,\n"
           "  name VARCHAR(60) NOT NULL,\n"
           "  qty INT DEFAULT 0,\n"
           "  price DECIMAL(10,2) DEFAULT NULL,\n"
           "  note VARCHAR(200),\n"
           "  created DATETIME,\n"
           "  PRIMARY KEY (id)\n"
           ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
}

// Builds one row in parentheses. An explicitId of 0 leaves the id out, and the other values follow
// the order of TableStatement's column lists, so the two must change together.
std::string Row(Rng& r, std::uint64_t explicitId) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%" PRIu64 ", %" PRIu64 ".%02" PRIu64, r.Below(1000),
                  r.Below(100000), r.Below(100));
    std::string row = "(";
    if (explicitId != 0) row += std::to_string(explicitId) + ", ";
    row += Quoted(Word(r) + " " + std::to_string(r.Below(100000))) + ", " + numbers + ", ";
    row += r.Below(5) == 0 ? std::string("NULL") : Quoted(Word(r) + "; " + Word(r));
    row += ", '2024-06-01 10:";
    char minutes[8];
    std::snprintf(minutes, sizeof minutes, "%02d:%02d", static_cast<int>(r.Below(60)),
                  static_cast<int>(r.Below(60)));
    row += minutes;
    row += "')";
    return row;
}

// One statement of a table of `database`, or of another one by a qualified name.
std::string TableStatement(Rng& r, std::vector<Table>& tables, int database, bool& qualified) {
    int db = database;
    qualified = r.Below(10) == 0;
    if (qualified) db = static_cast<int>(r.Below(kDatabaseCount));
    const int t = static_cast<int>(r.Below(kTableCount));
    // The tables lie in one flat vector, database by database: events (2) of crm (1) is entry 1 *
    // 4 + 2 = 6.
    Table& table = tables[static_cast<std::size_t>(db * kTableCount + t)];
    const std::string name =
        qualified ? std::string(kDatabases[db]) + "." + kTables[t] : std::string(kTables[t]);
    const std::uint64_t live = table.nextId - table.oldestId;
    const std::uint64_t pick = r.Below(100);
    // A small table returns here, so below this block live is at least 200 and can bound a draw.
    // Otherwise pick decides: 0 to 44 inserts, 45 to 59 trims a table above kLiveRows, what is
    // left up to 64 deletes one row, and 65 to 99 updates.
    if (live < kLiveRows / 2 || pick < 45) {
        const int rows = 1 + static_cast<int>(r.Below(3));
        std::string s = "INSERT INTO " + name;
        const bool explicitIds = r.Below(4) == 0;
        s += explicitIds ? " (id, name, qty, price, note, created) VALUES "
                         : " (name, qty, price, note, created) VALUES ";
        for (int i = 0; i < rows; ++i) {
            if (i > 0) s += ",";
            // A listed id is the very number auto-increment would give, so both kinds of INSERT
            // carry on one sequence and nextId stays right for either.
            s += Row(r, explicitIds ? table.nextId : 0);
            ++table.nextId;
        }
        return s;
    }
    const std::uint64_t id = table.oldestId + r.Below(live);
    if (live > kLiveRows && pick < 60) {
        // Trim the oldest rows: the table stays a few hundred rows long.
        const std::uint64_t upTo = table.nextId - kLiveRows + r.Below(4);
        table.oldestId = upTo;
        return "DELETE FROM " + name + " WHERE id < " + std::to_string(upTo);
    }
    // oldestId stays put here, so a later statement may name this id again and match no row.
    if (pick < 65) return "DELETE FROM " + name + " WHERE id = " + std::to_string(id);
    switch (r.Below(5)) {
        case 0:
            return "UPDATE " + name + " SET qty = qty + 1, note = " + Quoted(Word(r)) +
                   " WHERE id = " + std::to_string(id);
        case 1:
            return "UPDATE " + name + " SET price = 12.50 WHERE id BETWEEN " + std::to_string(id) +
                   " AND " + std::to_string(id + 2);
        case 2:
            return "UPDATE " + name + "\n   SET name = " + Quoted(Word(r)) + "\n WHERE id IN (" +
                   std::to_string(id) + ", " + std::to_string(id + 5) + ")";
        case 3:
            return "UPDATE " + name + " SET qty = 0 WHERE id = " + std::to_string(id) +
                   " OR id = " + std::to_string(id + 1);
        default:
            return "UPDATE " + name + " SET note = NULL WHERE id >= " + std::to_string(id) +
                   " AND id <= " + std::to_string(id + 1);
    }
}

std::string OtherStatement(Rng& r, int database) {
    const char* table = kTables[r.Below(kTableCount)];
    switch (r.Below(8)) {
        case 0:
            return "SELECT id, name, qty FROM " + std::string(table) +
                   " WHERE id = " + std::to_string(r.Below(100000));
        case 1:
            return "SELECT o.id, o.name, c.note\n  FROM orders o\n  JOIN customers c ON c.id = "
                   "o.id\n"
                   " WHERE o.qty > " +
                   std::to_string(r.Below(1000)) + "\n ORDER BY o.id\n LIMIT 20";
        case 2:
            return "SET autocommit=1";
        case 3:
            return "SHOW TABLES FROM " + std::string(kDatabases[database < 0 ? 0 : database]);
        case 4:
            return "BEGIN";
        case 5:
            return "COMMIT";
        case 6:
            return "SELECT COUNT(*) FROM " + std::string(table);
        default:
            return "select @@version_comment limit 1";
    }
}

// The genuine log `from` repeated up to `target` bytes into `out`.
int Repeat(const std::string& path, std::FILE* out, const char* from, std::uint64_t target) {
    std::ifstream in(from, std::ios::binary);
    // The iterators read the stream's buffer directly and set no end-of-file flag, so the test
    // below catches a file that could not be opened.
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::perror(from);
        return 1;
    }
    // The start lines end with the column header ("Time ... Argument").
    std::size_t body = 0;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string_view line(log.data() + at, end - at);
        at = end;
        if (line.rfind("Time", 0) == 0 && line.find("Argument") != std::string_view::npos) {
            body = end;
            break;
        }
    }
    // Catches an empty log and one that ends with its header. Past this point entries is not
    // empty, which back() and the progress of the copy loop rely on.
    if (body >= log.size()) {
        std::fprintf(stderr, "%s: no entries\n", from);
        return 1;
    }
    std::string entries = log.substr(body);
    if (entries.back() != '\n') entries.push_back('\n');
    std::uint64_t written = std::fwrite(log.data(), 1, body, out);
    std::uint64_t copies = 0;
    // Copies are written whole, so the log passes the target by less than one copy: 200 start
    // bytes and entries of 3000 with a target of 10000 give 4 copies and 12200 bytes.
    while (written < target) {
        // A short write leaves written below target, which the test after the loop reports.
        if (std::fwrite(entries.data(), 1, entries.size(), out) != entries.size()) break;
        written += entries.size();
        ++copies;
    }
    if (std::fclose(out) != 0 || written < target) {
        std::fprintf(stderr, "%s: write failed\n", path.c_str());
        return 1;
    }
    std::printf("%s: %" PRIu64 " bytes, %" PRIu64 " copies of the entries of %s\n", path.c_str(),
                written, copies, from);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc >= 2 ? argv[1] : "/tmp/quandrel-genlog-bench.log";
    const std::uint64_t megabytes = argc >= 3 ? std::strtoull(argv[2], nullptr, 10) : 1100;
    const std::uint64_t target = megabytes * 1024 * 1024;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        return 1;
    }
    if (argc >= 4) return Repeat(path, out, argv[3], target);
    Writer w(out);
    Rng& r = w.rng();
    w.Raw(
        "/usr/sbin/mysqld, Version: 5.7.24-log (MySQL Community Server (GPL)). started with:\n"
        "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
        "Time                 Id Command    Argument\n");
    std::vector<Table> tables(kDatabaseCount * kTableCount);
    std::uint64_t nextThread = 2;
    w.Entry(1, "Connect", "root@localhost on  using Socket");
    for (int d = 0; d < kDatabaseCount; ++d) {
        w.Entry(1, "Query", std::string("CREATE DATABASE ") + kDatabases[d]);
        w.Entry(1, "Init DB", kDatabases[d]);
        for (int t = 0; t < kTableCount; ++t) w.Entry(1, "Query", CreateTable(kTables[t]));
    }
    w.Entry(1, "Quit", "");
    std::vector<Session> sessions(kSessions);
    std::uint64_t statements = 0;
    while (w.Written() < target && !w.Failed()) {
        Session& s = sessions[r.Below(kSessions)];
        if (s.left == 0) {
            if (s.thread != 0) w.Entry(s.thread, "Quit", "");
            s.thread = nextThread++;
            // After 999 the ids jump to 99000, and a thousand connections later they pass 99999.
            if (nextThread == 1000) nextThread = 99000;  // into six digits soon
            s.left = 20 + static_cast<int>(r.Below(200));
            const std::uint64_t how = r.Below(3);
            s.database = static_cast<int>(r.Below(kDatabaseCount));
            // About one connection in three names its database at Connect; the others start with
            // none and pick it at once, by Init DB or by a USE query.
            if (how == 0) {
                w.Entry(s.thread, "Connect",
                        "app@10.0.0." + std::to_string(r.Below(250)) + " on " +
                            kDatabases[s.database] + " using TCP/IP");
            } else {
                w.Entry(s.thread, "Connect", "report@localhost on  using Socket");
                if (how == 1)
                    w.Entry(s.thread, "Init DB", kDatabases[s.database]);
                else
                    w.Entry(s.thread, "Query", std::string("use `") + kDatabases[s.database] + "`");
            }
            continue;
        }
        --s.left;
        ++statements;
        if (r.Below(100) < 55) {
            bool qualified = false;
            w.Entry(s.thread, "Query", TableStatement(r, tables, s.database, qualified));
        } else {
            w.Entry(s.thread, "Query", OtherStatement(r, s.database));
        }
    }
    w.Flush();
    // The order counts: fclose follows the last Flush, and its result is checked because the
    // stream may still hold bytes whose write fails only now.
    const bool ok = !w.Failed() && std::fclose(out) == 0;
    if (!ok) {
        std::fprintf(stderr, "%s: write failed\n", path.c_str());
        return 1;
    }
    std::printf("%s: %" PRIu64 " bytes, %" PRIu64 " statements, %" PRIu64 " connections\n",
                path.c_str(), w.Written(), statements, nextThread - 2);
    return 0;
}
