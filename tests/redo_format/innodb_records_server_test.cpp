// Real InnoDB records against the server's own reading of them. The private
// MariaDB test server (whose COMPACT and DYNAMIC records and MySQL 5.6
// temporal format store these types as MySQL 5.6 and 5.7 do) holds a table of
// every column type with edge values; the test reads each record's bytes from
// the table's .ibd page, lays the record's fields out as a logged insert
// carries them, across block ends, and formats them with FormatColumnValue:
// every text equals the server's SELECT (TIMESTAMP in UTC), every string
// value's bytes equal the stored bytes, and a value kept off the page shows as
// the large-data text.
#include <gtest/gtest.h>

#include "compact_page.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "platform/odbc.h"
#include "redo/innodb_values.h"
#include "redo/redo_value_format.h"
#include "schema/table_info.h"
#include "support/redo_fixtures.h"
#include "support/redo_writer.h"

namespace {

using platform::OdbcConnection;
using platform::OdbcRow;

constexpr const char* kDatabase = "quandrel_redo_values";
constexpr std::size_t kPageSize = kInnodbPageSize;

// Each value picks two things at once: the expression used to select the column from the server,
// and the way the formatted text is brought into the same shape before comparing. The two switches
// below must agree for a new value.
enum class Compare { kText, kNumber, kUnquoted, kTimestamp, kBit, kYear, kHex, kHexCharPadded };

struct TestColumn {
    const char* name;
    const char* sqlType;
    Compare compare;
};

// The order is binding. The SELECT puts id first and these columns after it, so result column k
// belongs to kColumns[k - 1], and each row of kRows gives id and then one value per entry. A new
// type also needs a code in kCodes.
const TestColumn kColumns[] = {
    {"ti", "TINYINT", Compare::kText},
    {"tu", "TINYINT UNSIGNED", Compare::kText},
    {"si", "SMALLINT", Compare::kText},
    {"mi", "MEDIUMINT", Compare::kText},
    {"i", "INT", Compare::kText},
    {"bi", "BIGINT", Compare::kText},
    {"bu", "BIGINT UNSIGNED", Compare::kText},
    {"yr", "YEAR", Compare::kYear},
    {"f", "FLOAT", Compare::kNumber},
    {"d", "DOUBLE", Compare::kNumber},
    {"dt", "DATE", Compare::kUnquoted},
    {"ts", "TIMESTAMP NULL", Compare::kTimestamp},
    {"ts3", "TIMESTAMP(3) NULL", Compare::kTimestamp},
    {"dtm", "DATETIME", Compare::kUnquoted},
    {"dtm6", "DATETIME(6)", Compare::kUnquoted},
    {"tm", "TIME", Compare::kUnquoted},
    {"tm2", "TIME(2)", Compare::kUnquoted},
    {"tm5", "TIME(5)", Compare::kUnquoted},
    {"dc", "DECIMAL(5,2)", Compare::kText},
    {"dc2", "DECIMAL(20,10)", Compare::kText},
    {"dc3", "DECIMAL(12,0)", Compare::kText},
    {"b1", "BIT(1)", Compare::kBit},
    {"b10", "BIT(10)", Compare::kBit},
    {"b64", "BIT(64)", Compare::kBit},
    {"e", "ENUM('small','it''s','large')", Compare::kText},
    {"s", "SET('a','b','c','d')", Compare::kText},
    {"vc", "VARCHAR(20) CHARACTER SET latin1", Compare::kHex},
    {"vu", "VARCHAR(100) CHARACTER SET utf8mb3", Compare::kHex},
    {"vm", "VARCHAR(10) CHARACTER SET utf8mb4", Compare::kHex},
    {"cu", "CHAR(10) CHARACTER SET utf8mb3", Compare::kHexCharPadded},
    {"cl", "CHAR(5) CHARACTER SET latin1", Compare::kHexCharPadded},
    {"bn", "BINARY(4)", Compare::kHex},
    {"vb", "VARBINARY(300)", Compare::kHex},
    {"tx", "TEXT CHARACTER SET utf8mb4", Compare::kHex},
    {"bl", "BLOB", Compare::kHex},
};

// Each row gives every column in kColumns order.
const char* const kRows[] = {
    "1, -128, 0, -32768, -8388608, -2147483648, -9223372036854775808, 0, 1901, -1.5, -2.25, "
    "'1000-01-01', '1970-01-01 00:00:01', '1970-01-01 00:00:01.001', '1000-01-01 00:00:00', "
    "'1000-01-01 00:00:00.000001', '-838:59:59', '-00:00:00.50', '-12:34:56.78901', -999.99, "
    "-1234567890.0123456789, -999999999999, 0, 0, 0, 'small', '', '', '', '', '', '', x'00', x'', "
    "'', ''",
    "2, 127, 255, 32767, 8388607, 2147483647, 9223372036854775807, 18446744073709551615, 2155, "
    "3.25e38, 1.7976931348623157e308, '9999-12-31', '2038-01-19 03:14:07', "
    "'2038-01-19 03:14:07.999', '9999-12-31 23:59:59', '9999-12-31 23:59:59.999999', "
    "'838:59:59', '838:59:59.99', '838:59:59.99999', 999.99, 9999999999.9999999999, "
    "999999999999, 1, b'1111111111', x'FFFFFFFFFFFFFFFF', 'it''s', 'a,b,c,d', "
    "'it''s \\\\ \"q\"', REPEAT(_utf8mb3 x'D0B6', 100), _utf8mb4 x'F09F9880C3A9', "
    "REPEAT(_utf8mb3 x'D0B6', 10), 'abcde', x'DEADBEEF', REPEAT(x'00FF', 100), "
    "CONCAT('a', CHAR(0), 'b ', REPEAT(_utf8mb4 x'C3A9', 150)), x'000102'",
    "3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '0000-00-00', '0000-00-00 00:00:00', "
    "'0000-00-00 00:00:00.000', '0000-00-00 00:00:00', '0000-00-00 00:00:00.000000', "
    "'00:00:00', '00:00:00.00', '00:00:00.00000', 0, 0, 0, 0, 0, 0, 0, 0, 'c', 'x', 'y', 'z', "
    "'ab', x'0102', x'03', 'w', x''",
    "4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    "NULL, NULL, NULL, NULL, NULL",
    // A BLOB too large for the page: DYNAMIC keeps a 20-byte reference in the
    // record, COMPACT a 768-byte prefix and the reference.
    "5, 1, 1, 1, 1, 1, 1, 1, 1999, 0.5, 0.7, '2024-03-05', '2023-11-14 22:13:20', "
    "'2023-11-14 22:13:20.123', '2023-01-15 12:30:45', '2023-01-15 12:30:45.123456', "
    "'12:34:56', '-01:00:00.01', '00:00:00.00001', 1.5, 0.0000000001, 1, 1, 1, 1, 'large', "
    "'b,d', 'x', 'y', 'z', 'c', 'e', x'61620000', x'00', 'short', REPEAT('x', 12000)",
};

// A variable that is set but empty counts as unset, so the test is skipped rather than run with a
// blank setting.
std::optional<std::string> Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::optional<std::string>(v) : std::nullopt;
}

// Drops HexText's first two characters, leaving what SQL's HEX() is compared with; empty input
// gives an empty string.
std::string Hex(const std::string& bytes) {
    const std::string h = innodb::HexText(bytes);
    return h.empty() ? std::string() : h.substr(2);
}

// The parameter is the row format. gtest builds a new fixture for each one, so each run has a
// connection and session settings of its own.
class InnodbRecordsServerTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        const auto host = Env("QUANDREL_TEST_MYSQL_HOST"), port = Env("QUANDREL_TEST_MYSQL_PORT"),
                   user = Env("QUANDREL_TEST_MYSQL_USER"),
                   password = Env("QUANDREL_TEST_MYSQL_PASSWORD"),
                   sysIni = Env("QUANDREL_TEST_ODBCSYSINI"),
                   datadir = Env("QUANDREL_TEST_MYSQL_DATADIR");
        // A missing setting skips the test, while a server that is configured but cannot be
        // reached fails it below.
        if (!host || !port || !user || !password || !sysIni || !datadir) {
            GTEST_SKIP() << "no private MariaDB test server: QUANDREL_TEST_MYSQL_* are unset "
                            "(./test.sh starts one; by hand: scripts/test-server.sh start)";
        }
        setenv("ODBCSYSINI", sysIni->c_str(), 1);
        setenv("ODBCINI", (*sysIni + "/odbc.ini").c_str(), 1);
        datadir_ = *datadir;
        ASSERT_TRUE(connection_.Open(platform::BuildConnectionString(
            "MySQL ODBC 8.0 Unicode Driver", *host,
            static_cast<unsigned>(std::strtoul(port->c_str(), nullptr, 10)), *user, *password,
            "mysql", 16427)))
            << connection_.LastErrorText();
    }

    // A failed ASSERT leaves only this helper, not the test that called it. The row counts checked
    // after the main queries are what stop the test itself when a result is short.
    void Run(const std::string& sql, std::vector<OdbcRow>* rows = nullptr) {
        ASSERT_TRUE(connection_.Execute(sql, rows)) << sql << "\n" << connection_.LastErrorText();
    }

    std::filesystem::path datadir_;
    OdbcConnection connection_;
};

TEST_P(InnodbRecordsServerTest, RecordBytesFormatAsTheServerShowsThem) {
    // The format is part of the name, giving t_COMPACT and t_DYNAMIC, so the two runs never touch
    // each other's tables.
    const std::string table = std::string("t_") + GetParam();
    Run(std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase);
    Run(std::string("USE ") + kDatabase);
    // The empty sql_mode admits the zero dates and the ENUM value 0 of row 3. The UTC offset is
    // needed for storing as well as reading: '1970-01-01 00:00:01' is the lowest TIMESTAMP only in
    // UTC.
    Run("SET SESSION sql_mode = '', time_zone = '+00:00'");
    Run("DROP TABLE IF EXISTS " + table);
    // The key is NOT NULL and has no null bit, while the 35 columns of kColumns are all nullable
    // and take (35 + 7) / 8 = 5 null bytes in each record header.
    std::string create = "CREATE TABLE " + table + " (id INT NOT NULL PRIMARY KEY";
    for (const TestColumn& c : kColumns) create += std::string(", ") + c.name + " " + c.sqlType;
    Run(create + ") ENGINE=InnoDB ROW_FORMAT=" + GetParam() + " DEFAULT CHARSET=latin1");
    for (const char* row : kRows) Run("INSERT INTO " + table + " VALUES (" + row + ")");
    Run("DROP TABLE IF EXISTS " + table + "_copy");
    // The copy has the same column types and row format; the save part at the end fills it from
    // the formatted texts.
    Run("CREATE TABLE " + table + "_copy LIKE " + table);

    std::string select = "SELECT id";
    for (const TestColumn& c : kColumns) {
        const std::string n = c.name;
        // HEX keeps strings out of character set conversion. Adding 0 turns BIT into a decimal
        // number instead of raw bytes, and YEAR into a plain number, so year zero comes back as 0.
        switch (c.compare) {
            case Compare::kHex:
            case Compare::kHexCharPadded:
                select += ", HEX(" + n + ")";
                break;
            case Compare::kBit:
            case Compare::kYear:
                select += ", CAST(" + n + " + 0 AS CHAR)";
                break;
            default:
                select += ", CAST(" + n + " AS CHAR)";
                break;
        }
    }
    std::vector<OdbcRow> expected;
    Run(select + " FROM " + table + " ORDER BY id", &expected);
    ASSERT_EQ(expected.size(), std::size(kRows));

    // The page as the server flushed it.
    Run("FLUSH TABLES " + table + " FOR EXPORT");
    // FOR EXPORT writes the changed pages to the .ibd file and keeps the table locked, so the file
    // is read in full before UNLOCK TABLES lets the server change it again.
    std::ifstream in(datadir_ / kDatabase / (table + ".ibd"), std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    Run("UNLOCK TABLES");
    ASSERT_GE(file.size(), 4 * kPageSize);
    const std::uint8_t* page = file.data() + 3 * kPageSize;  // the clustered index's root
    ASSERT_EQ(CompactLeafProblem(page), "") << "the table fits one leaf page";
    // The chain runs in key order and the SELECT is ordered by id, so origins[row] and
    // expected[row] are the same record.
    const std::vector<std::size_t> origins = CompactRecordOrigins(page);
    ASSERT_EQ(origins.size(), expected.size());

    // The columns as the server describes them. (MariaDB writes .frm files
    // of its own layout, which the MySQL 5 reader does not take; genuine
    // MySQL definitions are read in column_facts_test.)
    std::vector<OdbcRow> described;
    // The positions in this list are used as numbers below: 4 and 5 are lengths in characters and
    // in bytes, 6 and 7 precision and scale, 8 fraction digits, 9 the collation id and 10 the
    // bytes per character. Columns without a character set fall back to 63, the binary collation,
    // and to 1 byte.
    Run("SELECT c.COLUMN_NAME, c.DATA_TYPE, c.COLUMN_TYPE, c.IS_NULLABLE, "
        "COALESCE(c.CHARACTER_MAXIMUM_LENGTH, 0), COALESCE(c.CHARACTER_OCTET_LENGTH, 0), "
        "COALESCE(c.NUMERIC_PRECISION, 0), COALESCE(c.NUMERIC_SCALE, 0), "
        "COALESCE(c.DATETIME_PRECISION, 0), COALESCE(l.ID, 63), COALESCE(x.MAXLEN, 1) "
        "FROM information_schema.COLUMNS c LEFT JOIN information_schema.COLLATIONS l "
        "ON l.COLLATION_NAME = c.COLLATION_NAME LEFT JOIN information_schema.CHARACTER_SETS x "
        "ON x.CHARACTER_SET_NAME = c.CHARACTER_SET_NAME "
        "WHERE c.TABLE_SCHEMA = '" +
            std::string(kDatabase) + "' AND c.TABLE_NAME = '" + table +
            "' ORDER BY c.ORDINAL_POSITION",
        &described);
    // One more than kColumns, for the id column.
    ASSERT_EQ(described.size(), std::size(kColumns) + 1);
    AppState app;
    CLogEngine engine(app);
    TableInfo info;
    engine.m_currentTable = &info;
    std::vector<tempColInfo> columns;
    std::int32_t nullIndex = 0;
    for (const OdbcRow& d : described) {
        // SQL NULL becomes an empty string, which number() then reads as 0.
        auto at = [&](std::size_t i) { return d[i].value_or(""); };
        auto number = [&](std::size_t i) {
            return static_cast<std::uint32_t>(std::strtoul(at(i).c_str(), nullptr, 10));
        };
        tempColInfo c;
        c.name = at(0);
        c.typeName = at(1);
        const std::string columnType = at(2);
        c.nullText = at(3) == "YES" ? "NULL" : "NOT NULL";
        // Only nullable columns are counted, since this is the bit position ReadCompactHeader
        // looks up: id takes none, ti gets 0 and tu gets 1.
        if (c.nullText == "NULL") c.nullIndex = nullIndex++;
        c.signText = columnType.find("unsigned") != std::string::npos ? "unsigned" : "signed";
        c.characterSet = static_cast<std::uint8_t>(number(9));
        c.bytesPerCharacter = static_cast<std::uint8_t>(number(10));
        // The length in bytes decides whether a length entry may have two bytes. VARCHAR(100) in
        // utf8mb3 gives 300, above 255, so it may; VARCHAR(20) in latin1 gives 20, so it always
        // has one.
        c.storedLength = number(5);
        // Limited before the cast, because a larger length would wrap around in 16 bits.
        c.length = static_cast<std::uint16_t>(std::min<std::uint32_t>(number(4), 65535));
        c.fractionDigits = static_cast<std::uint8_t>(number(8));
        // The binary types have codes of their own, 161 to 163, apart from 254, 15 and 252 for the
        // matching text types, so the formatter can tell BINARY from CHAR by the code alone.
        static const std::map<std::string, std::uint8_t> kCodes = {
            {"tinyint", 1},   {"smallint", 2}, {"mediumint", 9},   {"int", 3},    {"bigint", 8},
            {"year", 13},     {"float", 4},    {"double", 5},      {"date", 14},  {"timestamp", 17},
            {"datetime", 18}, {"time", 19},    {"decimal", 246},   {"bit", 16},   {"enum", 247},
            {"set", 248},     {"varchar", 15}, {"varbinary", 162}, {"char", 254}, {"binary", 161},
            {"text", 252},    {"blob", 163}};
        // An unlisted type stops the test here with its name, before at() would throw.
        ASSERT_TRUE(kCodes.count(c.typeName)) << c.typeName;
        c.typeCode = kCodes.at(c.typeName);
        // For decimals the length is the total number of digits: DECIMAL(5,2) gives length 5 and
        // scale 2.
        if (c.typeName == "decimal") {
            c.length = static_cast<std::uint16_t>(number(6));
            c.scale = static_cast<std::uint16_t>(number(7));
        }
        // The server reports the width of a BIT column in bits as its precision, so BIT(10) gives
        // 10.
        if (c.typeName == "bit") c.length = static_cast<std::uint16_t>(number(6));
        if (c.typeName == "year") c.length = 4;
        ColumnInfo& def = info.AddColumnInfo();
        def.name = c.name;
        if (c.typeName == "enum" || c.typeName == "set") {
            // One byte is enough for both columns: an ENUM of up to 255 members and a SET of up to
            // 8 are stored in one byte, and these have 3 and 4.
            c.length = 1;
            // The members between the parentheses, each in quotes.
            std::string members = columnType.substr(columnType.find('(') + 1);
            // Takes off the closing parenthesis, leaving only quoted members and commas.
            members.pop_back();
            std::string member;
            bool quoted = false;
            for (std::size_t i = 0; i < members.size(); ++i) {
                const char ch = members[i];
                // Two quotes in a row inside a member stand for one. For 'it''s' the first of the
                // pair is added and i steps over the second, so the member becomes it's and stays
                // open until the last quote.
                if (ch == '\'' && quoted && i + 1 < members.size() && members[i + 1] == '\'') {
                    member += ch;
                    ++i;
                } else if (ch == '\'') {
                    quoted = !quoted;
                    if (!quoted) {
                        // A member is complete at its closing quote, so an empty member would be
                        // kept too. Commas between members match no branch and are passed over.
                        def.members.push_back(member);
                        member.clear();
                    }
                } else if (quoted) {
                    member += ch;
                }
            }
        }
        // These lists and columns grow together, so index k means the same column in each of them,
        // as the requests made from k below rely on.
        info.columnArray.push_back(&def);
        info.columnNames.push_back(c.name);
        columns.push_back(c);
    }
    for (std::size_t row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row + 1));
        const std::size_t origin = origins[row];
        const CompactHeader header = ReadCompactHeader(page, origin, columns);
        const std::vector<std::uint8_t>& entries = header.entries;
        const std::vector<std::uint8_t>& flags = header.flags;
        // The logged insert's fields: the key, then the columns; the system
        // fields (transaction id and roll pointer) are the decoder's to skip.
        std::vector<std::uint8_t> fields(page + origin, page + origin + 4);
        // The record holds 4 key bytes, 6 of transaction id and 7 of roll pointer, so the other
        // columns begin at 17. The copy ends at the page end or after 4096 bytes, whichever comes
        // first: from origin 16000 it is 16384 - 16000 - 17 = 367 bytes.
        const std::size_t rest = std::min<std::size_t>(kPageSize - origin - 17, 4096);
        fields.insert(fields.end(), page + origin + 17, page + origin + 17 + rest);
        RedoLogWriter w(24);
        // The offset 490 is repeated in both SkipAcrossBlocks calls for this row and has to stay
        // the same in all three.
        ASSERT_TRUE(w.Put(490, std::span<const std::uint8_t>(fields.data(), fields.size())));
        RedoTempFolder folder;
        ASSERT_TRUE(w.Write(folder.Path()));
        ASSERT_TRUE(engine.OpenRedoLog(folder.Path(), "ib_logfile0"));
        engine.SkipAcrossBlocks(490);
        engine.m_columnFlags = flags;

        RedoValueState state;
        state.insertPath.lengthEntries = entries;
        state.insertPath.lengthEntriesRemaining = static_cast<std::int32_t>(entries.size());
        // Gives the formatter its limit, so that reading beyond the copied bytes shows up as
        // kRunsPastRecord, which is checked after each column.
        state.recordBytesLeft = static_cast<std::int64_t>(fields.size());
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const tempColInfo& c = columns[k];
            SCOPED_TRACE(c.name);
            const std::string text = FormatColumnValue(
                engine, state, MakeColumnValueRequest(c, static_cast<std::int32_t>(k)));
            ASSERT_NE(state.lastStatus, RedoValueStatus::kRunsPastRecord);
            ASSERT_NE(state.lastStatus, RedoValueStatus::kUnknownType);
            const std::optional<std::string>& want = expected[row][k];
            // A NULL column has neither bytes nor a length entry in the record, so after the text
            // check there is nothing further to compare.
            if (!want) {
                EXPECT_EQ(text, "NULL");
                continue;
            }
            // Column 0 is id, which kColumns does not contain; hence the shift by one for the
            // rest.
            const Compare how = k == 0 ? Compare::kText : kColumns[k - 1].compare;
            std::string got = text;
            if (got.size() >= 2 && got.front() == '\'' && got.back() == '\'')
                got = got.substr(1, got.size() - 2);
            switch (how) {
                case Compare::kText:
                case Compare::kUnquoted:
                    EXPECT_EQ(got, *want);
                    break;
                case Compare::kYear:
                    // The formatter writes year zero with four digits, while the server's number
                    // is a single 0.
                    EXPECT_EQ(got == "0000" ? "0" : got, *want);
                    break;
                case Compare::kTimestamp: {
                    // The program's layout has two blanks between date and time.
                    const std::size_t blanks = got.find("  ");
                    if (blanks != std::string::npos) got.erase(blanks, 1);
                    EXPECT_EQ(got, *want);
                    break;
                }
                case Compare::kBit:
                    // One-bit values may come as words, which are mapped to the server's 0 and 1;
                    // wider BIT values are compared as numbers in text form.
                    EXPECT_EQ(got == "FALSE" ? "0" : got == "TRUE" ? "1" : got, *want);
                    break;
                case Compare::kNumber: {
                    const double a = std::strtod(got.c_str(), nullptr),
                                 b = std::strtod(want->c_str(), nullptr);
                    // The tolerance is relative because FLOAT holds only about seven digits: 0.5
                    // may differ by 0.0000005. For an expected 0 it is 0, so the value must match
                    // exactly.
                    EXPECT_LE(std::fabs(a - b), std::fabs(b) * 1e-6) << got << " vs " << *want;
                    break;
                }
                case Compare::kHex:
                case Compare::kHexCharPadded: {
                    if (state.lastStatus == RedoValueStatus::kOffPage) {
                        EXPECT_EQ(text, kLargeDataText);
                        // HEX gives two digits per byte, so the limit stands for 8000 bytes; the
                        // 12000-byte BLOB of row 5 has 24000 digits. Leaving the switch here skips
                        // the byte comparison, as the record does not hold the whole value.
                        EXPECT_GT(want->size(), 2 * 8000u)
                            << "only a large value is kept off the page";
                        break;
                    }
                    std::string bytes = state.lastBytes;
                    // CHAR values are padded with blanks in the record; the server drops them.
                    if (how == Compare::kHexCharPadded)
                        while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
                    EXPECT_EQ(Hex(bytes), *want);
                    // Of the columns compared as hex, only the three VARCHAR ones, code 15, get
                    // past these conditions: CHAR and TEXT have codes above 163, and the binary
                    // types are excluded. The unstripped text is used, so added quotes would fail
                    // the check.
                    if (c.characterSet != 63 && c.typeCode != 161 && c.typeCode != 162 &&
                        c.typeCode < 163) {
                        EXPECT_EQ(text, state.lastBytes)
                            << "UTF-8 and ASCII text is shown as stored";
                    }
                    break;
                }
            }
        }
        // All length entries must be used up by the end of the row. In row 4, where everything but
        // id is NULL, there are none to begin with.
        EXPECT_EQ(state.insertPath.lengthEntriesRemaining, 0);

        // The same record saved into the server: the texts make the statement,
        // string values travel as parameters.
        ASSERT_TRUE(engine.OpenRedoLog(folder.Path(), "ib_logfile0"));
        // The first pass has moved the reader and used up its state, so the log is opened again,
        // moved to the same start and read with a new state.
        engine.SkipAcrossBlocks(490);
        // Saving is switched on only for the loop below and off again right after it, so the next
        // row's first pass formats for display.
        app.saveRequested = 1;
        app.saveSettings.saveTarget = 1;
        platform::OdbcCommand command(connection_);
        RedoValueState saving;
        // With a command attached, the formatter can bind a string value as a parameter and return
        // a question mark in its place.
        saving.command = &command;
        saving.insertPath.lengthEntries = entries;
        saving.insertPath.lengthEntriesRemaining = static_cast<std::int32_t>(entries.size());
        std::string insert = "INSERT INTO " + table + "_copy VALUES (";
        std::size_t marks = 0;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const std::string text = FormatColumnValue(
                engine, saving, MakeColumnValueRequest(columns[k], static_cast<std::int32_t>(k)));
            if (text == "?") ++marks;
            insert += (k == 0 ? "" : ", ") + text;
        }
        app.saveRequested = 0;
        // Each placeholder in the statement needs exactly one bound value, so a mismatch is
        // reported here before the server sees the statement.
        EXPECT_EQ(command.ParameterCount(), marks);
        command.SetText(insert + ")");
        EXPECT_TRUE(command.Execute()) << insert << "\n" << connection_.LastErrorText();
    }
    // Every value saved is the value the server holds, byte for byte, but for
    // the value that was never in the record.
    for (const TestColumn& c : kColumns) {
        SCOPED_TRACE(c.name);
        std::vector<OdbcRow> differing;
        // The <=> operator treats two NULLs as equal and a NULL against a value as different. With
        // = both cases would give NULL, and a value lost on the way would not be listed.
        Run("SELECT a.id FROM " + table + " a JOIN " + table + "_copy b USING (id) WHERE NOT (a." +
                c.name + " <=> b." + c.name + ") AND NOT (a.id = 5 AND '" + c.name + "' = 'bl')",
            &differing);
        EXPECT_TRUE(differing.empty()) << differing.size() << " rows differ, the first id "
                                       << differing.front()[0].value_or("NULL");
    }
    std::vector<OdbcRow> copied;
    // The join above sees only ids present in both tables, so a row that was never inserted would
    // go unnoticed without this count.
    Run("SELECT COUNT(*) FROM " + table + "_copy", &copied);
    EXPECT_EQ(copied[0][0].value_or(""), std::to_string(std::size(kRows)));
    // A fatal failure earlier leaves both tables behind; the DROP TABLE IF EXISTS statements at
    // the start clear them on the next run.
    Run("DROP TABLE " + table);
    Run("DROP TABLE " + table + "_copy");
}

// The strings go unchanged into ROW_FORMAT= and into the table names, so each must be a row format
// the server knows. Both formats must also pass the compact page check, which holds as DYNAMIC
// uses the same record header.
INSTANTIATE_TEST_SUITE_P(RowFormats, InnodbRecordsServerTest,
                         ::testing::Values("COMPACT", "DYNAMIC"));

}  // namespace
