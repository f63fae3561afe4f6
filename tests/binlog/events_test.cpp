// The reading layer: the bounded byte reader, format description events of
// real logs from every server generation, the statement names, the index file,
// the bit fields and the event time text.
#include <gtest/gtest.h>

#include "binlog/binlog_events.h"
#include "binlog/binlog_file.h"
#include "binlog/binlog_index.h"
#include "binlog/binlog_time.h"
#include "binlog/bit_field.h"
#include "binlog/byte_reader.h"
#include "binlog/statement_names.h"
#include "binlog_test_util.h"
#include "platform/file.h"

namespace {

using namespace binlog_test;

ByteReader Over(const std::string& bytes, std::uint64_t offset = 0) {
    // The reader looks at the string's own bytes, so the string must outlive it; a temporary would
    // be gone before the first read. `offset` is where the first byte lies in the file, and
    // fileOffset counts on from there.
    return ByteReader(std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      offset);
}

TEST(BinlogByteReader, ReadsInsideItsBytesOnly) {
    // The length is given outright, so the count does not depend on the bytes' values. In order
    // they serve a three-byte little-endian read, a two-byte big-endian one, the packed integer fc
    // 10 27, and a lone marker that promises eight more bytes.
    const std::string bytes("\x01\x02\x03\x04\x05\xfc\x10\x27\xfe", 9);
    ByteReader r = Over(bytes, 100);
    std::uint64_t v = 0;
    ASSERT_TRUE(r.ReadLE(3, v));
    EXPECT_EQ(v, 0x030201u);
    EXPECT_EQ(r.fileOffset(), 103u);
    ASSERT_TRUE(r.ReadBE(2, v));
    EXPECT_EQ(v, 0x0405u);
    ASSERT_TRUE(r.ReadPackedInt(v));
    // fc says that two bytes follow, low byte first: 10 27 is 0x2710, which is 10000.
    EXPECT_EQ(v, 10000u);
    // A packed integer whose eight bytes are not there fails and moves nothing.
    EXPECT_FALSE(r.ReadPackedInt(v));
    EXPECT_EQ(r.remaining(), 1u);
    ByteReader child;
    // With one byte left, a child of two and a skip of two must both fail without using it up, or
    // the skip of one below would fail as well.
    EXPECT_FALSE(r.Child(2, child));
    EXPECT_FALSE(r.Skip(2));
    EXPECT_TRUE(r.Skip(1));
    EXPECT_TRUE(r.empty());
    std::uint8_t b;
    EXPECT_FALSE(r.ReadU8(b));

    // Little-endian reads of every width from one to eight bytes, with more
    // than eight bytes left and with fewer; none of no byte or of nine.
    const std::string nine("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
    // Without a skip nine bytes are left. After a skip of one there are exactly eight, so the
    // widest read ends on the last byte and must not look beyond it.
    for (std::size_t skip = 0; skip <= 1; ++skip)
        for (std::size_t n = 1; n <= 8; ++n) {
            ByteReader w = Over(nine);
            ASSERT_TRUE(w.Skip(skip));
            std::uint64_t expected = 0;
            // The expected value is built one byte at a time, apart from whatever ReadLE does to
            // be fast.
            for (std::size_t i = 0; i < n; ++i)
                expected |= std::uint64_t{static_cast<std::uint8_t>(nine[skip + i])} << (8 * i);
            ASSERT_TRUE(w.ReadLE(n, v)) << n;
            EXPECT_EQ(v, expected) << n;
            EXPECT_EQ(w.position(), skip + n);
        }
    ByteReader w = Over(nine);
    EXPECT_FALSE(w.ReadLE(0, v));
    EXPECT_FALSE(w.ReadLE(9, v));
    // The refused widths must leave the reader where it was.
    EXPECT_EQ(w.position(), 0u);
}

TEST(BinlogFormatDescription, EachServerGenerationGivesItsVersionAndChecksum) {
    struct Case {
        const char* path;
        const char* version;
        const char* majorMinor;
        bool crc32;
    };
    const fs::path d = DebianTestData();
    const fs::path f = FixturesDir() / "binlog";
    const Case cases[] = {
        {"std_data/mdev35643_mysql_80_binlog.000001", "8.0.40-debug", "8.0", true},
        {"suite/binlog/std_data/ver_trunk_row_v2.001", "5.6.4-m7-debug-log", "5.6", false},
        {"std_data/rpl/mysql-5.7.11-stm-temporal-round-binlog.000001", "5.7.11-debug-log", "5.7",
         true},
        {"std_data/bug11747416_32228_binlog.000001", "5.5.17-debug-log", "5.5", false},
        {"suite/binlog/std_data/binlog_old_version_4_1.000001", "4.1.24-debug-log", "4.1", false},
        {"std_data/rpl/master-bin-seq_10.3.36.000001", "10.3.36-MariaDB-debug-log", "10.3", true},
    };
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A log that is not installed is passed over, and the test is skipped at the end only if
        // none was there to check.
        if (!fs::exists(d / c.path)) continue;
        BinlogFileReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(d / c.path, error)) << error;
        EXPECT_EQ(reader.Description().serverVersion, c.version);
        EXPECT_EQ(reader.Description().MajorMinor(), c.majorMinor);
        EXPECT_EQ(reader.Description().checksum == ChecksumAlgorithm::kCrc32, c.crc32);
        ++checked;
    }
    // A MariaDB 5.5 log carries the algorithm byte (none) in its longer description.
    if (fs::exists(f / "mariadb-5.5.43-mixed/mysql-bin.000004")) {
        BinlogFileReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(f / "mariadb-5.5.43-mixed/mysql-bin.000004", error)) << error;
        EXPECT_TRUE(reader.Description().mariadb);
        EXPECT_EQ(reader.Description().checksum, ChecksumAlgorithm::kNone);
        EXPECT_EQ(reader.Description().PostHeaderLength(kQueryEvent, 0), 13);
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no real binary logs: install mariadb-test-data";
}

TEST(BinlogFormatDescription, RefusesWhatIsNotABinaryLog) {
    TempFolder folder;
    const fs::path path = folder.path / "not-a-log.000001";
    ASSERT_TRUE(platform::WriteWholeFile(path, "this is not a binary log"));
    BinlogFileReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(path, error));
    // The refusal has to tell the user what is wrong with the file, so the text of the message is
    // checked and not just the failure.
    EXPECT_NE(error.find("is not a binary log"), std::string::npos) << error;
    EXPECT_FALSE(reader.Open(folder.path / "missing.000001", error));
    EXPECT_FALSE(error.empty());
}

TEST(BinlogStatementNames, TablesOfCreateInsertUpdateAndDelete) {
    struct Case {
        const char* statement;
        const char* database;  // "" when nothing is recorded
        const char* table;
        const char* verb;  // "create" for CREATE TABLE
    };
    const Case cases[] = {
        {"CREATE TABLE t1 (a int)", "def", "t1", "create"},
        {"create table if not exists `Shop`.`Order Lines`(id int)", "Shop", "Order Lines",
         "create"},
        {"/* ApplicationName=DBeaver */ CREATE TABLE `tp_goods` (\n `id` int)", "def", "tp_goods",
         "create"},
        {"CREATE TEMPORARY TABLE tmp1 (a int)", "def", "tmp1", "create"},
        {"CREATE TABLE `we``ird` (a int)", "def", "we`ird", "create"},
        {"Create Or Replace Table \"q\"\"t\" (a int)", "def", "q\"t", "create"},
        {"CREATE TABLE `never closed (a int)", "", "", "create"},
        {"CREATE TABLE t2 LIKE t1", "", "", "create"},
        {"CREATE DATABASE shop", "", "", "create"},
        {"INSERT INTO t1 VALUES (1)", "def", "t1", "insert"},
        {"insert into t1(a) values (1)", "def", "t1", "insert"},
        {"INSERT IGNORE INTO `db`.`t` SET a=1", "db", "t", "insert"},
        {"INSERT t1 VALUES (1)", "def", "t1", "insert"},
        {"insert into 表格 values (1)", "def", "表格", "insert"},
        {"UPDATE t1 SET a=2 WHERE a=1", "def", "t1", "update"},
        {"update low_priority `x`.`y` set a=1", "x", "y", "update"},
        {"DELETE FROM t1 WHERE a=1", "def", "t1", "delete"},
        {"delete from t1", "def", "t1", "delete"},
        {"DELETE QUICK FROM db2.t9 WHERE id IN (1,2)", "db2", "t9", "delete"},
        {"REPLACE INTO t1 VALUES (1)", "", "", "insert"},
        {"SELECT 1", "", "", "insert"},
        // Comments before the verb, as the server reads them.
        {"--\nCREATE TABLE c1 (a int)", "def", "c1", "create"},
        {"-- dump\r\nINSERT INTO c1 VALUES (1)", "def", "c1", "insert"},
        {"--\x01\nINSERT INTO c1 VALUES (1)", "def", "c1", "insert"},
        {"#\nUPDATE c1 SET a = 1", "def", "c1", "update"},
        {"/*!40000 DELETE FROM c1 */", "def", "c1", "delete"},
        {"/*M!100101 INSERT INTO c1 VALUES (1) */", "def", "c1", "insert"},
        {"/* a */ /*!50000 DELETE */ FROM c1", "def", "c1", "delete"},
        {"--x\nINSERT INTO c1 VALUES (1)", "", "", "insert"},
        {"/* never closed INSERT INTO c1 VALUES (1)", "", "", "insert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const bool create = std::string(c.verb) == "create";
        // From the statement's start, and going on from its verb as found.
        const StatementStart starts[] = {StatementStart{}, FindStatementVerb(c.statement)};
        for (const StatementStart& start : starts) {
            std::string db, table, verb;
            bool found;
            if (create) {
                found = ParseCreateTableName(c.statement, start, "def", db, table);
            } else {
                found = ParseStatementTarget(c.statement, start, "def", verb, db, table);
                if (found) {
                    // The verb is compared only after a success; the statements expected to give
                    // nothing carry a verb in the table just to choose the parser.
                    EXPECT_EQ(verb, c.verb);
                }
            }
            // An empty database in the table means that the parser must find nothing, as for
            // CREATE TABLE ... LIKE, REPLACE and SELECT.
            EXPECT_EQ(found, *c.database != '\0');
            if (found) {
                EXPECT_EQ(db, c.database);
                EXPECT_EQ(table, c.table);
            }
        }
    }
    EXPECT_EQ(StatementVerb("  /* x */ BEGIN"), "BEGIN");
    EXPECT_EQ(StatementVerb("--\n-- x\n# y\n/*!40101 ALTER TABLE t */"), "ALTER");
    // VerbIs ignores letter case but wants the whole word, so ALTERED is not ALTER. A comment that
    // is not closed hides the rest of the text and leaves no verb.
    EXPECT_TRUE(VerbIs(FindStatementVerb("--\n/*!40101 alter TABLE t */").verb, "ALTER"));
    EXPECT_FALSE(VerbIs(FindStatementVerb("ALTERED").verb, "ALTER"));
    EXPECT_FALSE(VerbIs(FindStatementVerb("/* never closed BEGIN").verb, "BEGIN"));
}

TEST(BinlogIndex, NamesFromAnIndexOfEitherSystemWithProbingAsFallback) {
    TempFolder folder;
    // Number 3 is left out on purpose: it is the file the first index lists in vain, and the gap
    // the search without an index must get across.
    for (const char* name : {"mysql-bin.000001", "mysql-bin.000002", "mysql-bin.000004"})
        ASSERT_TRUE(platform::WriteWholeFile(folder.path / name, "x"));
    // Written on Windows: ".\" and CR LF; a file that is gone is left out.
    ASSERT_TRUE(platform::WriteWholeFile(
        folder.path / "mysql-bin.index",
        ".\\mysql-bin.000001\r\n.\\mysql-bin.000002\r\n.\\mysql-bin.000003\r\n"
        "C:\\ProgramData\\MySQL\\Data\\mysql-bin.000004\r\n"));
    auto files = ListBinaryLogFiles(folder.path / "mysql-bin.index");
    // Four names are listed and one is gone. The last one has a full Windows path, of which just
    // the file name counts: it is looked up in the index's own folder.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename(), "mysql-bin.000001");
    EXPECT_EQ(files[2].filename(), "mysql-bin.000004");
    // A Linux index with absolute paths of another machine.
    ASSERT_TRUE(platform::WriteWholeFile(folder.path / "mysql-bin.index",
                                         "/var/lib/mysql/mysql-bin.000002\n./mysql-bin.000001\n"));
    files = ListBinaryLogFiles(folder.path / "mysql-bin.index");
    ASSERT_EQ(files.size(), 2u);
    // The index decides the order, so number 2 comes before number 1 here.
    EXPECT_EQ(files[0].filename(), "mysql-bin.000002");
    // Nothing usable in the index: the numbered files, in number order past
    // their gap.
    ASSERT_TRUE(platform::WriteWholeFile(folder.path / "mysql-bin.index", ""));
    files = ListBinaryLogFiles(folder.path / "mysql-bin.index");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[2].filename(), "mysql-bin.000004");
    // Blank lines are dropped and white space around a name is cut off, the CR of Windows line
    // ends included.
    EXPECT_EQ(ParseIndexText("a\r\n\r\n  b  \n"), (std::vector<std::string>{"a", "b"}));
}

TEST(BinlogBitField, FieldsOfPackedTimesAndDatetimes) {
    // The arguments are the value, the first bit counted from the top, the number of bits and the
    // width of the whole. 0x80B3A5 splits into 10 | 0000001011 | 001110 | 100101, so the three
    // fields are 11, 14 and 37: the time 11:14:37.
    EXPECT_EQ(ExtractBitField(0x80B3A5, 2, 10, 24), 11u);
    EXPECT_EQ(ExtractBitField(0x80B3A5, 12, 6, 24), 14u);
    EXPECT_EQ(ExtractBitField(0x80B3A5, 18, 6, 24), 37u);
    EXPECT_EQ(ExtractBitField(0x00B3A5, 2, 10, 24), 11u);  // the sign bit reaches no field
    const std::uint64_t dt = 0x99B00EA2CCull;
    // The 17 bits hold year * 13 + month: 26304 is 2023 * 13 + 5, May 2023. The fields after it
    // are day 7 and the time 10:11:12.
    EXPECT_EQ(ExtractBitField(dt, 1, 17, 40), 26304u);
    EXPECT_EQ(ExtractBitField(dt, 18, 5, 40), 7u);
    EXPECT_EQ(ExtractBitField(dt, 23, 5, 40), 10u);
    EXPECT_EQ(ExtractBitField(dt, 28, 6, 40), 11u);
    EXPECT_EQ(ExtractBitField(dt, 34, 6, 40), 12u);
    // A field of no bits is 0 even when it begins in the middle of set bits.
    EXPECT_EQ(ExtractBitField(0xFFFFFF, 3, 0, 24), 0u);
    EXPECT_EQ(ExtractBitField(0x123456, 0, 24, 24), 0x123456u);
    // Arguments outside the field never shift by 64 or more.
    EXPECT_EQ(ExtractBitField(~0ull, 0, 8, 100), 0xFFu);
}

TEST(BinlogTime, EventTimesInLocalTimeTimestampsInUtc) {
    // The suites run with TZ=UTC (binlog_test_util.cpp).
    EXPECT_EQ(BinlogTimeToText(0), "1970-01-01 00:00:00");
    // The largest 32-bit time. Read as a signed number it would be a moment before 1970.
    EXPECT_EQ(BinlogTimeToText(4294967295u), "2106-02-07 06:28:15");
    EXPECT_EQ(UtcTimeText(951782400), "2000-02-29 00:00:00");
    // From here on the two functions must differ: local time moves by five and a half hours and
    // UTC stays. tzset is needed for the library to take up the new zone.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    EXPECT_EQ(BinlogTimeToText(0), "1970-01-01 05:30:00");
    EXPECT_EQ(UtcTimeText(0), "1970-01-01 00:00:00");
    // The zone belongs to the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECTs, which do not leave the test early and so cannot skip this.
    setenv("TZ", "UTC", 1);
    tzset();
}

}  // namespace

namespace {

TEST(BinlogChecksum, FoldedAndTableFormsAgreeOnEveryLength) {
    std::vector<std::uint8_t> bytes(4096 + 37);
    std::uint32_t seed = 12345;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The upper half
    // of the state is used because the low bits of such a generator repeat quickly.
    for (auto& b : bytes) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    // Short inputs fold their last bytes with a block that reaches back into
    // those before them: every start within a block, every length.
    for (std::size_t start : {0u, 1u, 7u, 15u}) {
        // Every length up to 300 is tried, where the handling of short inputs and tails changes;
        // beyond that steps of 61 keep the run short and still vary the tail.
        for (std::size_t n = 0; start + n <= bytes.size(); n += (n < 300 ? 1 : 61)) {
            SCOPED_TRACE(testing::Message() << "start " << start << ", length " << n);
            const std::span<const std::uint8_t> part(bytes.data() + start, n);
            ASSERT_EQ(Crc32(part), Crc32Reference(part));
            // Continuing over two pieces gives the checksum of the whole.
            ASSERT_EQ(Crc32(part.subspan(n / 3), Crc32(part.first(n / 3))), Crc32(part));
        }
    }
    const std::string check = "123456789";
    // This is the well-known check value of CRC-32. It ties the result to the standard, which two
    // forms that share a mistake would not do by agreeing with each other.
    EXPECT_EQ(Crc32(std::span<const std::uint8_t>(
                  reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
              0xCBF43926u);
}

}  // namespace

namespace {

TEST(BinlogTime, TheScansTimeTextsEqualTheLibrarysOnes) {
    // One object serves all the times, so what it keeps from one text must not spoil the next. The
    // times include the last second of a day, neighbours one second and one hour apart, and both
    // ends of the 32-bit range.
    EventTimeTexts texts;
    for (std::uint32_t t :
         {0u, 59u, 86399u, 951782400u, 1700000000u, 1700000001u, 1700003600u, 4294967295u}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(texts.Text(t), BinlogTimeToText(t));
    }
    setenv("TZ", "America/New_York", 1);
    tzset();
    // A new object for the new zone, since the first one has been used under UTC.
    EventTimeTexts local;
    // Across the change to summer time on 2023-03-12 at 07:00 UTC.
    for (std::uint32_t t = 1678597200u; t < 1678608000u; t += 450) {
        SCOPED_TRACE(t);
        EXPECT_EQ(local.Text(t), BinlogTimeToText(t));
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

}  // namespace

namespace {

TEST(BinlogTime, TheScansTimeTextsStayRightWhenTheLogGoesBackAndForth) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    EventTimeTexts texts;
    const std::uint32_t winter = 1678597200u;  // 2023-03-12 00:00 local, before summer time
    // Other days, the other side of the change, and quarter hours that share a
    // slot of the scan's offset cache (16 quarter hours apart).
    const std::uint32_t times[] = {winter,
                                   winter + 3 * 86400,
                                   winter + 16 * 900,
                                   winter - 86400,
                                   winter + 1,
                                   winter + 32 * 900 + 59,
                                   winter,
                                   winter + 3 * 86400 + 3599};
    // The second round meets the cache as the first one left it, so the early times are looked up
    // again after later ones have taken their slots.
    for (int round = 0; round < 2; ++round) {
        for (std::uint32_t t : times) {
            SCOPED_TRACE(t);
            EXPECT_EQ(texts.Text(t), BinlogTimeToText(t));
        }
    }
    // Put back for the tests that run after this one in the same process.
    setenv("TZ", "UTC", 1);
    tzset();
}

}  // namespace
