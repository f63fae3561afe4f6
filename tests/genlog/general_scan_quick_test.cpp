// The scan's quick way through common entry lines against the reader's own
// way: for the same bytes both must hand over the same items, batch by batch,
// whatever lines break a run of common entries, wherever the parts and the
// batches end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "genlog/general_scan_items.h"

namespace {

namespace fs = std::filesystem;

// A log on disk for as long as the object lives. The name joins the process id with the object's
// own address, so test processes running side by side and objects alive together don't share a
// file.
struct TempFile {
    fs::path path;
    explicit TempFile(const std::string& bytes) {
        path = fs::temp_directory_path() /
               ("quandrel-quick-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".log");
        // Binary mode keeps "\r\n" and "\n" as given. The unnamed stream is destroyed at the end
        // of this statement, so the bytes are flushed and the file is closed before a scan opens
        // it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TempFile() {
        // The overload with an error code doesn't throw; an exception leaving a destructor would
        // end the whole test run. A failed removal is ignored.
        std::error_code ec;
        fs::remove(path, ec);
    }
};

// Both ways over every split into parts and batches given; the items text of
// the reader's way is returned for checks of its own.
std::string ExpectSameItems(const fs::path& path, std::initializer_list<std::uint64_t> parts,
                            std::initializer_list<std::size_t> batches) {
    // Filled from the first non-empty reader's text, normally that of the first part size and
    // first batch size with names not folded. Put the split whose text the caller wants to count
    // first in the lists.
    std::string whole;
    for (const std::uint64_t part : parts) {
        for (const std::size_t batch : batches) {
            for (const bool fold : {false, true}) {
                const std::string slow = GeneralScanItemsText(path, part, batch, false, fold);
                const std::string quick = GeneralScanItemsText(path, part, batch, true, fold);
                // Texts are compared only within one part size, batch size and fold setting, not
                // across splits. EXPECT lets the remaining splits run after a difference, and
                // ASSERT would not compile in a function that returns a value.
                EXPECT_EQ(slow, quick) << path << " parts of " << part << ", batches of " << batch
                                       << (fold ? ", names folded" : "");
                if (whole.empty()) whole = slow;
            }
        }
    }
    return whole;
}

// Three entries of one shape: 27 bytes of time, a tab, the id padded to five places, the command
// and a tab, so the argument starts at byte 40. With their line breaks they are 65, 62 and 54
// bytes long; the part sizes below meet these lines at places that move if the texts change.
const std::string kIso1 = "2024-06-01T10:00:00.000030Z\t    1 Query\tINSERT INTO t VALUES (1)\n";
const std::string kIso2 = "2024-06-01T10:00:00.000045Z\t   12 Query\tUPDATE shop.t SET a=2\n";
const std::string kIso3 = "2024-06-01T10:00:01.000001Z\t    1 Query\tDELETE FROM t\n";

TEST(GeneralScanQuick, LinesThatEndARunGiveTheSameItems) {
    const std::string longArgument(20000, 'x');
    // 300 continuation lines of 67 to 69 bytes, 20590 bytes in all, to follow the first line of a
    // statement.
    std::string manyLines;
    for (int k = 0; k < 300; ++k)
        manyLines += "  , c" + std::to_string(k) + std::string(60, 'y') + "\n";
    // The label appears only in failure messages. The text may hold several log lines, and it
    // brings its own final line break because common entries may follow it directly.
    struct Case {
        const char* what;
        std::string line;
    };
    // Many cases sit on both sides of a limit: ids of seven and eight digits, an id of
    // 18446744073709551615 (the largest unsigned 64-bit value), and continuation lines of 14, 15,
    // 16, 31, 32, 33 and 70 letters. Others put text that resembles a header or a server start
    // inside a statement, where it can be taken for the start of something new.
    const Case cases[] = {
        {"continuation lines",
         "2024-06-01T10:00:00.000050Z\t    3 Query\tCREATE TABLE t2 (\n"
         "  a INT,\n  b INT\n) ENGINE=InnoDB\n"},
        {"lines of a statement that look like others",
         "2024-06-01T10:00:00.000050Z\t    3 Query\tINSERT INTO t VALUES ('x\nThe end:\n"
         "Time                 Id Command    Argument\n  Tcp port: 1\n\nrest \n')\n"},
        {"a statement over lines ending in returns",
         "2024-06-01T10:00:00.000050Z\t    3 Query\tCREATE TABLE t3 (\r\n a INT\r\n)\r\n"},
        {"a select over lines", "2024-06-01T10:00:00.000050Z\t    3 Query\tSELECT a\nFROM t\n"},
        {"table statements over lines",
         "2024-06-01T10:00:00.000050Z\t    3 Query\tUPDATE t\n   SET a = 1\n WHERE b = 2\n"
         "2024-06-01T10:00:00.000051Z\t    3 Query\tINSERT INTO\n  t VALUES (1)\n"
         "2024-06-01T10:00:00.000052Z\t    3 Query\tupdate t\n.x set a = 1\n"},
        {"statements over lines, then lines of other shapes",
         "2024-06-01T10:00:00.000050Z\t    3 Query\tSELECT a\n  FROM t\n"
         "241025  7:56:44\t     4 Query\tUPDATE t\n SET a = 1\n"
         "\t\t     4 Query\tSELECT b\n FROM t\n 2 rows\n"
         "2024-06-01T10:00:00.000051Z\t    3 Query\tUPDATE t\n SET a = 1\n"
         "Time                 Id Command    Argument\n"},
        {"a statement over lines ending in a return",
         "2024-06-01T10:00:00.000050Z\t    3 Query\tUPDATE t\r\n SET a = 1\n"},
        {"statements over lines longer than a head",
         "2024-06-01T10:00:00.000050Z\t    3 Query\tUPDATE t\n" + manyLines +
             "2024-06-01T10:00:00.000051Z\t    3 Query\tSELECT a\n" + manyLines},
        {"time without fraction", "2024-06-01T10:00:00Z\t    3 Query\tINSERT INTO t VALUES (2)\n"},
        {"time with an offset", "2024-06-01T10:00:00.000050+02:00\t    3 Query\tDELETE FROM t\n"},
        {"milliseconds", "2024-06-01T10:00:00.123Z\t    3 Query\tUPDATE t SET a=1\n"},
        {"broken time", "2024-06-01T10:0x:00.000050Z\t    3 Query\tINSERT INTO t VALUES (3)\n"},
        {"classic time", "241025  7:56:44\t     4 Query\tINSERT INTO t VALUES (4)\n"},
        {"no time, known command", "\t\t     4 Query\tINSERT INTO t VALUES (5)\n"},
        {"no time, unknown command", "\t\t     4 Frobnicate\tINSERT INTO t VALUES (6)\n"},
        {"unknown command with a time", "2024-06-01T10:00:00.000050Z\t    3 Frobnicate\tx\n"},
        {"other commands",
         "2024-06-01T10:00:00.000050Z\t    3 Connect\troot@localhost on shop\n"
         "2024-06-01T10:00:00.000051Z\t    3 Init DB\tshop\n"
         "2024-06-01T10:00:00.000052Z\t    3 Quit\t\n"
         "2024-06-01T10:00:00.000053Z\t    3 Execute\tINSERT INTO t VALUES (7)\n"},
        {"command ending in a blank", "2024-06-01T10:00:00.000050Z\t    3 Query \tx\n"},
        {"a long id", "2024-06-01T10:00:00.000050Z\t    123456789 Query\tDELETE FROM t\n"},
        {"an id of 20 digits", "2024-06-01T10:00:00.000050Z\t 18446744073709551615 Query\tx\n"},
        {"no id", "2024-06-01T10:00:00.000050Z\t     Query\tx\n"},
        {"ids of seven and eight digits",
         "2024-06-01T10:00:00.000050Z\t1234567 Query\tDELETE FROM t WHERE a = 1\n"
         "2024-06-01T10:00:00.000051Z\t12345678 Query\tDELETE FROM t WHERE a = 1\n"},
        {"an id after many blanks",
         "2024-06-01T10:00:00.000050Z\t         7 Query\tDELETE FROM t WHERE a = 1\n"
         "2024-06-01T10:00:00.000051Z\t                 8 Query\tDELETE FROM t WHERE a = 1\n"},
        {"an id not followed by a blank",
         "2024-06-01T10:00:00.000050Z\t    3\tQuery\tDELETE FROM t WHERE a = 1\n"
         "2024-06-01T10:00:00.000051Z\t    3x Query\tDELETE FROM t WHERE a = 1\n"},
        {"short lines", "2024-06-01T10:00:00.000050Z\t3 Query\t\n241025  7:56:44\t4 Quit\t\n"},
        {"continuation lines of many lengths",
         "2024-06-01T10:00:00.000050Z\t    3 Query\tSELECT a\n" + std::string(14, 'b') + "\n" +
             std::string(15, 'c') + "\n" + std::string(16, 'd') + "\n" + std::string(31, 'e') +
             "\n" + std::string(32, 'f') + "\n" + std::string(33, 'g') + "\n" +
             std::string(70, 'h') + "\n" + std::string(20, ' ') + "i\n" + std::string(16, ' ') +
             "\tj\n" + std::string(17, ' ') + "Tk\n"},
        {"a long line", "2024-06-01T10:00:00.000050Z\t    3 Query\tINSERT INTO t VALUES ('" +
                            longArgument + "')\n"},
        {"carriage returns",
         "2024-06-01T10:00:00.000050Z\t    3 Query\tINSERT INTO t VALUES (8)\r\n"
         "2024-06-01T10:00:00.000051Z\t    3 Query\t\r\n"},
        {"a header", "Time                 Id Command    Argument\n"},
        {"a server start",
         "/usr/sbin/mysqld, Version: 5.7.24-log (MySQL). started with:\n"
         "Tcp port: 3306  Unix socket: /tmp/mysql.sock\n"
         "Time                 Id Command    Argument\n"},
        {"an empty line", "\n"},
        {"a blank argument", "2024-06-01T10:00:00.000050Z\t    3 Query\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With common entries after the odd text, the scan has to find its way back to them;
        // without them, the odd text also meets the end of the file.
        for (const bool last : {false, true}) {
            // The odd line between runs of common ones, or at the end.
            std::string bytes = kIso1 + kIso2 + kIso1 + c.line;
            if (!last) bytes += kIso2 + kIso3 + kIso1;
            TempFile log(bytes);
            // The three common lines before the odd text take 65 + 62 + 65 = 192 bytes, so it
            // starts at a multiple of 64. Byte 64 is the first line's line break, byte 97 lies
            // between the two digits of the id 12, and byte 150 is inside the third line's
            // fraction of a second.
            const std::string items =
                ExpectSameItems(log.path, {UINT64_MAX, 64, 97, 150}, {1, 2, 3, 2048});
            // Two empty texts would compare equal, so equality alone proves little. The bound
            // stands for the three common lines in front and at least one for the odd text.
            EXPECT_GE(std::count(items.begin(), items.end(), '\n'), 4);
        }
    }
}

TEST(GeneralScanQuick, LastLineWithoutLineBreak) {
    // The unfinished ends are a whole entry, a line that continues the entry before it, and two
    // tabs with nothing behind them.
    for (const std::string& end :
         {std::string("2024-06-01T10:00:00.000050Z\t    3 Query\tDELETE FROM t"),
          std::string("  b INT) ENGINE=InnoDB"), std::string("\t\t")}) {
        TempFile log(kIso1 + kIso2 + kIso3 + end);
        ExpectSameItems(log.path, {UINT64_MAX, 40, 100}, {1, 2, 2048});
    }
}

// A line's end is looked for many bytes at a time: it must be found at any
// place in those bytes and in the last few before the end of what was read,
// and a line that ends beyond what was read must be read on.
TEST(GeneralScanQuick, EntriesOfEveryLength) {
    std::string bytes;
    // Counts the lines over all rounds and picks the shape, the digit and the letter of each; its
    // final value is the bound checked below.
    int k = 0;
    while (bytes.size() < 40000) {
        // A round adds 80 lines with arguments of 0 to 79 bytes. As 80 leaves 2 when divided by 3,
        // a given length gets another shape in the next round, and three rounds pair it with all
        // three. Passing 40000 bytes takes eight rounds, or 640 lines.
        for (std::size_t n = 0; n < 80; ++n, ++k) {
            const std::string digits = std::to_string(k % 10);
            // The text before the argument is 40, 15 or 31 bytes long, which also shifts where the
            // line breaks fall. Neighbouring lines repeat different letters, so bytes taken from
            // the wrong line show up in the comparison.
            bytes += (k % 3 == 0   ? "2024-06-01T10:00:00.0000" + digits + "0Z\t    3 Query\t"
                      : k % 3 == 1 ? std::string("\t\t     4 Query\t")
                                   : std::string("241025  7:56:44\t     5 Init DB\t")) +
                     std::string(n, static_cast<char>('a' + k % 26)) + "\n";
        }
    }
    // The empty end leaves a file that closes with a line break; the other adds one more entry
    // without it, so the bound of k lines holds for both.
    for (const std::string& end : {std::string(), std::string("2024-06-01T10:00:01.000001Z\t    3 "
                                                              "Query\tDELETE FROM t")}) {
        TempFile log(bytes + end);
        // The longest line is 40 + 79 + 1 = 120 bytes, more than a part of 97, so a line can reach
        // across a whole part.
        const std::string items = ExpectSameItems(log.path, {UINT64_MAX, 97, 5000}, {3, 2048});
        EXPECT_GE(std::count(items.begin(), items.end(), '\n'), k);
    }
}

TEST(GeneralScanQuick, GenuineLogsGiveTheSameItems) {
    const fs::path fixtures = fs::path(QUANDREL_FIXTURES_DIR) / "general_log";
    if (!fs::is_directory(fixtures))
        GTEST_SKIP() << "general-log fixtures are absent: " << fixtures;
    int logs = 0;
    // Logs are looked for exactly one folder down. An entry here that is not a folder makes the
    // inner iterator throw. The order of the folders is unspecified, and nothing below depends on
    // it.
    for (const auto& d : fs::directory_iterator(fixtures)) {
        for (const auto& f : fs::directory_iterator(d.path())) {
            if (f.path().extension() != ".log") continue;
            SCOPED_TRACE(f.path().string());
            ++logs;
            const std::string items = ExpectSameItems(f.path(), {UINT64_MAX, 4096, 333}, {7, 2048});
            EXPECT_GT(std::count(items.begin(), items.end(), '\n'), 20);
        }
    }
    // Without this count, a fixtures folder with no logs in it would pass with nothing compared.
    // Adding or removing a fixture log means changing the number.
    EXPECT_EQ(logs, 3);
}

}  // namespace
