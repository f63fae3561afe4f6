// The .frm readers against genuine MySQL files: the definitions in Debian's
// mariadb-test-data package, checked against the CREATE TABLE statements that
// the test suites' .result files show for them, and the further genuine files
// of the shared fixtures, which must read cleanly. Every file is also cut short
// and sprinkled with random bytes: the readers must end cleanly with a line in
// the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "create_table_text.h"
#include "platform/text.h"
#include "schema/frm_reading.h"
#include "schema/schema_api.h"
#include "schema_test_env.h"
#include "support/redo_fixtures.h"

namespace {

// Checks the .frm readers by running ReadFrmTable on real table files and comparing the FrmTable
// it returns with something known independently. Where a CREATE TABLE statement exists,
// ParseCreateTable turns it into an SqlTable and Differences lists the mismatches as text, calling
// CheckDefault for each column. A second check needs no statement: after a reading, the engine's
// m_frmPosition must stand exactly one default record past DefaultRecordStart, which a single
// wrong column width would upset. That position is left in the engine by the reading, so each file
// gets its own SchemaTestEngine and is checked before another is read. The last test damages the
// same files by cutting and overwriting them, and looks at the log and at the size of the result.
struct RealFrmCase {
    const char* file;    // under mysql-test/std_data
    const char* result;  // .result file under mysql-test
    const char* table;   // the table's name in that file
    const char* marker;  // text before the statement ("" for the first)
    const char* note;    // what wrote the file
    // Type names the reader gives where the statement shows the server's
    // later reading: "column=type,...".
    const char* typeOverrides = "";
};

// Where each genuine file's CREATE TABLE stands.
const RealFrmCase kRealFrmCases[] = {
    {"mysql56time.frm", "main/type_temporal_mysql56.result", "mysql56time", "",
     "MySQL 5.6.11, TIME(0..6)"},
    {"mysql56datetime.frm", "main/type_temporal_mysql56.result", "mysql56datetime", "",
     "MySQL 5.6.11, DATETIME(0..6)"},
    {"mysql56timestamp.frm", "main/type_temporal_mysql56.result", "mysql56timestamp", "",
     "MySQL 5.6.11, TIMESTAMP(0..6)"},
    {"mysql57_virtual.frm", "main/mysql57_virtual.result", "mysql57_virtual", "",
     "MySQL 5.7.12, generated columns"},
    {"mysql57user.frm", "main/mysql_upgrade.result", "user", "MDEV-23201",
     "MySQL 5.7.31, mysql.user"},
    // No .MYI comes with this file, and without one an old-layout column of
    // pack type 0 is "char".
    {"vchar.frm", "main/type_varchar.result", "vchar", "", "MySQL 4.1, old VARCHAR", "v=char"},
    {"bug19371.frm", "main/varbinary.result", "t1", "", "MySQL 4.1, VARBINARY"},
    // CHAR BINARY of 3.23, which the server now shows as a char with a binary collation.
    {"host_old.frm", "main/ctype_utf8_def_upgrade.result", "t1", "",
     "MySQL 3.23, 11-byte field records", "Host=binary,Db=binary"},
    {"bug48265.frm", "main/merge.result", "m1", "", "MySQL 5.0.91, MERGE table"},
    {"cluster_7022_table.frm", "main/tablespace.result", "t1",
     "CREATE TABLE `t1` (\n  `a` int(11) NOT NULL", "MySQL 5.1.51 Cluster"},
    {"mysql5613mysql/columns_priv.frm", "main/mysql5613mysql.result", "columns_priv", "",
     "MySQL 5.6.13"},
    {"mysql5613mysql/db.frm", "main/mysql5613mysql.result", "db", "", "MySQL 5.6.13"},
    {"mysql5613mysql/event.frm", "main/mysql5613mysql.result", "event", "", "MySQL 5.6.13"},
    {"mysql5613mysql/func.frm", "main/mysql5613mysql.result", "func", "", "MySQL 5.6.13"},
    {"mysql5613mysql/plugin.frm", "main/mysql5613mysql.result", "plugin", "", "MySQL 5.6.13"},
    {"mysql5613mysql/proc.frm", "main/mysql5613mysql.result", "proc", "", "MySQL 5.6.13"},
    {"mysql5613mysql/procs_priv.frm", "main/mysql5613mysql.result", "procs_priv", "",
     "MySQL 5.6.13"},
    {"mysql5613mysql/proxies_priv.frm", "main/mysql5613mysql.result", "proxies_priv", "",
     "MySQL 5.6.13"},
    {"mysql5613mysql/servers.frm", "main/mysql5613mysql.result", "servers", "", "MySQL 5.6.13"},
    {"mysql5613mysql/tables_priv.frm", "main/mysql5613mysql.result", "tables_priv", "",
     "MySQL 5.6.13"},
    {"mysql5613mysql/time_zone.frm", "main/mysql5613mysql.result", "time_zone", "", "MySQL 5.6.13"},
    {"mysql5613mysql/time_zone_leap_second.frm", "main/mysql5613mysql.result",
     "time_zone_leap_second", "", "MySQL 5.6.13"},
    {"mysql5613mysql/time_zone_name.frm", "main/mysql5613mysql.result", "time_zone_name", "",
     "MySQL 5.6.13"},
    {"mysql5613mysql/time_zone_transition.frm", "main/mysql5613mysql.result",
     "time_zone_transition", "", "MySQL 5.6.13"},
    {"mysql5613mysql/time_zone_transition_type.frm", "main/mysql5613mysql.result",
     "time_zone_transition_type", "", "MySQL 5.6.13"},
    {"mysql5613mysql/user.frm", "main/mysql5613mysql.result", "user", "", "MySQL 5.6.13"},
    // MySQL 5.7 JSON columns, which the server here shows as longtext once it
    // has converted them.
    {"mysql_json/tempty.frm", "main/mysql_upgrade_mysql_json_datatype.result", "tempty", "",
     "MySQL 5.7, JSON", "t=json"},
    {"mysql_json/mysql_json_test.frm", "main/mysql_upgrade_mysql_json_datatype.result",
     "mysql_json_test", "", "MySQL 5.7, JSON after VARCHAR and LONGTEXT", "actual=json"},
    {"mysql_json/mysql_json_test_big.frm", "main/mysql_upgrade_mysql_json_datatype.result",
     "mysql_json_test_big", "", "MySQL 5.7, JSON after VARCHAR and LONGTEXT", "actual=json"},
};

// For these types the number in brackets is a display width, and Differences expects it unchanged
// as the column's length: int(11) must read as length 11.
bool IsIntegerType(const std::string& t) {
    return t == "tinyint" || t == "smallint" || t == "mediumint" || t == "int" || t == "bigint";
}
// Differences expects a sign text for exactly these types; a column of another type must have an
// empty one.
bool IsNumericType(const std::string& t) {
    return IsIntegerType(t) || t == "float" || t == "double" || t == "decimal";
}
// The substring search takes in the sized variants too, such as tinyblob, mediumtext and longtext.
// Geometry is grouped with them because its expected default follows the same rule.
bool IsBlobType(const std::string& t) {
    return t.find("blob") != std::string::npos || t.find("text") != std::string::npos ||
           t == "geometry";
}
// For these four the number in the statement counts characters, or bytes for the two binary ones,
// so Differences multiplies it by the character set's width before comparing.
bool IsCharType(const std::string& t) {
    return t == "char" || t == "varchar" || t == "binary" || t == "varbinary";
}

std::string Describe(const FrmColumn& c) {
    return platform::Format("%s %s len=%u scale=%u cs=%u code=%u %s %s default='%s' members=%zu",
                            c.name.c_str(), c.typeName.c_str(), c.length, c.scale, c.characterSet,
                            c.typeCode, c.signText.c_str(), c.nullText.c_str(),
                            c.defaultText.c_str(), c.members.size());
}

// What the reader's default text must be for a column the statement shows.
void CheckDefault(const SqlColumn& s, const FrmColumn& r, std::vector<std::string>& out) {
    // A generated column has an expression in place of a default, so there is no value to compare.
    if (s.generated) return;
    std::string expected;
    bool trimChar = false;
    if (IsBlobType(s.type)) {
        // For blobs only nullability decides: a DEFAULT clause in the statement is not looked at.
        expected = s.notNull ? "" : "NULL";
    } else if (s.defaultIsNull || (!s.notNull && !s.hasDefault)) {
        // A nullable column without a DEFAULT clause has NULL as its implicit default, so it is
        // treated like an explicit DEFAULT NULL.
        expected = "NULL";
    } else if (!s.hasDefault) {
        // A NOT NULL column without a default must read as empty text. The exception is a numeric
        // auto-increment column which the reader marks as having a default: its text must then be
        // NULL, so here the expectation depends partly on the reading itself.
        expected = s.autoIncrement && (IsNumericType(s.type)) && r.hasDefault ? "NULL" : "";
    } else if (s.defaultIsFunction) {
        // A function is evaluated at insert time and leaves no constant to compare, so the reader
        // must give empty text.
        expected = "";
    } else if (s.type == "timestamp") {
        // The zero timestamp is matched by its beginning, so a value with fractional digits such
        // as 0000-00-00 00:00:00.000000 counts as well. The reader must show it as empty text;
        // other timestamps are compared as written.
        expected = s.defaultValue.rfind("0000-00-00 00:00:00", 0) == 0 ? "" : s.defaultValue;
    } else {
        expected = s.defaultValue;
        trimChar = s.type == "char" || s.type == "binary";
    }
    std::string actual = r.defaultText;
    // Only the reading is trimmed. A fixed-width value padded with spaces to its column's width
    // then equals the shorter text of the statement: 'N   ' becomes 'N'.
    if (trimChar) actual = platform::TrimRight(actual, " ");
    if (s.type == "timestamp") actual = platform::Replace(actual, "  ", " ");
    // Floating-point defaults are compared as numbers first, because the stored binary value may
    // print with other digits than the statement: 0.1 and 0.1000000015 agree within the tolerance.
    // If the numbers differ, the text comparison below makes the report. Empty and NULL
    // expectations are not numbers and go straight to that text comparison.
    if ((s.type == "float" || s.type == "double") && !expected.empty() && expected != "NULL") {
        if (std::fabs(std::atof(actual.c_str()) - std::atof(expected.c_str())) < 1e-6) return;
    }
    if (actual != expected) {
        out.push_back(s.name + ": default '" + actual + "', the statement says '" + expected + "'");
    }
}

// Every way in which a reading differs from the statement.
std::vector<std::string> Differences(const FrmTable& t, const SqlTable& s,
                                     const std::string& typeOverrides) {
    // Mismatches are collected instead of asserted, so that one run shows as many as possible. The
    // function returns early only where going on would index past the end of what was read.
    std::vector<std::string> out;
    std::map<std::string, std::string> overrides;
    // "Host=binary,Db=binary" gives two entries. A piece that does not split into exactly two
    // parts at the equals sign is passed over, so an empty string means no overrides.
    for (const std::string& pair : platform::Split(typeOverrides, ',')) {
        const auto parts = platform::Split(pair, '=');
        if (parts.size() == 2) overrides[parts[0]] = parts[1];
    }
    // Columns are paired by position below, so with unequal counts the loop could run past the
    // columns read and would compare unrelated ones.
    if (t.columns.size() != s.columns.size()) {
        out.push_back(platform::Format("%zu columns read, the statement has %zu", t.columns.size(),
                                       s.columns.size()));
        return out;
    }
    for (std::size_t i = 0; i < s.columns.size(); ++i) {
        const SqlColumn& sc = s.columns[i];
        const FrmColumn& rc = t.columns[i];
        const std::string where = sc.name + ": ";
        if (rc.name != sc.name) out.push_back(where + "read as " + rc.name);
        // An override changes the expected type name only. Sign, length and default are still
        // worked out from the type in the statement.
        const std::string type = overrides.count(sc.name) ? overrides[sc.name] : sc.type;
        if (rc.typeName != type) out.push_back(where + "type " + rc.typeName + ", not " + type);
        const std::string nullText = sc.notNull ? "NOT NULL" : "NULL";
        if (rc.nullText != nullText) out.push_back(where + rc.nullText + ", not " + nullText);
        // Zerofill is tested first because MySQL makes such a column unsigned as well; the plain
        // unsigned branch would otherwise hide it.
        const std::string sign = !IsNumericType(sc.type) ? ""
                                 : sc.zerofill           ? "unsigned zerofill"
                                 : sc.isUnsigned         ? "unsigned"
                                                         : "signed";
        if (rc.signText != sign)
            out.push_back(where + "sign '" + rc.signText + "', not '" + sign + "'");
        // A value of -1 means that the statement gives nothing to compare, and the checks further
        // down leave that property alone.
        int length = -1, scale = -1;
        if (IsIntegerType(sc.type) && !sc.args.empty()) length = std::atoi(sc.args[0].c_str());
        if (IsCharType(sc.type) && !sc.args.empty()) {
            // Binary types count bytes whatever the table's character set is. Character types use
            // their own character set if the statement names one, and otherwise the table's
            // default.
            const std::string charset = sc.type == "binary" || sc.type == "varbinary" ? "binary"
                                        : sc.charset.empty() ? s.defaultCharset
                                                             : sc.charset;
            length = std::atoi(sc.args[0].c_str()) * MaxBytesPerCharacter(charset);
            // For character set 33 the reader gives the length in characters, not bytes, so the
            // multiplication is undone: with three bytes per character, 60 characters become 180
            // and then 60 again.
            if (rc.characterSet == 33 && length >= 3) length /= 3;
        }
        // decimal(10,2) expects length 10 and scale 2. With a single argument neither is compared.
        if ((sc.type == "decimal" || sc.type == "float" || sc.type == "double") &&
            sc.args.size() == 2) {
            length = std::atoi(sc.args[0].c_str());
            scale = std::atoi(sc.args[1].c_str());
        }
        // A float or double declared without digits must read with scale 0; its length is not
        // compared.
        if ((sc.type == "float" || sc.type == "double") && sc.args.empty()) scale = 0;
        if (sc.type == "enum" || sc.type == "set") {
            // The member lists are compared as whole vectors, so a changed order counts as a
            // difference, as it should: the stored value of an enum or set refers to members by
            // position.
            if (rc.members != sc.args) out.push_back(where + "members differ");
            const std::size_t n = sc.args.size();
            // An enum takes one byte up to 255 members and two from 256 on. A set takes one bit
            // per member, rounded up to whole bytes, and jumps to 8 bytes when more than 4 are
            // needed: 9 members give (9+7)/8 = 2 bytes, 33 give 5 and therefore 8.
            const int size = sc.type == "enum" ? (n < 256 ? 1 : 2)
                             : (n + 7) / 8 > 4 ? 8
                                               : static_cast<int>((n + 7) / 8);
            if (rc.storageSize != size)
                out.push_back(where +
                              platform::Format("storage size %u, not %d", rc.storageSize, size));
        }
        if (length >= 0 && rc.length != length)
            out.push_back(where + platform::Format("length %u, not %d", rc.length, length));
        if (scale >= 0 && rc.scale != scale)
            out.push_back(where + platform::Format("scale %u, not %d", rc.scale, scale));
        if (rc.autoIncrement != (sc.autoIncrement ? 1 : 0))
            out.push_back(where + "auto-increment differs");
        CheckDefault(sc, rc, out);
    }
    // Keys: one entry per key part, in key order.
    std::size_t k = 0;
    for (std::size_t n = 0; n < s.keys.size(); ++n) {
        const SqlKey& key = s.keys[n];
        // One nullable column is enough to keep a unique key from being read as the primary key.
        bool allNotNull = true;
        for (const auto& col : key.columns) {
            for (const auto& sc : s.columns) {
                if (sc.name == col && !sc.notNull) allNotNull = false;
            }
        }
        // The reader calls a unique key primary when it is the table's first key and has no
        // nullable column. A unique key on a NOT NULL column is thus expected as "Primary Key" in
        // first place, but as "Unique Key" in second.
        const std::string kind = key.kind == "PRIMARY" ? "Primary Key"
                                 : key.kind == "UNIQUE"
                                     ? (n == 0 && allNotNull ? "Primary Key" : "Unique Key")
                                 : key.kind == "FULLTEXT" ? "FULLTEXT Key"
                                                          : "Key";
        for (const auto& col : key.columns) {
            // k runs on through the parts of all keys, so once the parts read are used up nothing
            // later can be matched and a single report suffices.
            if (k >= t.keys.size()) {
                out.push_back("key " + std::to_string(n + 1) + ": part " + col + " not read");
                return out;
            }
            const KeysInformation& part = t.keys[k++];
            // fieldNumber counts columns from 1. Position therefore stays 0 when the key names a
            // column that the statement does not list.
            std::size_t position = 0;
            for (std::size_t i = 0; i < s.columns.size(); ++i) {
                if (s.columns[i].name == col) position = i + 1;
            }
            if (part.fieldNumber != position || part.kind != kind ||
                part.partCount != key.columns.size()) {
                out.push_back(platform::Format("key %zu part %s: read column %u of %u parts as %s",
                                               n + 1, col.c_str(), part.fieldNumber, part.partCount,
                                               part.kind.c_str()));
            }
        }
    }
    // Parts left over here were read from the file but belong to no key of the statement.
    if (k != t.keys.size())
        out.push_back(
            platform::Format("%zu key parts read, the statement has %zu", t.keys.size(), k));
    return out;
}

// The default record follows the 4096-byte header and the key information, whose length is stored
// low byte first: two bytes at offset 14 when byte 2 is 7 or less, otherwise four bytes at offset
// 47. Stored bytes 00 10 00 00 mean 4096, so the record starts at 8192. The last byte is widened
// before its shift, since shifting it by 24 as an int could reach the sign bit. The buffer must
// hold at least 51 bytes.
std::uint64_t DefaultRecordStart(const std::vector<std::uint8_t>& b) {
    const bool eleven = b[2] <= 7;
    const std::uint64_t keyInfo =
        eleven ? (b[14] | (b[15] << 8))
               : (b[47] | (b[48] << 8) | (b[49] << 16) | (std::uint64_t(b[50]) << 24));
    return 4096 + keyInfo;
}

class RealFrmFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = MysqlTestDataFolder();
        // A skip raised in SetUp also keeps the test body from running, so the tests can rely on
        // root_ being set.
        if (root_.empty())
            GTEST_SKIP() << "mariadb-test-data is not installed (/usr/share/mysql/mysql-test)";
    }
    std::filesystem::path root_;
};

TEST_F(RealFrmFiles, DefinitionsAgreeWithTheCreateTableStatements) {
    for (const RealFrmCase& c : kRealFrmCases) {
        SCOPED_TRACE(std::string(c.file) + " (" + c.note + ")");
        const std::filesystem::path source = root_ / "std_data" / c.file;
        std::string resultText;
        ASSERT_TRUE(platform::ReadWholeFile(root_ / c.result, resultText)) << c.result;
        const auto statement = FindCreateTable(resultText, c.table, c.marker);
        ASSERT_TRUE(statement.has_value())
            << "no CREATE TABLE of " << c.table << " in " << c.result;
        const auto sql = ParseCreateTable(*statement);
        ASSERT_TRUE(sql.has_value()) << *statement;

        TempFolder folder;
        SchemaTestEngine env(folder.Path());
        const auto path = PlaceFrm(folder.Path(), "olddb", c.table, source);
        std::filesystem::path index = source;
        index.replace_extension(".MYI");
        // The index file is copied under the table's name, not its original one, so that it stands
        // beside the placed .frm. Its presence can change how old-layout columns are typed.
        if (std::filesystem::exists(index)) {
            WriteBytes(folder.Path() / "olddb" / (std::string(c.table) + ".MYI"), ReadBytes(index));
        }
        const FrmTable table = ReadFrmTable(*env.engine, path, FrmReadOptions{true, true});
        ASSERT_EQ(table.outcome, FrmOutcome::Read);
        // The streamed message is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(table.damage.empty()) << table.damage.front();
        const auto differences = Differences(table, *sql, c.typeOverrides);
        for (const auto& d : differences) ADD_FAILURE() << d;
        // Setting the environment variable prints the columns and the statement even where they
        // agree.
        if (!differences.empty() || std::getenv("QUANDREL_DUMP_FRM")) {
            for (const auto& col : table.columns) std::cout << "  " << Describe(col) << "\n";
            std::cout << *statement << "\n";
        }
        // The decoder consumed exactly the default record's length, which the
        // header keeps at offset 16: every column's width was right.
        const auto bytes = ReadBytes(source);
        // The length is stored low byte first: bytes 2C 01 mean 300.
        const std::uint64_t recordLength = bytes[16] | (bytes[17] << 8);
        EXPECT_EQ(env.engine->schema.m_frmPosition - DefaultRecordStart(bytes), recordLength);
    }
}

// MySQL 5.0.67 tables (schema biz) whose CREATE TABLE stands in the binary
// logs of the same server and was not altered afterwards.
const char* const kFixtureTablesWithStatements[] = {
    "authorities", "config", "notices", "roles", "users", "user_extends", "ssc_a",
};

std::vector<std::filesystem::path> FixtureFrmFiles(const std::filesystem::path& fixtures) {
    std::vector<std::filesystem::path> files;
    for (const char* set : {"frm/mysql-5.0.67-win", "frm/mysql-5.5.20-system-tables",
                            "frm/mysql-5.5.24-win-myisam"}) {
        // With an error code, opening a folder that does not exist gives an empty range instead of
        // an exception, so an absent set simply adds no files.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(fixtures / set, ec)) {
            if (entry.path().extension() == ".frm") files.push_back(entry.path());
        }
    }
    // Directory order is unspecified. The damage test draws from one random sequence across its
    // files, so it repeats exactly only if their order is fixed.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FixtureFrmFiles, ReadCleanlyWithEveryWidthRight) {
    const auto fixtures = FixturesFolder();
    if (fixtures.empty()) GTEST_SKIP() << "the shared fixtures folder is absent";
    const auto files = FixtureFrmFiles(fixtures);
    // Absent sets are passed over silently when the files are gathered; this floor keeps the test
    // from succeeding on a nearly empty list.
    ASSERT_GE(files.size(), 50u);
    for (const auto& source : files) {
        SCOPED_TRACE(source.string());
        TempFolder folder;
        SchemaTestEngine env(folder.Path());
        const auto path = PlaceFrm(folder.Path(), "shop", "t", source);
        const FrmTable table = ReadFrmTable(*env.engine, path, FrmReadOptions{true, true});
        ASSERT_EQ(table.outcome, FrmOutcome::Read);
        EXPECT_TRUE(table.damage.empty()) << table.damage.front();
        EXPECT_EQ(table.columns.size(), table.fieldCount);
        for (const auto& c : table.columns) EXPECT_FALSE(c.typeName.empty()) << Describe(c);
        const auto bytes = ReadBytes(source);
        const std::uint64_t recordLength = bytes[16] | (bytes[17] << 8);
        EXPECT_EQ(env.engine->schema.m_frmPosition - DefaultRecordStart(bytes), recordLength);
        EXPECT_TRUE(env.LogLines().empty());
    }
}

TEST(FixtureFrmFiles, AgreeWithTheirStatementsInTheBinaryLogs) {
    const auto fixtures = FixturesFolder();
    if (fixtures.empty()) GTEST_SKIP() << "the shared fixtures folder is absent";
    std::string logs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(
             fixtures / "binlog/mysql-5.0.67-community-win-statement", ec)) {
        // The decoded logs are joined into one text, so a table's statement is found whichever log
        // holds it.
        if (entry.path().string().ends_with(".decoded.txt")) {
            const auto b = ReadBytes(entry.path());
            logs.append(b.begin(), b.end());
        }
    }
    for (const char* name : kFixtureTablesWithStatements) {
        SCOPED_TRACE(name);
        const auto statement = FindCreateTable(logs, name);
        ASSERT_TRUE(statement.has_value());
        const auto sql = ParseCreateTable(*statement);
        ASSERT_TRUE(sql.has_value()) << *statement;
        TempFolder folder;
        SchemaTestEngine env(folder.Path());
        const auto path =
            PlaceFrm(folder.Path(), "biz", name,
                     fixtures / "frm/mysql-5.0.67-win" / (std::string(name) + ".frm"));
        const FrmTable table = ReadFrmTable(*env.engine, path, FrmReadOptions{true, true});
        for (const auto& d : Differences(table, *sql, "")) ADD_FAILURE() << d;
    }
}

// Every table definition of the genuine MySQL 5.5, 5.6 and 5.7 data folders
// of the redo fixtures (system schemas included): read without damage, every
// column typed, and the default record consumed to exactly its length.
TEST(FixtureFrmFiles, EveryTableOfTheGenuineDataFolders) {
    const auto archives = RedoFixtures::Archives();
    if (archives.empty()) GTEST_SKIP() << "the redo fixtures are absent";
    std::size_t tables = 0;
    for (const auto& archive : archives) {
        const auto data = RedoFixtures::DataFolder(archive);
        ASSERT_FALSE(data.empty()) << RedoFixtures::Problem();
        for (const auto& db : std::filesystem::directory_iterator(data)) {
            // Each database is a subfolder of the data folder; plain files at the top level hold
            // no table definitions.
            if (!db.is_directory()) continue;
            for (const auto& f : std::filesystem::directory_iterator(db.path())) {
                if (f.path().extension() != ".frm") continue;
                const auto bytes = ReadBytes(f.path());
                if (bytes.size() < 8192) continue;  // MariaDB-style files and small views
                // A view's .frm is a text that begins with TYPE=VIEW, so the four bytes from
                // offset 5 spell VIEW. The size check above must come first, as it guarantees that
                // these bytes exist.
                if (std::string(bytes.begin() + 5, bytes.begin() + 9) == "VIEW") continue;
                SCOPED_TRACE(f.path().string());
                // The engine is pointed at the data folder itself and the file is read in place,
                // not copied to a temporary folder as in the other tests.
                SchemaTestEngine env(data);
                const FrmTable t = ReadFrmTable(*env.engine, f.path(), FrmReadOptions{true, true});
                ASSERT_EQ(t.outcome, FrmOutcome::Read);
                EXPECT_TRUE(t.damage.empty()) << t.damage.front();
                EXPECT_EQ(t.columns.size(), t.fieldCount);
                for (const auto& c : t.columns) EXPECT_FALSE(c.typeName.empty()) << Describe(c);
                const std::uint64_t recordLength = bytes[16] | (bytes[17] << 8);
                EXPECT_EQ(env.engine->schema.m_frmPosition - DefaultRecordStart(bytes),
                          recordLength);
                ++tables;
            }
        }
    }
    // The loops skip whatever does not look like a table, so without this floor a filter that
    // rejected too much would go unnoticed.
    EXPECT_GT(tables, 200u);
}

// Every genuine file, cut short at many places and with random bytes written
// into it, read by all three readers: each reading ends, reads nothing outside
// the file, and a file that lost its end says so in the log.
TEST(DamagedFrmFiles, EndCleanlyWithALogLine) {
    std::vector<std::filesystem::path> sources;
    if (const auto root = MysqlTestDataFolder(); !root.empty()) {
        for (const RealFrmCase& c : kRealFrmCases) sources.push_back(root / "std_data" / c.file);
    }
    if (const auto fixtures = FixturesFolder(); !fixtures.empty()) {
        for (const auto& f : FixtureFrmFiles(fixtures)) sources.push_back(f);
    }
    if (sources.empty())
        GTEST_SKIP() << "neither mariadb-test-data nor the shared fixtures are present";
    // The fixed seed makes the damage the same on each run with the same files, so a failure can
    // be repeated.
    std::mt19937 random(20240611);
    TempFolder folder;
    // The folder and file name must match the database "shop" and table "t" that the two
    // definition readers are given at the end.
    const auto target = folder.Path() / "shop" / "t.frm";
    for (const auto& source : sources) {
        SCOPED_TRACE(source.string());
        const auto good = ReadBytes(source);
        // The undamaged file is read first to learn where its definition ends. Only a cut before
        // that point has to leave a line in the log.
        std::uint64_t needed = 0;
        {
            WriteBytes(target, good);
            SchemaTestEngine env(folder.Path());
            needed = ReadFrmTable(*env.engine, target, FrmReadOptions{true, true}).definitionEnd;
        }
        // The fixed cuts cover an empty file, a piece of the header, both sides of the 4096 and
        // 8192 boundaries, and the loss of the last byte alone.
        std::vector<std::size_t> cuts = {0, 1, 100, 4096, 4100, 8191, 8192, good.size() - 1};
        // A step of 53 bytes gives 8192, 8245, 8298 and so on, so the cuts fall at varying places
        // within the records while the number of readings stays bearable.
        for (std::size_t cut = 8192; cut < good.size(); cut += 53) cuts.push_back(cut);
        for (const std::size_t cut : cuts) {
            // A cut at or past the file's size would remove nothing, and a larger one would take
            // the iterator beyond the end.
            if (cut >= good.size()) continue;
            WriteBytes(target, std::vector<std::uint8_t>(good.begin(), good.begin() + cut));
            SchemaTestEngine env(folder.Path());
            const FrmTable table = ReadFrmTable(*env.engine, target, FrmReadOptions{true, true});
            // The log is examined only after this call, so a line from either the reading or its
            // report satisfies the check.
            ReportFrmReading(*env.engine, table);
            // MySQL 5.7 keeps generated-column expressions after the comments;
            // they are not read, so losing them goes unnoticed.
            if (cut < needed) {
                EXPECT_FALSE(env.LogLines().empty()) << "cut at " << cut;
            }
            EXPECT_LE(table.columns.size(), table.fieldCount);
        }
        for (int round = 0; round < 25; ++round) {
            auto bad = good;
            // Each round overwrites between 1 and 64 places, starting from a fresh copy of the
            // good bytes, so damage does not pile up from round to round.
            const int changes = 1 + static_cast<int>(random() % 64);
            for (int k = 0; k < changes; ++k) {
                // Most damage lands in the parts that are read: header, keys, form, records.
                const std::size_t at =
                    random() % 2 ? random() % bad.size()
                                 : std::min(bad.size() - 1, 4096 + random() % (bad.size() - 4096));
                // The new byte may equal the old one, and the place may be one that is not read.
                // That is why these rounds, unlike the cuts, do not demand a log line.
                bad[at] = static_cast<std::uint8_t>(random());
            }
            WriteBytes(target, bad);
            SchemaTestEngine env(folder.Path());
            const FrmTable table = ReadFrmTable(*env.engine, target, FrmReadOptions{true, true});
            ReportFrmReading(*env.engine, table);
            // After random damage the columns are bounded by the names actually read, not by
            // fieldCount as in the cuts above.
            EXPECT_LE(table.columns.size(), table.names.size());
            // The other two readers open the same file by database and table name, and must return
            // something non-empty even when the definition is damaged.
            EXPECT_FALSE(ReadFrmDefinition(*env.engine, "shop", "t").empty());
            EXPECT_FALSE(ReadBinlogFrmDefinition(*env.engine, "shop", "t").empty());
        }
    }
}

}  // namespace
