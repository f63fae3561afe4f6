// The general query log scan and the classification of its statements. See
// general_log.h.
//
// Each connection keeps its own current database: it starts with the database
// of its Connect line, changes with Init DB and USE, and ends with Quit. A
// qualified name (db.t) only names its table, it does not change the
// connection's database, as on the server.
//
// A table is recorded from its CREATE TABLE in the logs. Creating a name again
// after it was dropped gives a new table, numbered "t_1", "t_2"; a CREATE of a
// table that exists (IF NOT EXISTS, or one that fails on the server) creates
// nothing and is kept as an other statement.
//
// ALTER TABLE and RENAME TABLE of a table the logs use are statements of that
// table: each carries the columns in force after it, and a renamed table goes
// on as the same table under its new name.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "engine/table_names.h"
#include "genlog/general_log.h"
#include "genlog/general_log_reader.h"
#include "genlog/general_scan_items.h"
#include "genlog/general_working_files.h"
#include "genlog/statement_look.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "schema/schema_api.h"
#include "statements/alter_columns.h"
#include "statements/sql_lexer.h"
#include "statements/sql_statements.h"

namespace {

using namespace genlog_look;

constexpr std::uint64_t kMaxCreateStatement = 16 * 1024 * 1024;

bool SameName(std::string_view a, std::string_view b) {
    return platform::CompareNoCase(a, b) == 0;
}

// A (database, table) pair as one key: the names as they stand, folded to
// lower case where the server compares names without regard to case.
std::string NameKey(std::string_view database, std::string_view table, bool ignoreCase) {
    std::string key = ignoreCase ? platform::MakeLower(database) : std::string(database);
    key.push_back('\0');
    key += ignoreCase ? platform::MakeLower(table) : std::string(table);
    return key;
}

// A (database, table) pair to look up among the scan's tables, with its hash
// worked out before (the reading threads do it for every table statement, so
// the scan's own thread builds no key per statement): the ShortHash of the
// PairHash of the names' NameHashes.
struct NameProbe {
    std::uint32_t hash = 0;
    std::string_view database;
    std::string_view table;
    bool fold = false;
};
// A pair as kept: its NameKey and the same hash.
struct StoredName {
    std::string key;
    std::uint32_t hash = 0;
};
// A name against the bytes of a kept one of the same length (folded to
// lower case when `fold`, as NameKey keeps it).
[[gnu::always_inline]] inline bool SameName(std::string_view name, const char* kept, bool fold) {
    if (!fold) {
        // Names are short: compared here a word at a time, not by a call.
        const char* a = name.data();
        const char* b = kept;
        std::size_t n = name.size();
        auto same4 = [](const char* x, const char* y) {
            std::uint32_t u, v;
            std::memcpy(&u, x, 4);
            std::memcpy(&v, y, 4);
            return u == v;
        };
        auto same8 = [](const char* x, const char* y) {
            std::uint64_t u, v;
            std::memcpy(&u, x, 8);
            std::memcpy(&v, y, 8);
            return u == v;
        };
        if (n >= 8) {
            // Whole words, then the last eight bytes (which may overlap).
            for (std::size_t k = 0; k + 8 <= n; k += 8) {
                if (!same8(a + k, b + k)) return false;
            }
            return same8(a + n - 8, b + n - 8);
        }
        if (n >= 4) return same4(a, b) && same4(a + n - 4, b + n - 4);
        for (; n > 0; --n, ++a, ++b) {
            if (*a != *b) return false;
        }
        return true;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kept[i]) return false;
    }
    return true;
}
[[gnu::always_inline]] inline bool Matches(const NameProbe& p, std::string_view key) {
    if (key.size() != p.database.size() + 1 + p.table.size()) return false;
    return SameName(p.database, key.data(), p.fold) && key[p.database.size()] == '\0' &&
           SameName(p.table, key.data() + p.database.size() + 1, p.fold);
}
struct NameHasher {
    using is_transparent = void;
    std::size_t operator()(const StoredName& n) const { return n.hash; }
    std::size_t operator()(const NameProbe& p) const { return p.hash; }
};
struct NameEqual {
    using is_transparent = void;
    bool operator()(const StoredName& a, const StoredName& b) const { return a.key == b.key; }
    bool operator()(const NameProbe& p, const StoredName& n) const { return Matches(p, n.key); }
    bool operator()(const StoredName& n, const NameProbe& p) const { return Matches(p, n.key); }
};

// A name that can be handed to the definition reader, which builds a file
// path from it. Anything that could name another folder is refused.
bool UsableInPath(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

std::string_view TrimLine(std::string_view s) {
    while (!s.empty() &&
           (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The database of a Connect (or Change user) argument, "user@host on db using
// TCP/IP", for any user; "" when it names none; nullopt for a refused login.
// A view into the argument: connections come and go all through a log.
std::optional<std::string_view> ConnectDatabase(std::string_view argument) {
    const std::string_view arg = TrimLine(argument);
    if (arg.rfind("Access denied", 0) == 0) return std::nullopt;
    const std::size_t at = arg.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t on = arg.find(" on ", at);
    if (on == std::string_view::npos) return std::string_view();
    std::string_view rest = arg.substr(on + 4);
    const std::size_t using_ = rest.rfind(" using ");
    if (using_ != std::string_view::npos) rest = rest.substr(0, using_);
    return TrimLine(rest);
}

// A column as a CREATE or ALTER TABLE defines it.
GeneralColumn GeneralColumnOf(const sql::ColumnDefinition& d) {
    GeneralColumn c;
    c.name = d.name;
    c.type = d.typeText;
    c.length = d.lengthText;
    c.nullText = d.notNull ? "NOT NULL" : "NULL";
    c.autoIncrement = d.autoIncrement ? 1 : 0;
    c.defaultKind = static_cast<std::uint32_t>(d.defaultKind) |
                    (d.onUpdateCurrentTime ? static_cast<std::uint32_t>(kOnUpdateCurrentTime) : 0u);
    c.defaultText = d.defaultText;
    return c;
}

struct CreatedTable {
    std::unique_ptr<GenTableInfo> pair;  // database and the name as created
    std::string recordedName;            // with its number when created again
    std::uint32_t number = 0;            // its (database, recorded name) in the working files
    bool dropped = false;
    bool insertSeen = false;  // an INSERT entry of it was written
    // The columns in force, followed through ALTER TABLE while every one of
    // them could be followed; empty when not known.
    std::vector<GeneralColumn> columns;
};

// The scan reads a log on several threads: reading threads each take parts of
// the log, find their entries and tell what each statement is (text work that
// needs no state), and the scan's own thread follows the connections and
// tables part after part, in the log's order, and writes the working files.
// Entries are handed over in batches, so the threads meet once per few
// thousand entries, never per entry.
//
// An entry as the scan's thread needs it: small and without pointers, so a
// batch is a few contiguous blocks (handing over memory between threads
// costs a cache transfer per line it takes up).
struct ScanItem {
    enum class Command : std::uint8_t { Statement, Connect, InitDb, Quit, Other };
    enum class Statement : std::uint8_t {
        Other,  // of no table the scan follows
        Table,  // INSERT, UPDATE or DELETE of one table
        Head,   // CREATE TABLE, USE, DROP: its head is in the batch's heads
        Alter,  // ALTER or RENAME: read whole by the scan's thread
    };
    // Its `marks`.
    // Its time is new in the batch: not the one of the item before (only
    // entries have times), so the scan's thread has to look at it. The
    // time's 19 bytes then lie in the batch's text just before textStart.
    static constexpr std::uint8_t kTimeNew = 1;
    // Its place or thread id does not fit the numbers below: both are kept
    // whole in the batch's wide items.
    static constexpr std::uint8_t kWide = 2;
    // The argument's offset from the batch's base.
    std::uint32_t argumentStart = 0;
    // The argument's length in bytes, INT32_MAX for any longer one (the most
    // a working file's entry and a record keep).
    std::uint32_t length = 0;
    std::uint32_t threadId = 0;
    // Statement::Table: the hash its (database, table) is looked up by (a
    // ShortHash): of PairHash of both NameHashes when the statement names
    // its database, else of its table's NameHash alone (the connection's
    // database is known only in the scan's thread). Statement::Head: its
    // index in the batch's heads.
    std::uint32_t nameHash = 0;
    // Bytes in the batch's text: a table statement's database and table
    // names (the database's databaseLength bytes first); the argument's head
    // of Connect, Init DB and CREATE TABLE; a start line's server version.
    std::uint32_t textStart = 0;
    std::uint16_t textLength = 0;
    std::uint16_t databaseLength = 0;  // at most the head's kHeadBytes
    GeneralLogRecord::Type type = GeneralLogRecord::Type::Entry;
    Command command = Command::Other;
    Statement statement = Statement::Other;
    std::uint8_t marks = 0;
    sql::StatementKind tableKind = sql::StatementKind::Other;  // Statement::Table
    bool headComplete = true;
};
static_assert(sizeof(ScanItem) <= 32, "an item stays within 32 bytes");
static_assert(GeneralLogReader::kHeadBytes * 2 <= UINT16_MAX,
              "a head, and a database and table name read from one, fit textLength");

// The hash a table statement's item carries: the low half of the 64-bit
// one. The low half of a PairHash depends on the low half of the table's
// NameHash alone, so a pair's hash is worked out from either.
[[gnu::always_inline]] inline std::uint32_t ShortHash(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash);
}

// An item's type, command, statement and marks as one number, read in one
// load.
static_assert(offsetof(ScanItem, command) == offsetof(ScanItem, type) + 1 &&
                  offsetof(ScanItem, statement) == offsetof(ScanItem, type) + 2 &&
                  offsetof(ScanItem, marks) == offsetof(ScanItem, type) + 3,
              "type, command, statement and marks lie side by side");
static_assert(std::endian::native == std::endian::little, "the first of them is the low byte");
constexpr std::uint32_t Route(GeneralLogRecord::Type type, ScanItem::Command command,
                              ScanItem::Statement statement) {
    return static_cast<std::uint32_t>(type) | static_cast<std::uint32_t>(command) << 8 |
           static_cast<std::uint32_t>(statement) << 16;
}
[[gnu::always_inline]] inline std::uint32_t RouteOf(const ScanItem& item) {
    std::uint32_t word;
    std::memcpy(&word, &item.type, 4);
    return word;
}
// An INSERT, UPDATE or DELETE of one table; a statement of no table; both
// with the time of the entry before and narrow numbers.
constexpr std::uint32_t kTableRoute =
    Route(GeneralLogRecord::Type::Entry, ScanItem::Command::Statement, ScanItem::Statement::Table);
constexpr std::uint32_t kOtherRoute =
    Route(GeneralLogRecord::Type::Entry, ScanItem::Command::Statement, ScanItem::Statement::Other);

// A table statement's entry kind by its statement kind; any but INSERT and
// UPDATE is written as a DELETE.
constexpr std::array<GeneralTableInfoWriter::StatementKind, 256> kEntryKindOf = [] {
    std::array<GeneralTableInfoWriter::StatementKind, 256> kinds{};
    kinds.fill(GeneralTableInfoWriter::StatementKind::Delete);
    kinds[static_cast<std::size_t>(sql::StatementKind::Insert)] =
        GeneralTableInfoWriter::StatementKind::Insert;
    kinds[static_cast<std::size_t>(sql::StatementKind::Update)] =
        GeneralTableInfoWriter::StatementKind::Update;
    return kinds;
}();

constexpr std::uint64_t kPartBytes = 1024 * 1024;
constexpr std::uint64_t kMaxReaders = 3;
// Logs of up to this many parts are read without reading threads.
constexpr std::uint64_t kPartsReadHere = 4;
// Enough for a reading thread to read a whole part of common entries ahead
// while the scan follows the parts of the others.
constexpr std::size_t kBatchesPerReader = 8;

// Each on cache lines of its own: the two threads work on different batches
// at the same time.
struct alignas(64) ScanBatch {
    static constexpr std::size_t kItems = 2048;
    // The texts of a batch of common entries take a few KiB.
    static constexpr std::size_t kTextRoom = 16 * 1024;
    // What a batch takes of the room its scan makes for all of them.
    static constexpr std::size_t kRoomBytes = kItems * sizeof(ScanItem) + kTextRoom;
    // Room for `capacity` items: in the scan's room, or its own.
    ScanItem* items = nullptr;
    std::size_t capacity = 0;
    std::unique_ptr<ScanItem[]> ownItems;
    std::size_t count = 0;
    // The items' texts (ScanItem::textStart, time), one after another.
    struct Texts {
        char* bytes = nullptr;  // in the scan's room, or `owned`
        std::unique_ptr<char[]> owned;
        std::size_t used = 0;
        std::size_t room = 0;
        const char* data() const { return bytes; }
        std::size_t size() const { return used; }
        void clear() { used = 0; }
        // Room for `more` bytes after the used ones; the bytes kept. Asked
        // for every item, so the common case (room enough) is inline.
        [[gnu::always_inline]] char* Grow(std::size_t more) {
            if (room - used < more) [[unlikely]]
                Enlarge(more);
            return bytes + used;
        }
        [[gnu::noinline]] void Enlarge(std::size_t more) {
            const std::size_t wanted = std::max(used + more, std::max<std::size_t>(room * 2, 4096));
            auto bigger = std::make_unique_for_overwrite<char[]>(wanted);
            if (used > 0) std::memcpy(bigger.get(), bytes, used);
            owned = std::move(bigger);
            bytes = owned.get();
            room = wanted;
        }
    };
    Texts text;
    // Items and the first kTextRoom bytes of texts in `room` (kRoomBytes,
    // aligned for items), not cleared: only what is written is read.
    void Lay(char* room) {
        items = reinterpret_cast<ScanItem*>(room);
        capacity = kItems;
        text.bytes = room + kItems * sizeof(ScanItem);
        text.room = kTextRoom;
    }
    // Room of its own for `n` items.
    void Own(std::size_t n) {
        ownItems = std::make_unique<ScanItem[]>(n);
        items = ownItems.get();
        capacity = n;
    }
    std::vector<sql::StatementHead> heads;
    std::size_t headCount = 0;
    // Where the items' places are counted from: the start of their part.
    std::uint64_t base = 0;
    // The place and thread id of each item marked kWide, in the items' order.
    struct WideItem {
        std::size_t index = 0;
        std::uint64_t threadId = 0;
        std::uint64_t argumentStart = 0;
    };
    std::vector<WideItem> wide;
    std::uint64_t position = 0;  // bytes of the log read when the batch was full
    bool partEnd = false;        // the last of its part (or of the reading)
    bool failed = false;         // its part could not be opened

    std::string_view Text(const ScanItem& item) const {
        return std::string_view(text.data() + item.textStart, item.textLength);
    }
    // The 19 bytes of an item's time, when marked kTimeNew.
    const char* TimeOf(const ScanItem& item) const { return text.data() + item.textStart - 19; }
    std::uint64_t PlaceOf(const ScanItem& item) const {
        if (item.marks & ScanItem::kWide) [[unlikely]]
            return WideOf(item).argumentStart;
        return base + item.argumentStart;
    }
    std::uint64_t ThreadOf(const ScanItem& item) const {
        if (item.marks & ScanItem::kWide) [[unlikely]]
            return WideOf(item).threadId;
        return item.threadId;
    }
    const WideItem& WideOf(const ScanItem& item) const {
        const std::size_t index = static_cast<std::size_t>(&item - items);
        return *std::lower_bound(wide.begin(), wide.end(), index,
                                 [](const WideItem& w, std::size_t i) { return w.index < i; });
    }
    void Clear() {
        count = 0;
        text.clear();
        headCount = 0;
        wide.clear();
    }
    std::uint32_t Append(std::string_view bytes) {
        const auto at = static_cast<std::uint32_t>(text.used);
        if (!bytes.empty()) std::memcpy(text.Grow(bytes.size()), bytes.data(), bytes.size());
        text.used += bytes.size();
        return at;
    }
    // A table's database and name one after the other, both lying in a text
    // that ends at `end`. Names are short: one that sixteen readable bytes
    // start is copied as those sixteen, not by a call (the bytes past it land
    // in room not yet used, and the name after it or a later text covers them).
    [[gnu::always_inline]] std::uint32_t AppendNames(std::string_view first,
                                                     std::string_view second, const char* end) {
        const auto at = static_cast<std::uint32_t>(text.used);
        char* to = text.Grow(first.size() + second.size() + 16);
        auto copy = [&](char* into, std::string_view name) __attribute__((always_inline)) {
            if (name.empty()) return;
            if (name.size() <= 16 && end - name.data() >= 16)
                std::memcpy(into, name.data(), 16);
            else
                std::memcpy(into, name.data(), name.size());
        };
        copy(to, first);
        copy(to + first.size(), second);
        text.used += first.size() + second.size();
        return at;
    }
    // Two texts one after the other (a table's database and name).
    std::uint32_t Append(std::string_view first, std::string_view second) {
        const auto at = static_cast<std::uint32_t>(text.used);
        char* to = text.Grow(first.size() + second.size());
        if (!first.empty()) std::memcpy(to, first.data(), first.size());
        if (!second.empty()) std::memcpy(to + first.size(), second.data(), second.size());
        text.used += first.size() + second.size();
        return at;
    }
};

// Batches going round between the two threads: filled ones to the scan,
// emptied ones back to the reader. Either side can close it, which wakes the
// other; a closed queue hands out nothing more to the reader.
//
// Waking a thread is dear (a processor of its own is told to run it), so a
// reader that found no free batch sleeps until half of its batches are free
// again, and then fills them one after another without waking anyone; the
// scan's thread is woken only when it waits, and then for two filled
// batches or the last of a part, so that it follows a part that is still
// being read in fewer and longer turns.
class BatchQueue {
  public:
    // The batches are laid in `room`, ScanBatch::kRoomBytes each.
    BatchQueue(std::size_t batches, char* room)
        : batches_(batches), enoughFree_(std::max<std::size_t>(1, batches / 2)) {
        for (ScanBatch& b : batches_) {
            b.Lay(room);
            room += ScanBatch::kRoomBytes;
            free_.push_back(&b);
        }
    }
    ScanBatch* TakeFree() {
        std::unique_lock lock(mutex_);
        if (free_.empty()) {
            ++readerWaits_;
            freeWanted_.wait(lock, [&] { return closed_ || free_.size() >= enoughFree_; });
            --readerWaits_;
        }
        if (closed_ || free_.empty()) return nullptr;
        return Pop(free_);
    }
    void PutFull(ScanBatch* b) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            full_.push_back(b);
            wake = scanWaits_ > 0 && Enough();
        }
        if (wake) fullWanted_.notify_one();
    }
    // Null once the queue is closed and holds no filled batch.
    ScanBatch* TakeFull() {
        std::unique_lock lock(mutex_);
        if (full_.empty()) {
            ++scanWaits_;
            fullWanted_.wait(lock, [&] { return closed_ || Enough(); });
            --scanWaits_;
        }
        if (full_.empty()) return nullptr;
        return Pop(full_);
    }
    void PutFree(ScanBatch* b) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            free_.push_back(b);
            wake = readerWaits_ > 0 && free_.size() >= enoughFree_;
        }
        if (wake) freeWanted_.notify_one();
    }
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        freeWanted_.notify_all();
        fullWanted_.notify_all();
    }

  private:
    std::vector<ScanBatch> batches_;
    const std::size_t enoughFree_;
    std::mutex mutex_;
    std::condition_variable freeWanted_;  // the reader waits for free batches
    std::condition_variable fullWanted_;  // the scan waits for a filled one
    std::deque<ScanBatch*> free_;
    std::deque<ScanBatch*> full_;
    int readerWaits_ = 0;
    int scanWaits_ = 0;
    bool closed_ = false;

    // Filled batches enough to wake the scan's thread for: a reader that has
    // no free batch left has filled them all, so it never waits for this.
    bool Enough() const { return full_.size() >= 2 || (!full_.empty() && full_.back()->partEnd); }
    static ScanBatch* Pop(std::deque<ScanBatch*>& from) {
        ScanBatch* b = from.front();
        from.pop_front();
        return b;
    }
};

[[gnu::always_inline]] inline ScanItem::Command CommandOf(std::string_view c) {
    // Sizes known here, so each comparison is a load or two.
    switch (c.size()) {
        case 4:
            if (std::memcmp(c.data(), "Quit", 4) == 0) return ScanItem::Command::Quit;
            break;
        case 5:
            if (std::memcmp(c.data(), "Query", 5) == 0) return ScanItem::Command::Statement;
            break;
        case 7:
            if (std::memcmp(c.data(), "Execute", 7) == 0) return ScanItem::Command::Statement;
            if (std::memcmp(c.data(), "Connect", 7) == 0) return ScanItem::Command::Connect;
            if (std::memcmp(c.data(), "Init DB", 7) == 0) return ScanItem::Command::InitDb;
            break;
        case 11:
            if (std::memcmp(c.data(), "Change user", 11) == 0) return ScanItem::Command::Connect;
            break;
    }
    return ScanItem::Command::Other;
}

// Whether the scan needs a statement's head past its first line: not when its
// first word, which ends on that line, shows it is of no table the scan
// follows (most statements that span lines are such queries).
bool HeadPastFirstLine(const GeneralLogRecord& entry) {
    if (CommandOf(entry.command) != ScanItem::Command::Statement) return true;
    sql::StatementKind kind = sql::StatementKind::Other;
    std::size_t end = 0;
    std::uint64_t into = 0;
    return FirstWord(entry.argumentHead, end, kind, into) != FirstLook::Other;
}

// Whether a statement's first word shows it is of no table the scan follows.
[[gnu::always_inline]] inline bool IsOtherStatement(std::string_view statement) {
    if (statement.size() >= 8) {
        // The commonest first, as LookAtStatement tells them.
        const std::uint64_t verb = SixLetterVerb(statement.data());
        if (verb == WordCode("select ")) return true;
        if (verb == WordCode("update ") || verb == WordCode("insert ") ||
            verb == WordCode("delete "))
            return false;
    }
    sql::StatementKind kind = sql::StatementKind::Other;
    std::size_t end = 0;
    std::uint64_t into = 0;
    return FirstWord(statement, end, kind, into) == FirstLook::Other;
}

// The 19 bytes of two times are the same, but for the bits set in
// `ignored` of the bytes 8 to 15.
bool SameTime(const char* a, const char* b, std::uint64_t ignored = 0) {
    std::uint64_t a0, a1, b0, b1;
    std::uint32_t a2, b2;
    std::memcpy(&a0, a, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&a1, a + 8, 8);
    std::memcpy(&b1, b + 8, 8);
    std::memcpy(&a2, a + 15, 4);
    std::memcpy(&b2, b + 15, 4);
    return ((a0 ^ b0) | ((a1 ^ b1) & ~ignored) | (a2 ^ b2)) == 0;
}

// The same for a time whose byte 10, between date and clock, may be "T" in
// place of the blank.
bool SameSecond(const char* a, const char* b) {
    return SameTime(a, b, std::uint64_t{0xFF} << 16);
}

// What an item is made of: a record's fields, or those of an entry line read
// the quick way.
struct ItemSource {
    GeneralLogRecord::Type type = GeneralLogRecord::Type::Entry;
    std::uint64_t threadId = 0;
    std::uint64_t argumentStart = 0;
    std::uint64_t argumentEnd = 0;
    bool headComplete = true;
    const char* time = nullptr;  // its 19 bytes (byte 10 may be "T"), or none
    bool timeAsBefore = false;   // known to be the time of the item before
    ScanItem::Command command = ScanItem::Command::Other;
    std::string_view argumentHead;
    std::string_view version;  // a start line's
};

// Adds an item to the batch, with what its statement is. `lastTime` is the
// offset of the time of the batch's item before in its text (kNoTime for
// none), and becomes this one's.
constexpr std::uint32_t kNoTime = UINT32_MAX;
template <class Source>
[[gnu::always_inline]] inline void AddItem(ScanBatch& batch, const Source& r, bool foldNames,
                                           std::uint32_t& lastTime) {
    std::uint8_t marks = 0;
    if (r.time != nullptr) {
        // Entries of one second share their time text.
        if (lastTime == kNoTime ||
            !(r.timeAsBefore || SameSecond(batch.text.data() + lastTime, r.time))) {
            // An item with the time of the one before (or none) does not
            // change the scan's time; a new one lies just before the item's
            // own text.
            lastTime = batch.Append(std::string_view(r.time, 19));
            batch.text.bytes[lastTime + 10] = ' ';
            marks = ScanItem::kTimeNew;
        }
    } else {
        lastTime = kNoTime;
    }
    const std::size_t index = batch.count++;
    ScanItem& item = batch.items[index];
    item.type = r.type;
    const std::uint64_t place = r.argumentStart - batch.base;
    if (((r.threadId | place) >> 32) != 0) [[unlikely]] {
        batch.wide.push_back(ScanBatch::WideItem{index, r.threadId, r.argumentStart});
        marks |= ScanItem::kWide;
    }
    item.threadId = static_cast<std::uint32_t>(r.threadId);
    item.argumentStart = static_cast<std::uint32_t>(place);
    item.length = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(r.argumentEnd - r.argumentStart, INT32_MAX));
    item.headComplete = r.headComplete;
    item.marks = marks;
    item.command = r.command;
    bool keepHead =
        item.command == ScanItem::Command::Connect || item.command == ScanItem::Command::InitDb;
    FirstLook look = FirstLook::Other;
    std::string_view database, table;
    bool namesInHead = true;  // the names lie in r.argumentHead
    std::uint64_t databaseHash = 0, tableHash = 0;
    sql::StatementKind tableKind = sql::StatementKind::Other;
    if (item.command == ScanItem::Command::Statement)
        look = LookAtStatement(r.argumentHead, foldNames, tableKind, database, table, databaseHash,
                               tableHash);
    item.tableKind = tableKind;
    item.nameHash = 0;
    if (look != FirstLook::Table) {
        // A table statement's fields are all set below; an item without a
        // text of its own has its time before an empty one.
        item.textStart = static_cast<std::uint32_t>(batch.text.used);
        item.textLength = item.databaseLength = 0;
        item.statement = ScanItem::Statement::Other;
    }
    if (look != FirstLook::Other) {
        if (look == FirstLook::Table) {
            item.statement = ScanItem::Statement::Table;
        } else {
            if (batch.headCount == batch.heads.size()) batch.heads.emplace_back();
            sql::StatementHead& h = batch.heads[batch.headCount];
            h = sql::ReadStatementHead(r.argumentHead);
            switch (h.kind) {
                case sql::StatementKind::Insert:
                case sql::StatementKind::Update:
                case sql::StatementKind::Delete:
                    item.statement = ScanItem::Statement::Table;
                    item.tableKind = h.kind;
                    database = h.table.database;
                    table = h.table.table;
                    namesInHead = false;
                    tableHash = NameHash(table, foldNames);
                    databaseHash = database.empty() ? 0 : NameHash(database, foldNames);
                    break;
                case sql::StatementKind::Other: {
                    sql::Lexer lex(r.argumentHead);
                    const sql::Token verb = lex.Next();
                    if (verb.IsWord("alter") || verb.IsWord("rename")) {
                        item.statement = ScanItem::Statement::Alter;
                        keepHead = true;
                    }
                    break;
                }
                default:
                    item.statement = ScanItem::Statement::Head;
                    item.nameHash = static_cast<std::uint32_t>(batch.headCount++);
                    // A CREATE TABLE's columns are read from its text.
                    keepHead = h.kind == sql::StatementKind::CreateTable;
                    break;
            }
        }
        if (item.statement == ScanItem::Statement::Table) {
            item.textStart = namesInHead
                                 ? batch.AppendNames(database, table,
                                                     r.argumentHead.data() + r.argumentHead.size())
                                 : batch.Append(database, table);
            item.databaseLength = static_cast<std::uint16_t>(database.size());
            item.nameHash =
                ShortHash(database.empty() ? tableHash : PairHash(databaseHash, tableHash));
            item.textLength = static_cast<std::uint16_t>(database.size() + table.size());
        }
    }
    const std::string_view text = r.type == GeneralLogRecord::Type::ServerStart ? r.version
                                  : keepHead                                    ? r.argumentHead
                                             : std::string_view();
    if (!text.empty()) {
        item.textStart = batch.Append(text);
        item.textLength = static_cast<std::uint16_t>(text.size());
    }
}

[[gnu::always_inline]] inline void FromRecord(ItemSource& s, const GeneralLogRecord& r) {
    s.type = r.type;
    s.threadId = r.threadId;
    s.argumentStart = r.argumentStart;
    s.argumentEnd = r.argumentEnd;
    s.headComplete = r.headComplete;
    s.time = r.timeText.size() == 19 ? r.timeText.data() : nullptr;
    s.timeAsBefore = false;
    s.command =
        r.type == GeneralLogRecord::Type::Entry ? CommandOf(r.command) : ScanItem::Command::Other;
    s.argumentHead = r.argumentHead;
    s.version = r.version;
}

// The same fields read where a quick entry keeps them, not copied: the
// entry stays as it is until its item is made.
struct QuickItemSource {
    static constexpr GeneralLogRecord::Type type = GeneralLogRecord::Type::Entry;
    static constexpr std::string_view version{};
    const std::uint64_t& threadId;
    const std::uint64_t& argumentStart;
    const std::uint64_t& argumentEnd;
    const bool& headComplete;
    const char* time;
    const bool& timeAsBefore;
    ScanItem::Command command;
    const std::string_view& argumentHead;

    explicit QuickItemSource(const GeneralLogReader::QuickEntry& e)
        : threadId(e.threadId),
          argumentStart(e.argumentStart),
          argumentEnd(e.argumentEnd),
          headComplete(e.headComplete),
          time(e.haveTime ? e.timeText : nullptr),
          timeAsBefore(e.timeAsBefore),
          // The line's reading has told "Query" (the commonest by far) already.
          command(e.query ? ScanItem::Command::Statement : CommandOf(e.command)),
          argumentHead(e.argument) {}
};

// Fills the batch with the reader's next records: false when the reader has
// no more. A batch ends when full, or when its texts grow large (heads of long
// statements), so batches stay small in memory. A function of its own, so the
// loop is compiled apart from the thread that runs it.
//
// Runs of common one-line entries are taken the quick way: each line is read
// once, where it lies, and made into its item straight away, one line behind
// (an entry is complete once the line after it starts an entry too). Any
// other line goes through NextRecord as before. `quick` false reads every
// line through NextRecord, for the tests that compare both ways.
[[gnu::noinline]] bool FillBatch(GeneralLogReader& reader, ScanBatch& batch, bool foldNames,
                                 bool quick = true) {
    const std::size_t items = batch.capacity;
    GeneralLogReader::QuickEntry entries[2];
    // The entry of a quick run not yet made an item, and room for the next.
    GeneralLogReader::QuickEntry* held = nullptr;
    GeneralLogReader::QuickEntry* next = &entries[1];
    std::size_t quickEnd = 0;  // the reader's QuickEnd for the run of `held`
    assert(batch.count == 0);
    std::uint32_t lastTime = kNoTime;
    ItemSource s;
    while (batch.count < items && batch.text.size() < (1u << 20)) {
        bool slow = true;
        if (held != nullptr) {
            if (reader.QuickEntryAt(*next, held, quickEnd)) {
                // The commonest way by far makes its item here, from the
                // entry as it lies (one source shared by all three ways
                // lives in memory of its own).
                const QuickItemSource q(*held);
                std::swap(held, next);
                reader.PassQuickEntry(*held);
                AddItem(batch, q, foldNames, lastTime);
                continue;
            } else if (held->query &&
                       reader.PassQuickContinuations(*held, !IsOtherStatement(held->argument))) {
                // A statement over lines stays in hand, with its head as
                // HeadPastFirstLine would have it gathered: its first line
                // when it is of no table the scan follows, else all of it.
                continue;
            } else {
                reader.HoldQuickEntry(*held);
                held = nullptr;
                // A statement over lines: its other lines, then most often
                // another common entry.
                if (reader.PassContinuations()) continue;
            }
        } else if (quick && reader.HasPending() && reader.QuickEntryAt(*next, nullptr)) {
            FromRecord(s, *reader.ClosePending());
            reader.PassQuickEntry(*next);
            quickEnd = reader.QuickEnd();
            held = next;
            next = &entries[held == &entries[0] ? 1 : 0];
            slow = false;
        }
        if (slow) {
            const GeneralLogRecord* r = reader.NextRecord();
            if (r == nullptr) return false;
            FromRecord(s, *r);
        }
        AddItem(batch, s, foldNames, lastTime);
    }
    if (held != nullptr) reader.HoldQuickEntry(*held);
    return true;
}

}  // namespace

std::string GeneralScanItemsText(const std::filesystem::path& path, std::uint64_t partBytes,
                                 std::size_t batchItems, bool quick, bool foldNames) {
    std::string out;
    std::string error;
    std::uint64_t length = 0;
    {
        GeneralLogReader probe;
        if (!probe.Open(path, error)) return "open failed: " + error;
        length = probe.Length();
    }
    partBytes = std::max<std::uint64_t>(1, partBytes);
    const std::uint64_t parts = length == 0 ? 1 : (length - 1) / partBytes + 1;
    GeneralLogReader reader;
    ScanBatch batch;
    batch.Own(std::max<std::size_t>(1, batchItems));
    auto add = [&](const auto&... values) { ((out += values), ...); };
    for (std::uint64_t part = 0; part < parts; ++part) {
        if (!reader.Open(path, error, part * partBytes, (part + 1) * partBytes))
            return out + "open failed: " + error;
        reader.SetHeadFilter(&HeadPastFirstLine);
        for (bool more = true; more;) {
            batch.Clear();
            batch.base = part * partBytes;
            more = FillBatch(reader, batch, foldNames, quick);
            for (std::size_t k = 0; k < batch.count; ++k) {
                const ScanItem& i = batch.items[k];
                add(std::to_string(static_cast<int>(i.type)), " ",
                    std::to_string(batch.ThreadOf(i)), " ", std::to_string(batch.PlaceOf(i)), " ",
                    std::to_string(i.length), " ", std::to_string(static_cast<int>(i.command)), " ",
                    std::to_string(static_cast<int>(i.statement)), " ",
                    i.headComplete ? "whole" : "cut", " time=");
                // A time that is not new is the one before, or none.
                if (i.marks & ScanItem::kTimeNew) out.append(batch.TimeOf(i), 19);
                add(" text=", std::to_string(i.databaseLength), ":", batch.Text(i));
                if (i.statement == ScanItem::Statement::Table)
                    add(" kind=", std::to_string(static_cast<int>(i.tableKind)),
                        " hash=", std::to_string(i.nameHash));
                if (i.statement == ScanItem::Statement::Head) {
                    const sql::StatementHead& h = batch.heads[i.nameHash];
                    add(" head=", std::to_string(i.nameHash), ":",
                        std::to_string(static_cast<int>(h.kind)), ":", h.verb, ":",
                        h.table.database, ".", h.table.table, ":", h.database, ":",
                        std::to_string(h.tables.size()));
                }
                out += '\n';
            }
            add("batch ", std::to_string(batch.count), " at ", std::to_string(reader.Position()),
                more ? "\n" : " last\n");
        }
        add("part ", std::to_string(part), " stray ", std::to_string(reader.StrayLines()),
            reader.SawHeader() ? " header\n" : "\n");
    }
    return out;
}

namespace {

class GeneralScan {
  public:
    explicit GeneralScan(CLogEngine& engine) : engine_(engine), app_(engine.m_app) {}
    void Run();

  private:
    void ScanLog(std::uint32_t logNumber);
    void Entry(const ScanItem& item, std::uint32_t logNumber);
    void Statement(const ScanItem& item, std::uint32_t logNumber);
    void CreateTable(const sql::StatementHead& h, const ScanItem& r, std::uint32_t logNumber);
    // An INSERT, UPDATE or DELETE of one table, its names in the batch's text.
    // Its place and thread id are given, read from the item by the caller.
    void TableStatement(const ScanItem& r, std::uint32_t logNumber, std::uint64_t place,
                        std::uint64_t threadId);
    // Its rare steps, out of the common way.
    [[gnu::noinline]] CreatedTable* FirstStatementOf(sql::StatementKind kind,
                                                     std::string_view database,
                                                     std::string_view table, const ScanItem& r,
                                                     std::uint32_t logNumber);
    [[gnu::noinline]] void FirstInsert(CreatedTable& table);
    void Drop(const sql::StatementHead& h, const std::string& threadDatabase,
              std::uint64_t threadId);
    void RecordOther(const ScanItem& r, std::uint32_t logNumber, std::uint64_t place);
    [[gnu::noinline]] void OtherWriteFailed();
    // Entries that the working files' writers refuse to take the short way.
    [[gnu::noinline]] void WriteOtherAfresh(std::uint64_t position, std::uint32_t length,
                                            std::uint32_t logNumber);
    [[gnu::noinline]] void WriteTableAfresh(std::uint32_t table,
                                            GeneralTableInfoWriter::StatementKind kind,
                                            std::uint64_t position, std::uint32_t length,
                                            std::uint32_t logNumber);
    // The time of an entry, when it has one.
    void TakeTime(const ScanItem& r);
    bool DefinitionChange(const ScanItem& r, std::uint32_t logNumber);
    void WriteChange(CreatedTable& table, const ScanItem& r, std::uint32_t logNumber);
    std::vector<GeneralColumn> Definition(const std::string& database, const std::string& table,
                                          const ScanItem& r, std::uint32_t logNumber);
    std::vector<GeneralColumn> DataFolderColumns(const std::string& database,
                                                 const std::string& table);
    CreatedTable* AdoptExistingTable(sql::StatementKind kind, const std::string& database,
                                     const std::string& table, const ScanItem& r,
                                     std::uint32_t logNumber);
    bool StatementText(const ScanItem& r, std::uint32_t logNumber, std::string& text);
    CreatedTable* Latest(std::string_view database, std::string_view table);
    CreatedTable* Latest(const NameProbe& probe);
    StoredName Stored(std::string_view database, std::string_view table) const;
    // A connection's current database.
    void SetThreadDatabase(std::uint64_t threadId, std::string_view database);
    // The entry of the logged statement `r` itself (CREATE, ALTER): its kind,
    // time and place in the log.
    void SetStatementPlace(GeneralTableEntry& entry, std::string_view kind, const ScanItem& r,
                           std::uint32_t logNumber) const;
    void Write(const GeneralTableEntry& entry);
    void WriteFailed(const std::string& error);
    void Progress(std::uint64_t position);

    CLogEngine& engine_;
    AppState& app_;
    GeneralTableInfoWriter writer_;
    bool writeFailed_ = false;
    std::string writeError_;  // what the writers say of a failed write
    struct ThreadDatabase {
        std::string name;
        std::uint64_t hash = 0;  // NameHash of the name
        // The same number for the same name (as the server compares names),
        // from 1; 0 until a name is set.
        std::uint32_t number = 0;
    };
    // The numbers of the connections' database names.
    struct NameHashOf {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, std::uint32_t, NameHashOf, std::equal_to<>> databaseNumbers_;
    std::unordered_map<std::uint64_t, ThreadDatabase> threadDatabase_;
    // The connections and tables met last, by their hash: most statements
    // find theirs here without a lookup in the maps (whose elements stay
    // where they are until erased; the table slots are forgotten whenever
    // latest_ changes).
    struct ThreadSlot {
        std::uint64_t id = 0;
        ThreadDatabase* database = nullptr;
    };
    struct TableSlot {
        std::uint32_t hash = 0;
        const StoredName* name = nullptr;
        std::size_t index = 0;
    };
    static constexpr std::size_t kThreadSlots = 256;
    static constexpr std::size_t kTableSlots = 1024;
    std::vector<ThreadSlot> threadSlots_ = std::vector<ThreadSlot>(kThreadSlots);
    std::vector<TableSlot> tableSlots_ = std::vector<TableSlot>(kTableSlots);
    // The same for statements that name no database, by the connection's
    // database number and the table name's hash: the database is then known
    // by its number, and only the table name is compared.
    struct UnqualifiedSlot {
        std::uint32_t tableHash = 0;
        const char* tableName = nullptr;  // in latest_'s key
        std::uint32_t database = 0;
        std::uint32_t tableLength = 0;
        std::size_t index = 0;
    };
    std::vector<UnqualifiedSlot> unqualifiedSlots_ = std::vector<UnqualifiedSlot>(kTableSlots);
    [[gnu::always_inline]] ThreadDatabase* FindThread(std::uint64_t threadId);
    [[gnu::noinline]] ThreadDatabase* FindThreadAfresh(std::uint64_t threadId);
    // The table of a statement that names its database, or none; of one that
    // names none, out of the connection's database when its slot missed.
    [[gnu::noinline]] CreatedTable* QualifiedTable(std::string_view database,
                                                   std::string_view table, const ScanItem& r,
                                                   std::uint32_t logNumber);
    [[gnu::noinline]] CreatedTable* UnqualifiedTable(const ThreadDatabase& thread,
                                                     std::string_view table, const ScanItem& r,
                                                     std::uint32_t logNumber);
    void SetLatest(StoredName name, std::size_t index);
    void ForgetTableSlots();
    std::vector<CreatedTable> created_;
    // (database, table) -> its latest entry in created_
    std::unordered_map<StoredName, std::size_t, NameHasher, NameEqual> latest_;
    std::unordered_map<std::string, std::size_t>
        instances_;  // name key -> how often it was created
    std::unique_ptr<OtherTransactionGeneral> other_;
    // The data folder's server compares names without regard to case.
    bool ignoreCase_ = false;
    // The entries that make a GeneralLogInfo record, as LoadGeneralTableInfo
    // would pick them from all entries: those of a CREATE with columns, and
    // the first INSERT of a name that has no record yet. Loading just these
    // spares the scan a second pass over the working file. An entry's number
    // is the writer's count of entries before it (once a write failed, the
    // entries are not loaded).
    std::vector<std::uint64_t> recordEntries_;
    std::unordered_set<std::string> madeKeys_;
    GeneralTableInfoWriter otherWriter_;  // the statements of no table
    bool otherWritable_ = false;          // opened and no write of it failed
    // The scan's counts of statements, added to the counters at its end: of
    // no table, and of a table by their entries' kind.
    std::uint64_t others_ = 0;
    std::array<std::uint64_t, 4> tableStatements_{};
    bool otherLost_ = false;  // an entry of it could not be written (once, then none is)
    std::string time_;
    // Numbers time_ for the working files' writers: one more at each change.
    std::uint64_t timeSerial_ = 1;
    std::uint64_t totalBytes_ = 0;
    std::uint64_t doneBytes_ = 0;  // of the logs before the current one
    std::uint64_t nextStepAt_ = 0;
    int stepsSent_ = 0;
    const ScanBatch* batch_ = nullptr;  // the batch being followed
    // An item's place in the log and thread id, read from the batch.
    std::uint64_t Place(const ScanItem& r) const { return batch_->PlaceOf(r); }
    std::uint64_t Thread(const ScanItem& r) const { return batch_->ThreadOf(r); }
};

void GeneralScan::Progress(std::uint64_t position) {
    const std::uint64_t done = doneBytes_ + position;
    while (done >= nextStepAt_ && stepsSent_ < 1000) {
        engine_.SendToFrame(UWM_PROGRESS, kProgressStep, 0);
        ++stepsSent_;
        nextStepAt_ = totalBytes_ / 1000 * static_cast<std::uint64_t>(stepsSent_ + 1);
    }
}

[[gnu::always_inline]] inline CreatedTable* GeneralScan::Latest(const NameProbe& probe) {
    TableSlot& slot = tableSlots_[probe.hash % kTableSlots];
    if (slot.name != nullptr && slot.hash == probe.hash && Matches(probe, slot.name->key))
        return &created_[slot.index];
    const auto found = latest_.find(probe);
    if (found == latest_.end()) return nullptr;
    slot = TableSlot{probe.hash, &found->first, found->second};
    return &created_[found->second];
}

void GeneralScan::ForgetTableSlots() {
    std::fill(tableSlots_.begin(), tableSlots_.end(), TableSlot{});
    std::fill(unqualifiedSlots_.begin(), unqualifiedSlots_.end(), UnqualifiedSlot{});
}

void GeneralScan::SetLatest(StoredName name, std::size_t index) {
    latest_[std::move(name)] = index;
    ForgetTableSlots();
}

inline GeneralScan::ThreadDatabase* GeneralScan::FindThread(std::uint64_t threadId) {
    const ThreadSlot& slot = threadSlots_[threadId % kThreadSlots];
    if (slot.database != nullptr && slot.id == threadId) [[likely]]
        return slot.database;
    return FindThreadAfresh(threadId);
}

GeneralScan::ThreadDatabase* GeneralScan::FindThreadAfresh(std::uint64_t threadId) {
    const auto found = threadDatabase_.find(threadId);
    if (found == threadDatabase_.end()) return nullptr;
    threadSlots_[threadId % kThreadSlots] = ThreadSlot{threadId, &found->second};
    return &found->second;
}

CreatedTable* GeneralScan::QualifiedTable(std::string_view database, std::string_view table,
                                          const ScanItem& r, std::uint32_t logNumber) {
    if (table.empty()) return nullptr;
    CreatedTable* found = Latest(NameProbe{r.nameHash, database, table, ignoreCase_});
    // A table the logs did not create existed before them (the usual case: a
    // log started after its tables were made).
    if (found == nullptr) found = FirstStatementOf(r.tableKind, database, table, r, logNumber);
    return found;
}

CreatedTable* GeneralScan::UnqualifiedTable(const ThreadDatabase& thread, std::string_view table,
                                            const ScanItem& r, std::uint32_t logNumber) {
    if (thread.name.empty() || table.empty()) return nullptr;
    const NameProbe probe{ShortHash(PairHash(thread.hash, r.nameHash)), thread.name, table,
                          ignoreCase_};
    const auto found = latest_.find(probe);
    if (found == latest_.end())
        return FirstStatementOf(r.tableKind, thread.name, table, r, logNumber);
    const std::string& key = found->first.key;
    unqualifiedSlots_[(r.nameHash ^ thread.number) % kTableSlots] =
        UnqualifiedSlot{r.nameHash, key.data() + thread.name.size() + 1, thread.number,
                        static_cast<std::uint32_t>(table.size()), found->second};
    return &created_[found->second];
}

CreatedTable* GeneralScan::Latest(std::string_view database, std::string_view table) {
    return Latest(NameProbe{
        ShortHash(PairHash(NameHash(database, ignoreCase_), NameHash(table, ignoreCase_))),
        database, table, ignoreCase_});
}

StoredName GeneralScan::Stored(std::string_view database, std::string_view table) const {
    return StoredName{
        NameKey(database, table, ignoreCase_),
        ShortHash(PairHash(NameHash(database, ignoreCase_), NameHash(table, ignoreCase_)))};
}

void GeneralScan::SetThreadDatabase(std::uint64_t threadId, std::string_view database) {
    ThreadDatabase& t = threadDatabase_[threadId];
    t.name.assign(database);
    t.hash = NameHash(database, ignoreCase_);
    std::string folded;
    const std::string_view key = ignoreCase_ ? (folded = platform::MakeLower(database)) : database;
    auto at = databaseNumbers_.find(key);
    if (at == databaseNumbers_.end())
        at = databaseNumbers_
                 .emplace(std::string(key), static_cast<std::uint32_t>(databaseNumbers_.size() + 1))
                 .first;
    t.number = at->second;
}

void GeneralScan::SetStatementPlace(GeneralTableEntry& entry, std::string_view kind,
                                    const ScanItem& r, std::uint32_t logNumber) const {
    entry.isQuery = true;
    entry.kind = std::string(kind);
    entry.time = time_;
    entry.position = Place(r);
    entry.length = static_cast<std::uint32_t>(std::min<std::uint32_t>(r.length, INT32_MAX));
    entry.logNumber = logNumber;
}

void GeneralScan::Write(const GeneralTableEntry& entry) {
    if (writeFailed_) return;
    std::string error;
    if (!writer_.Write(entry, error)) WriteFailed(error);
}

void GeneralScan::WriteFailed(const std::string& error) {
    writeFailed_ = true;
    engine_.LogFailure("General log scan: cannot write its working file: " + error);
}

[[gnu::always_inline]] inline void GeneralScan::RecordOther(const ScanItem& r,
                                                            std::uint32_t logNumber,
                                                            std::uint64_t place) {
    ++others_;
    const std::uint32_t length = r.length;
    if (otherWriter_.ShortWay(timeSerial_, logNumber)) [[likely]]
        otherWriter_.PutShortOther(place, length);
    else
        WriteOtherAfresh(place, length, logNumber);
}

void GeneralScan::WriteOtherAfresh(std::uint64_t position, std::uint32_t length,
                                   std::uint32_t logNumber) {
    if (!otherWritable_) return;
    if (!otherWriter_.WriteOther(time_, position, length, logNumber, writeError_, timeSerial_))
        OtherWriteFailed();
}

void GeneralScan::WriteTableAfresh(std::uint32_t table, GeneralTableInfoWriter::StatementKind kind,
                                   std::uint64_t position, std::uint32_t length,
                                   std::uint32_t logNumber) {
    if (writeFailed_) return;
    if (!writer_.WriteStatement(table, kind, time_, position, length, logNumber, writeError_,
                                timeSerial_))
        WriteFailed(writeError_);
}

void GeneralScan::OtherWriteFailed() {
    // The writer counted the entry it could not write.
    otherLost_ = true;
    otherWritable_ = false;
    engine_.LogFailure("General log scan: cannot write its working file: " + writeError_);
}

bool GeneralScan::StatementText(const ScanItem& r, std::uint32_t logNumber, std::string& text) {
    if (r.headComplete) {
        text = batch_->Text(r);
        return true;
    }
    const std::uint64_t length = r.length;
    if (length > kMaxCreateStatement) return false;
    return ReadGeneralStatement(engine_, logNumber, Place(r), static_cast<std::int32_t>(length),
                                text);
}

// The table's columns as the data folder defines them: its .frm file, or the
// MySQL 8 dictionary. Empty when there is no definition.
std::vector<GeneralColumn> GeneralScan::DataFolderColumns(const std::string& database,
                                                          const std::string& table) {
    std::vector<GeneralColumn> columns;
    SchemaWork& s = engine_.schema;
    if (app_.serverMajorVersion != 8) {
        if (UsableInPath(database) && UsableInPath(table)) {
            s.m_generalColumnNames.clear();
            s.m_generalColumnTypes.clear();
            s.m_generalColumnLengths.clear();
            s.m_generalColumnNullTexts.clear();
            s.m_generalColumnAutoIncrement.clear();
            (void)ReadFrmDefinition(engine_, database, table);
            for (std::size_t i = 0; i < s.m_generalColumnNames.size(); ++i) {
                GeneralColumn c;
                c.name = s.m_generalColumnNames[i];
                if (i < s.m_generalColumnTypes.size()) c.type = s.m_generalColumnTypes[i];
                if (i < s.m_generalColumnLengths.size()) c.length = s.m_generalColumnLengths[i];
                if (i < s.m_generalColumnNullTexts.size())
                    c.nullText = platform::Trim(s.m_generalColumnNullTexts[i], ' ');
                if (i < s.m_generalColumnAutoIncrement.size())
                    c.autoIncrement = s.m_generalColumnAutoIncrement[i];
                columns.push_back(std::move(c));
            }
            s.m_generalColumnNames.clear();
            s.m_generalColumnTypes.clear();
            s.m_generalColumnLengths.clear();
            s.m_generalColumnNullTexts.clear();
            s.m_generalColumnAutoIncrement.clear();
        }
    } else {
        if (app_.dictionaryLoaded == 0) LoadDictionary80(engine_);
        for (const auto& schema : s.m_dictionarySchemas) {
            if (!schema || !SameTableName(schema->name, database, ignoreCase_)) continue;
            for (const auto& t : schema->tables) {
                if (!t || !SameTableName(t->tableName, table, ignoreCase_)) continue;
                for (const ColumnInfo* ci : t->columnArray) {
                    if (ci == nullptr) continue;
                    GeneralColumn c;
                    c.name = ci->name;
                    c.type = ci->typeName;
                    c.length = ci->scale > 0 ? platform::Format("%d,%d", ci->length, ci->scale)
                                             : platform::Format("%d", ci->length);
                    c.nullText = platform::Trim(ci->nullText, ' ');
                    c.autoIncrement = ci->autoIncrement;
                    columns.push_back(std::move(c));
                }
                break;
            }
            break;
        }
    }
    return columns;
}

std::vector<GeneralColumn> GeneralScan::Definition(const std::string& database,
                                                   const std::string& table, const ScanItem& r,
                                                   std::uint32_t logNumber) {
    std::vector<GeneralColumn> columns = DataFolderColumns(database, table);
    // The statement's own column list gives the defaults, and the columns when
    // no definition could be read (a table dropped since, or created again).
    std::string text;
    sql::CreateTableStatement create;
    std::string error;
    if (!StatementText(r, logNumber, text) || !sql::ParseCreateTable(text, create, error))
        return columns;
    if (columns.empty()) {
        for (const sql::ColumnDefinition& d : create.columns) {
            columns.push_back(GeneralColumnOf(d));
            TableDefinitionNode& node = engine_.AppendTableDefinitionNode();
            node.databaseName = database;
            node.tableName = table;
            node.columnName = d.name;
        }
    }
    for (GeneralColumn& c : columns) {
        for (const sql::ColumnDefinition& d : create.columns) {
            if (!SameName(c.name, d.name)) continue;
            c.defaultKind =
                static_cast<std::uint32_t>(d.defaultKind) |
                (d.onUpdateCurrentTime ? static_cast<std::uint32_t>(kOnUpdateCurrentTime) : 0u);
            c.defaultText = d.defaultText;
            break;
        }
    }
    return columns;
}

void GeneralScan::CreateTable(const sql::StatementHead& h, const ScanItem& r,
                              std::uint32_t logNumber) {
    const std::string& threadDb = threadDatabase_[Thread(r)].name;
    const std::string database = h.table.database.empty() ? threadDb : h.table.database;
    const std::string& table = h.table.table;
    if (database.empty() || table.empty()) {
        RecordOther(r, logNumber, Place(r));  // no database selected: the server refuses it
        return;
    }
    CreatedTable* latest = Latest(database, table);
    if (latest != nullptr && !latest->dropped) {
        if (!h.orReplace) {
            RecordOther(r, logNumber, Place(r));  // the table exists: nothing is created
            return;
        }
        latest->dropped = true;
    }
    const std::string key = NameKey(database, table, ignoreCase_);
    const std::size_t instances = instances_[key]++;
    const std::size_t nodesBefore = engine_.m_tableDefinitions.Size();
    GeneralTableEntry entry;
    entry.columns = Definition(database, table, r, logNumber);
    std::string recorded = table;
    if (instances > 0) {
        recorded = table + "_" + std::to_string(instances);
        const std::size_t nodesAfter = engine_.m_tableDefinitions.Size();
        for (std::size_t i = nodesBefore; i < nodesAfter; ++i) {
            TableDefinitionNode copy = engine_.m_tableDefinitions[i];
            copy.tableName = recorded;
            engine_.AppendTableDefinitionNode() = std::move(copy);
        }
    }
    CreatedTable c;
    c.pair = std::make_unique<GenTableInfo>();
    c.pair->databaseName = database;
    c.pair->tableName = table;
    c.recordedName = recorded;
    c.number = writer_.Table(database, recorded);
    c.columns = entry.columns;
    created_.push_back(std::move(c));
    SetLatest(Stored(database, table), created_.size() - 1);
    engine_.m_currentGenTable = created_.back().pair.get();

    entry.databaseName = database;
    entry.tableName = recorded;
    SetStatementPlace(entry, "CREATE", r, logNumber);
    if (!entry.columns.empty()) {
        recordEntries_.push_back(writer_.EntryCount());
        madeKeys_.insert(NameKey(database, recorded, ignoreCase_));
    }
    Write(entry);
    ++app_.counters.generalCreates;
}

[[gnu::always_inline]] inline void GeneralScan::TableStatement(const ScanItem& r,
                                                               std::uint32_t logNumber,
                                                               std::uint64_t place,
                                                               std::uint64_t threadId) {
    // The database's databaseLength bytes, then the table's: the reading
    // thread made them so, no bounds to test.
    const char* const names = batch_->text.data() + r.textStart;
    const std::string_view database(names, r.databaseLength);
    const std::string_view tableName(names + r.databaseLength, r.textLength - r.databaseLength);
    const sql::StatementKind kind = r.tableKind;
    using Kind = GeneralTableInfoWriter::StatementKind;
    // Any other kind is taken as a DELETE.
    const Kind entryKind = kEntryKindOf[static_cast<std::uint8_t>(kind)];
    ++tableStatements_[static_cast<std::size_t>(entryKind)];
    CreatedTable* table = nullptr;
    if (database.empty()) [[likely]] {
        // Most statements name no database: theirs is the connection's.
        const ThreadDatabase* thread = FindThread(threadId);
        if (thread == nullptr) return;
        const UnqualifiedSlot& slot =
            unqualifiedSlots_[(r.nameHash ^ thread->number) % kTableSlots];
        if (slot.tableName != nullptr && slot.tableHash == r.nameHash &&
            slot.database == thread->number && slot.tableLength == tableName.size() &&
            SameName(tableName, slot.tableName, ignoreCase_)) [[likely]]
            table = &created_[slot.index];
        else
            table = UnqualifiedTable(*thread, tableName, r, logNumber);
    } else {
        table = QualifiedTable(database, tableName, r, logNumber);
    }
    // A dropped table does not exist on the server, so the statement failed
    // there.
    if (table == nullptr || table->dropped) return;
    const std::uint32_t length = r.length;
    if (kind == sql::StatementKind::Insert && !table->insertSeen) [[unlikely]]
        FirstInsert(*table);
    if (writer_.ShortWay(timeSerial_, logNumber)) [[likely]]
        writer_.PutShortStatement(table->number, entryKind, place, length);
    else
        WriteTableAfresh(table->number, entryKind, place, length, logNumber);
}

CreatedTable* GeneralScan::FirstStatementOf(sql::StatementKind kind, std::string_view database,
                                            std::string_view table, const ScanItem& r,
                                            std::uint32_t logNumber) {
    return AdoptExistingTable(kind, std::string(database), std::string(table), r, logNumber);
}

void GeneralScan::FirstInsert(CreatedTable& table) {
    table.insertSeen = true;
    if (madeKeys_.insert(NameKey(table.pair->databaseName, table.recordedName, ignoreCase_)).second)
        recordEntries_.push_back(writer_.EntryCount());
}

// Takes a table first met in a statement of it, not in its CREATE TABLE: its
// columns come from the data folder's definition, else from the column list
// of the INSERT that names it first. An entry of kind kExistingTableKind
// carries them and makes the table's record; without any column the record
// still lists the statements, and the log pane names the table.
CreatedTable* GeneralScan::AdoptExistingTable(sql::StatementKind kind, const std::string& database,
                                              const std::string& table, const ScanItem& r,
                                              std::uint32_t logNumber) {
    GeneralTableEntry entry;
    entry.columns = DataFolderColumns(database, table);
    // The scan keeps only the names of a table statement: its text is read
    // again from the log.
    std::string text;
    const std::uint64_t length = r.length;
    if (entry.columns.empty() && kind == sql::StatementKind::Insert &&
        length <= kMaxCreateStatement &&
        ReadGeneralStatement(engine_, logNumber, Place(r), static_cast<std::int32_t>(length),
                             text)) {
        sql::InsertReader reader(text);
        std::string error;
        if (reader.Begin(error)) {
            for (const std::string& name : reader.columns) {
                GeneralColumn c;
                c.name = name;
                c.nullText = "NULL";
                entry.columns.push_back(std::move(c));
            }
        }
    }
    if (entry.columns.empty()) {
        engine_.LogLine("General log: " + platform::DisplayText(database) + "." +
                        platform::DisplayText(table) +
                        " was not created in the logs and no definition of it was found; its "
                        "statements are listed as logged, without columns.");
    }
    const std::string key = NameKey(database, table, ignoreCase_);
    ++instances_[key];
    CreatedTable c;
    c.pair = std::make_unique<GenTableInfo>();
    c.pair->databaseName = database;
    c.pair->tableName = table;
    c.recordedName = table;
    c.number = writer_.Table(database, table);
    c.columns = entry.columns;
    created_.push_back(std::move(c));
    SetLatest(Stored(database, table), created_.size() - 1);

    entry.databaseName = database;
    entry.tableName = table;
    entry.isQuery = true;
    entry.kind = std::string(kExistingTableKind);
    entry.time = time_;
    entry.position = Place(r);
    entry.logNumber = logNumber;
    if (madeKeys_.insert(key).second) recordEntries_.push_back(writer_.EntryCount());
    Write(entry);
    return &created_.back();
}

void GeneralScan::Drop(const sql::StatementHead& h, const std::string& threadDatabase,
                       std::uint64_t threadId) {
    if (h.kind == sql::StatementKind::DropTable) {
        for (const sql::QualifiedName& n : h.tables) {
            const std::string database = n.database.empty() ? threadDatabase : n.database;
            if (CreatedTable* t = Latest(database, n.table)) t->dropped = true;
        }
        return;
    }
    for (CreatedTable& t : created_) {
        if (SameTableName(t.pair->databaseName, h.database, ignoreCase_)) t.dropped = true;
    }
    // A connection whose database is dropped has none selected any more.
    if (SameTableName(threadDatabase, h.database, ignoreCase_)) SetThreadDatabase(threadId, "");
}

// ALTER TABLE and RENAME TABLE of a table the logs use: listed with its
// statements (an entry of kind "ALTER" carrying the columns in force after
// it, none when they are not known), and followed under a new name. False for
// a statement of no such table.
bool GeneralScan::DefinitionChange(const ScanItem& r, std::uint32_t logNumber) {
    std::string text;
    if (!StatementText(r, logNumber, text)) return false;
    const std::string& threadDb = threadDatabase_[Thread(r)].name;
    std::vector<std::pair<sql::QualifiedName, sql::QualifiedName>> renames;
    sql::AlterTableStatement alter;
    std::string error;
    const bool isAlter = sql::ParseAlterTable(text, alter, error);
    if (!isAlter && !sql::ParseRenameTable(text, renames)) return false;
    auto databaseOf = [&](const sql::QualifiedName& n) {
        return n.database.empty() ? threadDb : n.database;
    };
    bool listed = false;
    if (isAlter) {
        CreatedTable* table = Latest(databaseOf(alter.table), alter.table.table);
        if (table == nullptr || table->dropped) return false;
        if (!table->columns.empty() && !sql::ApplyAlterColumns(
                                           alter, table->columns,
                                           [](const sql::ColumnDefinition& d,
                                              const GeneralColumn*) { return GeneralColumnOf(d); },
                                           error)) {
            engine_.LogLine("General log: the ALTER TABLE of " +
                            platform::DisplayText(databaseOf(alter.table)) + "." +
                            platform::DisplayText(alter.table.table) + " at " + time_ +
                            " cannot be followed (" + error +
                            "); its later statements are read with the columns it had before.");
        }
        WriteChange(*table, r, logNumber);
        listed = true;
        if (alter.renamed) renames.emplace_back(alter.table, alter.newTable);
    }
    for (const auto& [from, to] : renames) {
        const std::string fromDatabase = databaseOf(from);
        const std::string toDatabase = databaseOf(to);
        const auto found = latest_.find(Stored(fromDatabase, from.table));
        if (found == latest_.end() || created_[found->second].dropped) continue;
        const std::size_t at = found->second;
        latest_.erase(found);
        // Under its new name the table goes on as the same record.
        SetLatest(Stored(toDatabase, to.table), at);
        if (!listed) WriteChange(created_[at], r, logNumber);
        listed = true;
    }
    return listed;
}

void GeneralScan::WriteChange(CreatedTable& table, const ScanItem& r, std::uint32_t logNumber) {
    GeneralTableEntry entry;
    entry.databaseName = table.pair->databaseName;
    entry.tableName = table.recordedName;
    entry.columns = table.columns;
    SetStatementPlace(entry, "ALTER", r, logNumber);
    // The record's columns grow by the columns of every version.
    if (!entry.columns.empty()) recordEntries_.push_back(writer_.EntryCount());
    Write(entry);
}

void GeneralScan::Statement(const ScanItem& r, std::uint32_t logNumber) {
    // The commonest by far: told first.
    if (r.statement == ScanItem::Statement::Table) [[likely]] {
        TableStatement(r, logNumber, Place(r), Thread(r));
        return;
    }
    switch (r.statement) {
        case ScanItem::Statement::Other:
        case ScanItem::Statement::Table:
            break;
        case ScanItem::Statement::Alter:
            if (DefinitionChange(r, logNumber)) return;
            break;
        case ScanItem::Statement::Head: {
            const sql::StatementHead& h = batch_->heads[static_cast<std::size_t>(r.nameHash)];
            switch (h.kind) {
                case sql::StatementKind::CreateTable:
                    CreateTable(h, r, logNumber);
                    return;
                case sql::StatementKind::Use:
                    SetThreadDatabase(Thread(r), h.database);
                    break;
                case sql::StatementKind::DropTable:
                case sql::StatementKind::DropDatabase: {
                    const std::uint64_t threadId = Thread(r);
                    const std::string threadDb = threadDatabase_[threadId].name;
                    Drop(h, threadDb, threadId);
                    break;
                }
                default:
                    break;
            }
            break;
        }
    }
    RecordOther(r, logNumber, Place(r));
}

[[gnu::always_inline]] inline void GeneralScan::TakeTime(const ScanItem& r) {
    if (r.marks & ScanItem::kTimeNew) [[unlikely]] {
        // Thousands of entries share a second, and the items of a batch that
        // follow one another with the same time share its text.
        const char* time = batch_->TimeOf(r);
        if (time_.size() != 19 || !SameTime(time_.data(), time)) {
            time_.assign(time, 19);
            ++timeSerial_;
        }
    }
}

void GeneralScan::Entry(const ScanItem& r, std::uint32_t logNumber) {
    TakeTime(r);
    switch (r.command) {
        case ScanItem::Command::Statement:
            Statement(r, logNumber);
            break;
        case ScanItem::Command::Connect:
            if (auto db = ConnectDatabase(batch_->Text(r))) SetThreadDatabase(Thread(r), *db);
            break;
        case ScanItem::Command::InitDb:
            SetThreadDatabase(Thread(r), TrimLine(batch_->Text(r)));
            break;
        case ScanItem::Command::Quit: {
            const std::uint64_t threadId = Thread(r);
            if (threadSlots_[threadId % kThreadSlots].id == threadId)
                threadSlots_[threadId % kThreadSlots] = ThreadSlot{};
            threadDatabase_.erase(threadId);
            break;
        }
        case ScanItem::Command::Other:
            break;
    }
}

void GeneralScan::ScanLog(std::uint32_t logNumber) {
    const std::filesystem::path& path = engine_.general.m_scannedLogs[logNumber];
    std::uint64_t length = 0;
    {
        platform::ReadOnlyFile probe;
        if (!probe.Open(path)) {
            engine_.LogFailure("General log \"" + path.string() +
                               "\" cannot be read: " + probe.LastError());
            return;
        }
        length = probe.Length();
    }
    threadDatabase_.clear();
    std::fill(threadSlots_.begin(), threadSlots_.end(), ThreadSlot{});
    std::uint64_t entries = 0;

    // The log is read in parts of kPartBytes, part n by reading thread
    // n % readers, and followed here part by part, in order.
    const std::uint64_t parts = std::max<std::uint64_t>(1, (length + kPartBytes - 1) / kPartBytes);
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    // A log of a few parts is read by the scan's own thread, batch by batch
    // between the batches it follows: reading threads would cost more to
    // start, to wake and to end than they save in waiting for such a log.
    const bool readHere = parts <= kPartsReadHere;
    const std::size_t readers =
        readHere
            ? 1
            : static_cast<std::size_t>(std::min<std::uint64_t>({parts, cores - 1, kMaxReaders}));
    // One room for the batches and the read buffers of all readers, made
    // once: its pages are touched as they are first used. Room of a large
    // page or more is asked for in whole large pages, which the system may
    // back with one each, so that its first use costs a fault per large
    // page, not one per small page.
    constexpr std::size_t kLargePage = 2 * 1024 * 1024;
    constexpr std::size_t kReaderRoom =
        kBatchesPerReader * ScanBatch::kRoomBytes + GeneralLogReader::kRoomBytes;
    const std::size_t roomBytes = readers * kReaderRoom;
    const platform::LargeRoom room = platform::MakeLargeRoom(
        roomBytes >= kLargePage / 2 ? (roomBytes + kLargePage - 1) / kLargePage * kLargePage
                                    : roomBytes);
    if (!room) throw std::bad_alloc();
    struct alignas(64) Reading {
        // Its batches, then its read buffer, in `room`.
        Reading(std::size_t batches, char* room) : queue(batches, room) {
            reader.UseRoom(reinterpret_cast<std::uint8_t*>(room + batches * ScanBatch::kRoomBytes),
                           GeneralLogReader::kRoomBytes);
        }
        BatchQueue queue;
        GeneralLogReader reader;
        std::uint64_t strayLines = 0;
        bool sawHeader = false;
        std::string error;  // a part that could not be opened
        std::thread thread;
    };
    std::vector<std::unique_ptr<Reading>> readings;
    for (std::size_t k = 0; k < readers; ++k)
        readings.push_back(
            std::make_unique<Reading>(kBatchesPerReader, room.get() + k * kReaderRoom));
    // A part opened for reading.
    auto openPart = [&](Reading& r, std::uint64_t part, std::string& error) {
        const bool open = r.reader.Open(path, error, part * kPartBytes, (part + 1) * kPartBytes);
        r.reader.SetHeadFilter(&HeadPastFirstLine);
        return open;
    };
    // The next batch of part `part`, taken free and filled; nullptr when the
    // scan stopped taking batches. A part read to its end adds what its
    // reader saw.
    auto fillNext = [&](Reading& r, std::uint64_t part, bool open, bool fold) -> ScanBatch* {
        ScanBatch* batch = r.queue.TakeFree();
        if (batch == nullptr) return nullptr;
        batch->Clear();
        batch->base = part * kPartBytes;
        batch->failed = !open;
        const bool ended = open && !FillBatch(r.reader, *batch, fold);
        batch->position = open ? r.reader.Position() : 0;
        batch->partEnd = ended || !open || engine_.StopRequested();
        if (ended) {
            r.strayLines += r.reader.StrayLines();
            r.sawHeader = r.sawHeader || r.reader.SawHeader();
        }
        return batch;
    };
    auto read = [&](Reading& r, std::uint64_t first) {
        // Read once: the scan's own members change beside it all the time, and
        // a reading thread that looked at them for every entry would pull
        // their cache line away from the scan's thread again and again.
        const bool fold = ignoreCase_;
        for (std::uint64_t part = first; part < parts; part += readers) {
            std::string error;
            const bool open = openPart(r, part, error);
            for (bool partDone = false; !partDone;) {
                ScanBatch* batch = fillNext(r, part, open, fold);
                if (batch == nullptr) return;  // the scan stopped taking batches
                partDone = batch->partEnd;
                if (!open) r.error = error;
                r.queue.PutFull(batch);
                if (!open || engine_.StopRequested()) return;
            }
        }
    };
    // Read here: the next batch of part `part` (opened first when `first`),
    // as a reading thread fills it. Out of the way of the batches' loop.
    auto readHereBatch = [&](Reading & r, std::uint64_t part, bool first, bool& open)
        __attribute__((noinline)) {
        if (first) open = openPart(r, part, r.error);
        return fillNext(r, part, open, ignoreCase_);
    };
    if (!readHere) {
        for (std::size_t k = 0; k < readers; ++k)
            readings[k]->thread = std::thread(read, std::ref(*readings[k]), k);
    }

    bool failed = false;
    for (std::uint64_t part = 0; part < parts && !failed && !engine_.StopRequested(); ++part) {
        Reading& reading = *readings[part % readers];
        BatchQueue& queue = reading.queue;
        bool hereOpen = false;  // read here: whether the part could be opened
        for (bool partEnd = false, first = true; !partEnd; first = false) {
            ScanBatch* batch =
                readHere ? readHereBatch(reading, part, first, hereOpen) : queue.TakeFull();
            if (batch == nullptr) break;
            partEnd = batch->partEnd;
            if (batch->failed) {
                failed = true;
                queue.PutFree(batch);
                break;
            }
            batch_ = batch;
            const std::size_t count = batch->count;
            const ScanItem* const items = batch->items;
            const std::uint64_t base = batch->base;
            std::size_t notEntries = 0;
            // A stop is looked for now and then, not at every entry.
            for (std::size_t i = 0, stretchEnd = 0; i < count; ++i) {
                if (i == stretchEnd) {
                    if (engine_.StopRequested()) break;
                    stretchEnd = i + 256;
                }
                const ScanItem& item = items[i];
                // Statements of a table and of none are most entries: told
                // apart by one word.
                const std::uint32_t route = RouteOf(item);
                if (route == kTableRoute) [[likely]] {
                    TableStatement(item, logNumber, base + item.argumentStart, item.threadId);
                    continue;
                }
                if (route == kOtherRoute) {
                    RecordOther(item, logNumber, base + item.argumentStart);
                    continue;
                }
                if (item.type != GeneralLogRecord::Type::Entry) ++notEntries;
                switch (item.type) {
                    // The start and header lines come with a restart, but also
                    // when the server reopens its log while connections stay
                    // open: a connection keeps its database until it quits
                    // (every new one starts with its own Connect line).
                    case GeneralLogRecord::Type::Header:
                        break;
                    case GeneralLogRecord::Type::ServerStart:
                        if (item.textLength > 0) {
                            const std::vector<std::string> versionParts =
                                platform::Split(std::string(batch->Text(item)), '.');
                            if (versionParts.size() >= 2)
                                engine_.m_serverVersion =
                                    versionParts[0] + "." +
                                    std::to_string(platform::ParseInt(versionParts[1]));
                        }
                        break;
                    case GeneralLogRecord::Type::Entry:
                        Entry(item, logNumber);
                        break;
                }
            }
            // Counted for the batch (a stopped scan does not use the count).
            entries += count - notEntries;
            Progress(batch->position);
            batch_ = nullptr;
            queue.PutFree(batch);
            if (engine_.StopRequested()) break;
        }
    }
    std::uint64_t strayLines = 0;
    bool sawHeader = false;
    std::string error;
    for (auto& r : readings) {
        r->queue.Close();
        if (r->thread.joinable()) r->thread.join();
        strayLines += r->strayLines;
        sawHeader = sawHeader || r->sawHeader;
        if (error.empty()) error = r->error;
    }
    if (failed) {
        engine_.LogFailure("General log \"" + path.string() + "\" cannot be read: " + error);
        doneBytes_ += length;
        return;
    }
    doneBytes_ += length;
    if (engine_.StopRequested()) return;
    if (entries == 0) {
        engine_.LogFailure("\"" + path.string() +
                           "\" is not a general query log: no log entry was found in it.");
    } else if (!sawHeader) {
        engine_.LogLine(
            "General log \"" + path.string() +
            "\" has no header line (its start is missing); its entries were read as found.");
    }
    if (strayLines > 0) {
        engine_.LogLine(platform::Format(
            "General log \"%s\": %llu line(s) that were no log entries were skipped.",
            path.string().c_str(), static_cast<unsigned long long>(strayLines)));
    }
}

void GeneralScan::Run() {
    ScanCounters& k = app_.counters;
    k.generalCreates = k.generalOthers = k.generalInserts = k.generalDeletes = k.generalUpdates = 0;
    k.generalTables = 0;
    // Earlier results must never pass for this scan's.
    app_.generalTables.clear();
    app_.otherTransactions.clear();
    engine_.m_currentGeneralTable = nullptr;
    engine_.m_loadingGeneralTable = nullptr;
    engine_.m_currentOtherTransaction = nullptr;
    engine_.m_currentGenTable = nullptr;

    ignoreCase_ = FolderStoresLowerCaseNames(app_.dataFolder);
    GeneralWork& g = engine_.general;
    g.m_scannedLogs.clear();
    g.m_statementReader.Close();
    for (const auto& p : app_.foundFiles[kGeneral]) {
        // A log listed twice is read once.
        if (p.empty()) continue;
        bool seen = false;
        for (const auto& q : g.m_scannedLogs)
            seen = seen || q.lexically_normal() == p.lexically_normal();
        if (!seen) g.m_scannedLogs.push_back(p);
    }
    if (g.m_scannedLogs.empty() && !app_.generalLogPath.empty())
        g.m_scannedLogs.push_back(app_.generalLogPath);

    other_ = std::make_unique<OtherTransactionGeneral>();
    engine_.m_currentOtherTransaction = other_.get();

    bool filesOpen = false;
    if (g.m_scannedLogs.empty()) {
        engine_.LogFailure("General log scan: no general log was chosen.");
    } else {
        std::string error;
        if (engine_.m_workFolder.empty() &&
            !platform::MakeAnalysisWorkFolder(engine_.m_workFolder, error)) {
            engine_.LogFailure("General log scan: " + error);
        } else {
            g.m_entryPath = engine_.m_workFolder / "GeneralTableInfo";
            g.m_indexPath = engine_.m_workFolder / "GeneralTableInfo_index";
            filesOpen = writer_.Open(g.m_entryPath, g.m_indexPath, error);
            other_->m_statementFile = engine_.m_workFolder / "GeneralOtherStatements";
            other_->m_indexFile = engine_.m_workFolder / "GeneralOtherStatements_index";
            filesOpen =
                filesOpen && otherWriter_.Open(other_->m_statementFile, other_->m_indexFile, error);
            otherWritable_ = otherWriter_.IsOpen();
            if (!filesOpen)
                engine_.LogFailure("General log scan: cannot create its working files: " + error);
        }
    }

    if (filesOpen) {
        std::string names;
        for (const auto& p : g.m_scannedLogs) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(p, ec);
            if (!ec) totalBytes_ += size;
            if (!names.empty()) names += "; ";
            names += p.string();
        }
        engine_.m_generalLogName = names;
        engine_.m_generalSizeText = GeneralLogSizeText(totalBytes_);
        // A thousand steps over all logs: the bar fills as the bytes are read.
        engine_.SendToFrame(UWM_PROGRESS, kProgressCreate, 1000);
        nextStepAt_ = totalBytes_ / 1000;
        for (std::uint32_t n = 0; n < g.m_scannedLogs.size() && !engine_.StopRequested(); ++n)
            ScanLog(n);
        other_->m_statementCount = otherWriter_.EntryCount() - (otherLost_ ? 1 : 0);
        std::string error;
        if (!writer_.Close(error))
            engine_.LogFailure("General log scan: cannot finish its working files: " + error);
        // A failed write was told already.
        if (!otherWriter_.Close(error) && !otherLost_) {
            engine_.LogFailure("General log scan: cannot finish its working files: " + error);
        }
    }

    created_.clear();
    latest_.clear();
    ForgetTableSlots();
    instances_.clear();
    engine_.m_currentGenTable = nullptr;
    k.generalOthers += static_cast<std::int32_t>(others_);
    using Kind = GeneralTableInfoWriter::StatementKind;
    k.generalInserts +=
        static_cast<std::int32_t>(tableStatements_[static_cast<std::size_t>(Kind::Insert)]);
    k.generalUpdates +=
        static_cast<std::int32_t>(tableStatements_[static_cast<std::size_t>(Kind::Update)]);
    k.generalDeletes +=
        static_cast<std::int32_t>(tableStatements_[static_cast<std::size_t>(Kind::Delete)]);
    if (filesOpen && !writeFailed_)
        LoadGeneralTableInfo(engine_, g.m_indexPath, g.m_entryPath, &recordEntries_);
    app_.otherTransactions.push_back(std::move(other_));
    k.generalTables = static_cast<std::int32_t>(app_.generalTables.size());
    app_.scanEndTimes[kGeneral] = std::time(nullptr);
    engine_.SendToFrame(UWM_FILL_TREE);
    engine_.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
}

}  // namespace

void ScanGeneralLog(CLogEngine& engine) {
    GeneralScan scan(engine);
    scan.Run();
}
