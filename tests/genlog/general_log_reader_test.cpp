// The general-log reader on logs written by real servers (MariaDB 10.5
// classic times, MySQL 5.7 and 9.2 ISO times) and on damaged copies of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "genlog/general_log_reader.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("quandrel-genlog-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::vector<GeneralLogRecord> ReadRecords(const fs::path& p) {
    GeneralLogReader reader;
    std::string error;
    EXPECT_TRUE(reader.Open(p, error)) << error;
    std::vector<GeneralLogRecord> out;
    GeneralLogRecord r;
    while (reader.Next(r)) out.push_back(r);
    return out;
}

// An independent count of entry lines, by a regular expression over the lines.
std::size_t CountEntryLines(const std::string& bytes) {
    static const std::regex entry(
        "^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?(Z|[+-]\\d\\d:\\d\\d)|\\d{6} [ "
        "\\d]\\d:\\d\\d:\\d\\d|\\t)"
        "\\t *\\d+ [A-Za-z_ ]+\\t");
    std::size_t n = 0;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) n += std::regex_search(line, entry) ? 1 : 0;
    return n;
}

// Checks that each entry's argument ends where the next record's line starts
// (a line break before it) and lies inside the file.
void CheckBoundaries(const std::string& bytes, const std::vector<GeneralLogRecord>& records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const GeneralLogRecord& r = records[i];
        if (r.type != GeneralLogRecord::Type::Entry) continue;
        ASSERT_LE(r.argumentStart, r.argumentEnd);
        ASSERT_LE(r.argumentEnd, bytes.size());
        const std::string arg = bytes.substr(r.argumentStart, r.argumentEnd - r.argumentStart);
        if (r.headComplete) {
            ASSERT_EQ(r.argumentHead, arg);
        } else {
            ASSERT_EQ(r.argumentHead, arg.substr(0, r.argumentHead.size()));
        }
        if (i + 1 < records.size()) {
            std::uint64_t next = r.argumentEnd;
            if (next < bytes.size() && bytes[next] == '\r') ++next;
            ASSERT_EQ(bytes[next], '\n') << "at " << r.argumentEnd;
            ASSERT_EQ(next + 1, records[i + 1].lineStart);
        }
    }
}

TEST(GeneralLogReader, ReadsRealLogsWhole) {
    struct Case {
        const char* file;
        const char* version;  // of the first server start line
        std::size_t starts;
    };
    const Case cases[] = {
        {"mariadb-10.5.26-classic/general.log", "10.5.26-MariaDB-ubu2004-log", 1},
        {"mysql-5.7.24-iso/general.log", "5.7.24-log", 8},
        {"mysql-9.2.0-iso/mysql.log", "9.2.0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path p = fs::path(QUANDREL_FIXTURES_DIR) / "general_log" / c.file;
        if (!fs::exists(p)) GTEST_SKIP() << "fixture " << p << " is absent";
        const std::string bytes = ReadAll(p);
        const std::vector<GeneralLogRecord> records = ReadRecords(p);
        std::size_t entries = 0, starts = 0, headers = 0;
        for (const auto& r : records) {
            entries += r.type == GeneralLogRecord::Type::Entry;
            headers += r.type == GeneralLogRecord::Type::Header;
            if (r.type == GeneralLogRecord::Type::ServerStart && !r.version.empty()) {
                if (starts == 0) {
                    EXPECT_EQ(r.version, c.version);
                }
                ++starts;
            }
        }
        EXPECT_EQ(entries, CountEntryLines(bytes));
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(headers, c.starts);
        CheckBoundaries(bytes, records);
    }
}

TEST(GeneralLogReader, EntryFieldsOfRealLogs) {
    const fs::path maria =
        fs::path(QUANDREL_FIXTURES_DIR) / "general_log/mariadb-10.5.26-classic/general.log";
    const fs::path mysql9 =
        fs::path(QUANDREL_FIXTURES_DIR) / "general_log/mysql-9.2.0-iso/mysql.log";
    if (!fs::exists(maria) || !fs::exists(mysql9))
        GTEST_SKIP() << "general-log fixtures are absent";

    const auto m = ReadRecords(maria);
    // Server start, port line, header, then:
    // 241025  7:56:44	     3 Connect	root@localhost on  using Socket
    // 		     3 Connect	Access denied for user 'root'@'localhost' (using password: NO)
    ASSERT_GT(m.size(), 6u);
    EXPECT_EQ(m[3].timeText, "2024-10-25 07:56:44");
    EXPECT_EQ(m[3].threadId, 3u);
    EXPECT_EQ(m[3].command, "Connect");
    EXPECT_EQ(m[3].argumentHead, "root@localhost on  using Socket");
    EXPECT_EQ(m[4].timeText, "");
    EXPECT_EQ(m[4].command, "Connect");
    EXPECT_EQ(m[5].argumentHead, "wp_user@172.20.0.4 on logs_database using TCP/IP");
    EXPECT_EQ(m[6].command, "Query");
    EXPECT_EQ(m[6].argumentHead.substr(0, 30), "INSERT INTO logs (timestamp, s");

    // MySQL 9.2 starts with an Execute of a CREATE TABLE over nine lines.
    const auto n = ReadRecords(mysql9);
    ASSERT_GT(n.size(), 4u);
    EXPECT_EQ(n[3].command, "Execute");
    EXPECT_EQ(n[3].threadId, 0u);
    EXPECT_EQ(n[3].timeText, "2025-02-28 20:51:36");
    EXPECT_EQ(
        n[3].argumentHead.rfind("CREATE TABLE performance_schema.innodb_redo_log_files(\n", 0), 0u);
    EXPECT_EQ(n[3].argumentHead.substr(n[3].argumentHead.size() - 30),
              ")engine = 'performance_schema'");
    EXPECT_EQ(n[4].argumentHead, "DapperBeer@172.23.0.5 on DapperBeer using SSL/TLS");
}

TEST(GeneralLogReader, LineShapes) {
    struct Case {
        const char* line;
        bool entry;
        const char* time;
        std::uint64_t thread;
        const char* command;
    };
    const Case cases[] = {
        {"150101  9:00:00\t     1 Query\tselect 1", true, "2015-01-01 09:00:00", 1, "Query"},
        {"150101 10:00:00\t123456 Query\tselect 1", true, "2015-01-01 10:00:00", 123456, "Query"},
        {"2019-08-01T12:00:00.123456Z\t1234567 Init DB\tshop", true, "2019-08-01 12:00:00", 1234567,
         "Init DB"},
        {"2019-08-01T14:00:00.123456+02:00\t    5 Quit\t", true, "2019-08-01 14:00:00", 5, "Quit"},
        {"\t\t 999999 Field List\tt", true, "", 999999, "Field List"},
        // Thread ids of every width up to the largest.
        {"\t\t0 Query\tx", true, "", 0, "Query"},
        {"\t\t00042 Query\tselect 1", true, "", 42, "Query"},
        {"\t\t12345678 Query\tselect 1", true, "", 12345678, "Query"},
        {"\t\t987654321 Query\tselect 1", true, "", 987654321, "Query"},
        {"\t\t18446744073709551615 Query\tx", true, "", UINT64_MAX, "Query"},
        {"\t\t18446744073709551616 Query\tx", false, "", 0, ""},
        {"\t\t123456789012345678901 Query\tx", false, "", 0, ""},
        {"\t\t     5 Something\tx", false, "", 0, ""},  // no time: known commands only
        {"\t\t     5 Query", false, "", 0, ""},
        {"2019-08-01 12:00:00\t5 Query\tx", false, "", 0, ""},
        {"   5 Query\tselect", false, "", 0, ""},
        {"UNION", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        GeneralLogRecord r;
        ASSERT_EQ(ParseGeneralLogEntryLine(c.line, r), c.entry);
        if (!c.entry) continue;
        EXPECT_EQ(r.timeText, c.time);
        EXPECT_EQ(r.threadId, c.thread);
        EXPECT_EQ(r.command, c.command);
    }
    // One record parsing line after line, as the reader's slots do: a line of
    // the second it holds, of the next second, and lines that only look like
    // the held time in places (the first matches a record that holds none).
    GeneralLogRecord r;
    EXPECT_FALSE(ParseGeneralLogEntryLine(
        std::string_view("\0\0\0\0\0\0\0\0\0\0t\0\0\0\0\0\0\0\0.000000Z\t1 Query\tx", 37), r));
    ASSERT_TRUE(ParseGeneralLogEntryLine("2019-08-01T12:00:00.100000Z\t1 Query\ta", r));
    ASSERT_TRUE(ParseGeneralLogEntryLine("2019-08-01T12:00:00.200000Z\t2 Quit\t", r));
    EXPECT_EQ(r.timeText, "2019-08-01 12:00:00");
    EXPECT_EQ(r.threadId, 2u);
    ASSERT_TRUE(ParseGeneralLogEntryLine("2019-08-01T12:00:01.300000Z\t3 Query\tb", r));
    EXPECT_EQ(r.timeText, "2019-08-01 12:00:01");
    EXPECT_FALSE(ParseGeneralLogEntryLine("2019-08-01 12:00:01.300000Z\t3 Query\tb", r));
    EXPECT_FALSE(ParseGeneralLogEntryLine("2019-08-01T12:00:01 300000Z\t3 Query\tb", r));
    EXPECT_EQ(std::string_view(r.timeStore, 19), "2019-08-01 12:00:01");
}

// A log read in parts (as the scan reads it, several at a time) gives the
// same records as read whole, wherever the parts begin: in the middle of a
// line, at a line break, inside a statement that spans lines.
TEST(GeneralLogReader, PartsReadApartJoinToTheWhole) {
    TempDir dir;
    std::string synthetic = "stray line\nTime\t\t    Id Command\tArgument\n";
    for (int i = 0; i < 300; ++i) {
        synthetic += "241025  7:56:" + std::to_string(10 + i % 50) + "\t     " +
                     std::to_string(i % 7) + " Query\tSELECT " + std::to_string(i) + "\n";
        if (i % 5 == 0) synthetic += "  FROM t\r\n  WHERE x = 1\n\n";
        if (i % 50 == 0) synthetic += std::string(3000, 'w') + "\n";
        // A statement that runs on far past the end of the parts it starts
        // in, over many lines and over one long line: the reader of such a
        // part reads on until the record ends.
        if (i == 150) {
            for (int k = 0; k < 1500; ++k) synthetic += "  , " + std::string(100, 'v') + "\n";
            synthetic += std::string(70000, 'l') + "\n";
        }
    }
    std::ofstream(dir.path / "synthetic.log", std::ios::binary) << synthetic;
    std::vector<fs::path> logs = {dir.path / "synthetic.log"};
    for (const char* f : {"general_log/mariadb-10.5.26-classic/general.log",
                          "general_log/mysql-9.2.0-iso/mysql.log"}) {
        const fs::path p = fs::path(QUANDREL_FIXTURES_DIR) / f;
        if (fs::exists(p)) logs.push_back(p);
    }
    auto same = [](const GeneralLogRecord& a, const GeneralLogRecord& b) {
        return a.type == b.type && a.lineStart == b.lineStart && a.timeText == b.timeText &&
               a.threadId == b.threadId && a.command == b.command &&
               a.argumentStart == b.argumentStart && a.argumentEnd == b.argumentEnd &&
               a.argumentHead == b.argumentHead && a.headComplete == b.headComplete &&
               a.version == b.version;
    };
    for (const fs::path& log : logs) {
        GeneralLogReader whole;
        std::string error;
        ASSERT_TRUE(whole.Open(log, error)) << error;
        std::vector<GeneralLogRecord> expected;
        while (const GeneralLogRecord* r = whole.NextRecord()) expected.push_back(*r);
        const std::uint64_t size = whole.Length();
        for (const std::uint64_t part : {std::uint64_t{997}, std::uint64_t{4096}, size / 3 + 1}) {
            SCOPED_TRACE(log.string() + " in parts of " + std::to_string(part));
            std::vector<GeneralLogRecord> joined;
            std::uint64_t stray = 0;
            bool header = false;
            for (std::uint64_t begin = 0; begin < size; begin += part) {
                GeneralLogReader reader;
                ASSERT_TRUE(reader.Open(log, error, begin, begin + part)) << error;
                while (const GeneralLogRecord* r = reader.NextRecord()) joined.push_back(*r);
                stray += reader.StrayLines();
                header = header || reader.SawHeader();
            }
            ASSERT_EQ(joined.size(), expected.size());
            for (std::size_t i = 0; i < joined.size(); ++i)
                ASSERT_TRUE(same(joined[i], expected[i])) << "record " << i;
            EXPECT_EQ(stray, whole.StrayLines());
            EXPECT_EQ(header, whole.SawHeader());
        }
    }
}

TEST(GeneralLogReader, CutAndDamagedLogsEndCleanly) {
    const fs::path p =
        fs::path(QUANDREL_FIXTURES_DIR) / "general_log/mariadb-10.5.26-classic/general.log";
    if (!fs::exists(p)) GTEST_SKIP() << "fixture " << p << " is absent";
    const std::string bytes = ReadAll(p);
    TempDir dir;
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        std::string damaged = bytes.substr(0, rng() % bytes.size());
        if (round % 2 == 1 && !damaged.empty()) {
            for (int k = 0; k < 50; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
        }
        const fs::path f = dir.path / "cut.log";
        std::ofstream(f, std::ios::binary) << damaged;
        SCOPED_TRACE(round);
        const auto records = ReadRecords(f);
        CheckBoundaries(damaged, records);
    }
    // Random bytes only.
    std::string noise(200000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    std::ofstream(dir.path / "noise.log", std::ios::binary) << noise;
    const auto records = ReadRecords(dir.path / "noise.log");
    CheckBoundaries(noise, records);
}

TEST(GeneralLogReader, LongStatementsKeepOnlyTheirHead) {
    TempDir dir;
    std::string log =
        "Time\t\t    Id Command\tArgument\n241025  7:56:44\t     4 Query\tINSERT INTO t VALUES ";
    for (int i = 0; i < 20000; ++i) log += "(" + std::to_string(i) + ",'x'),\n";
    log += "(0,'end')\r\n\t\t     4 Quit\t\n";
    std::ofstream(dir.path / "long.log", std::ios::binary) << log;
    const auto records = ReadRecords(dir.path / "long.log");
    ASSERT_EQ(records.size(), 3u);
    const GeneralLogRecord& q = records[1];
    EXPECT_FALSE(q.headComplete);
    EXPECT_EQ(q.argumentHead.size(), GeneralLogReader::kHeadBytes);
    EXPECT_EQ(log.substr(q.argumentEnd - 9, 11), "(0,'end')\r\n");
    CheckBoundaries(log, records);
}

// A reader told not to gather some heads past their first line: those keep
// only that line (headComplete false once a second one follows), the others
// are gathered as usual, and every argument still ends where it did.
TEST(GeneralLogReader, HeadsLeftAtTheirFirstLine) {
    TempDir dir;
    const std::string log =
        "Time\t\t    Id Command\tArgument\n"
        "241025  7:56:44\t     4 Query\tSELECT a,\r\n  b FROM t\r\n"
        "\t\t     4 Query\tINSERT INTO t\n  VALUES (1)\n"
        "\t\t     4 Query\tSELECT 1\n"
        "\t\t     4 Quit\t\n";
    std::ofstream(dir.path / "lines.log", std::ios::binary) << log;
    const auto whole = ReadRecords(dir.path / "lines.log");
    GeneralLogReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(dir.path / "lines.log", error)) << error;
    reader.SetHeadFilter([](const GeneralLogRecord& r) { return r.argumentHead[0] != 'S'; });
    std::vector<GeneralLogRecord> cut;
    GeneralLogRecord r;
    while (reader.Next(r)) cut.push_back(r);
    ASSERT_EQ(cut.size(), whole.size());
    ASSERT_EQ(cut.size(), 5u);
    for (std::size_t i = 0; i < cut.size(); ++i) {
        EXPECT_EQ(cut[i].argumentStart, whole[i].argumentStart);
        EXPECT_EQ(cut[i].argumentEnd, whole[i].argumentEnd);
    }
    EXPECT_EQ(whole[1].argumentHead, "SELECT a,\r\n  b FROM t");
    EXPECT_FALSE(cut[1].headComplete);
    EXPECT_EQ(cut[1].argumentHead, "SELECT a,\r");
    EXPECT_TRUE(cut[2].headComplete);
    EXPECT_EQ(cut[2].argumentHead, "INSERT INTO t\n  VALUES (1)");
    EXPECT_TRUE(cut[3].headComplete);  // one line: nothing was left out
    EXPECT_EQ(cut[3].argumentHead, "SELECT 1");
    CheckBoundaries(log, cut);
}

// Lines longer than the reader's whole buffer (several megabytes on one line,
// as a bulk INSERT writes them), as an entry's first line and as a
// continuation line, with the line break landing at a block's first byte.
TEST(GeneralLogReader, LinesLongerThanTheBuffer) {
    TempDir dir;
    const std::string start = "Time\t\t    Id Command\tArgument\n241025  7:56:44\t     4 Query\t";
    const std::size_t block = 4 * 1024 * 1024;
    for (const std::size_t length : {3 * block + 7, 2 * block - start.size()}) {
        SCOPED_TRACE(length);
        std::string log = start + "INSERT INTO t VALUES ";
        log.append(length, '7');
        log += "\r\n(1)\n";
        log.append(block + 5, '8');
        log += "x\n\t\t     4 Quit\t\n";
        std::ofstream(dir.path / "wide.log", std::ios::binary) << log;
        const auto records = ReadRecords(dir.path / "wide.log");
        ASSERT_EQ(records.size(), 3u);
        const GeneralLogRecord& q = records[1];
        EXPECT_EQ(q.command, "Query");
        EXPECT_FALSE(q.headComplete);
        // The head is the first line's head, less the entry's fields.
        EXPECT_EQ(q.argumentHead.size(),
                  GeneralLogReader::kHeadBytes - (q.argumentStart - q.lineStart));
        EXPECT_EQ(q.argumentHead.substr(0, 21), "INSERT INTO t VALUES ");
        EXPECT_EQ(q.argumentStart, start.size());
        EXPECT_EQ(log.substr(q.argumentEnd - 1, 2), "x\n");
        EXPECT_EQ(records[2].command, "Quit");
        CheckBoundaries(log, records);
    }
}

// A log still being written: lines appended after the reader opened it (a
// small file then) are read as a fresh reader reads the whole file, however
// long they are, and an entry's head read before them is kept.
TEST(GeneralLogReader, LinesWrittenAfterOpeningAreReadWhole) {
    TempDir dir;
    const fs::path path = dir.path / "growing.log";
    const std::string first =
        "Time\t\t    Id Command\tArgument\n241025  7:56:44\t     4 Query\tSELECT 1";
    std::string more = "\n";
    more.append(300 * 1024, '7');
    more += "\n241025  7:56:45\t     4 Query\tINSERT INTO t VALUES ";
    more.append(5 * 1024 * 1024, '8');
    more += "\n\t\t     4 Quit\t\n";
    std::ofstream(path, std::ios::binary) << first;
    GeneralLogReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    std::ofstream(path, std::ios::binary | std::ios::app) << more;
    std::vector<GeneralLogRecord> records;
    GeneralLogRecord r;
    while (reader.Next(r)) records.push_back(r);
    const auto whole = ReadRecords(path);
    ASSERT_EQ(records.size(), 4u);
    ASSERT_EQ(whole.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].command, whole[i].command);
        EXPECT_EQ(records[i].argumentStart, whole[i].argumentStart);
        EXPECT_EQ(records[i].argumentEnd, whole[i].argumentEnd);
        EXPECT_EQ(records[i].argumentHead, whole[i].argumentHead);
        EXPECT_EQ(records[i].headComplete, whole[i].headComplete);
    }
    EXPECT_EQ(records[1].argumentHead.substr(0, 10), "SELECT 1\n7");
    CheckBoundaries(first + more, records);
}

}  // namespace
