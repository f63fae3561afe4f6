// The per-table definition files and the position file: records written and
// read back whole, names that no file system would take as they are, files
// cut short, and the tree announcements the records make.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>

#include "binlog/binlog_events.h"
#include "binlog/binlog_time.h"
#include "binlog/definition_file.h"
#include "binlog_test_util.h"
#include "engine/frame_link.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

using namespace binlog_test;

// The engine of `t`, with the folder of the scan's definition files made.
CLogEngine& WithDefinitionFolder(TestEngine& t) {
    CLogEngine& e = *t.engine;
    e.binlog.m_tmpFolder = t.workFolder / "tmp";
    fs::create_directories(e.binlog.m_tmpFolder);
    return e;
}

// The record AppendRowsRecord is to make of the i-th rows event of a test, of
// `table` in "db", in the engine's current log file.
DefinitionRecord RowsRecord(const CLogEngine& e, const std::string& table, int i,
                            std::uint32_t time) {
    static const char* const kinds[] = {"INSERT", "UPDATE", "DELETE"};
    DefinitionRecord r;
    r.databaseName = "db";
    r.tableName = table;
    r.kind = kinds[i % 3];
    r.timeText = BinlogTimeToText(time);
    r.position = 1000ull + static_cast<std::uint64_t>(i) * 131;
    r.size = 40u + static_cast<std::uint32_t>(i % 50);
    r.logFilePath = e.binlog.m_currentLogPath.native();
    r.logFormat = "ROW";
    r.tableMapPosition = r.position - 60;
    return r;
}

DefinitionRecord SampleRecord(const std::string& db, const std::string& table) {
    DefinitionRecord r;
    r.databaseName = db;
    r.tableName = table;
    DefinitionColumn id;
    id.name = "id";
    id.typeText = "int";
    id.typeCode = 3;
    id.length = 11;
    id.nullText = "NOT NULL";
    id.attributeText = "unsigned";
    id.autoIncrement = 1;
    id.primaryKey = true;
    DefinitionColumn colour;
    colour.name = "färg";
    colour.typeText = "enum";
    colour.typeCode = 247;
    colour.length = 1;
    colour.nullText = "NULL";
    colour.members = {"röd", "grön", "it's"};
    r.columns = {id, colour};
    r.kind = "CREATE";
    r.timeText = "2024-01-02  03:04:05";
    r.position = 0x1'0000'0123ull;  // beyond 4 GiB
    r.size = 77;
    r.logFilePath = "/data/logs/bin.000001";
    r.logFormat = "STATEMENT";
    return r;
}

TEST(BinlogDefinitionFile, RecordsReadBackAsWrittenAndStopAtAnIncompleteOne) {
    TempFolder folder;
    const fs::path path = folder.path / "defs";
    DefinitionRecord a = SampleRecord("Bäckerei", "Brötchen");
    DefinitionRecord b = a;
    b.columns.clear();
    b.kind = "insert";
    b.logFormat = "ROW";
    const std::string bytes = EncodeDefinitionRecord(a) + EncodeDefinitionRecord(b);
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes));
    DefinitionFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    DefinitionRecord r;
    ASSERT_TRUE(reader.Next(r));
    EXPECT_EQ(EncodeDefinitionRecord(r), EncodeDefinitionRecord(a));
    ASSERT_EQ(r.columns.size(), 2u);
    EXPECT_EQ(r.columns[1].members, a.columns[1].members);
    EXPECT_TRUE(r.columns[0].primaryKey);
    EXPECT_EQ(r.position, a.position);
    ASSERT_TRUE(reader.Next(r));
    EXPECT_EQ(r.kind, "insert");
    EXPECT_TRUE(r.columns.empty());
    EXPECT_FALSE(reader.Next(r));

    // Cut anywhere inside the second record: the first stays, nothing more.
    const std::size_t first = EncodeDefinitionRecord(a).size();
    for (std::size_t cut = first; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(platform::WriteWholeFile(path, bytes.substr(0, cut)));
        DefinitionFileReader partial;
        ASSERT_TRUE(partial.Open(path));
        EXPECT_TRUE(partial.Next(r));
        EXPECT_FALSE(partial.Next(r));
    }
    // A damaged marker ends the reading; the records before it stay.
    std::string damaged = bytes;
    damaged[first + 2 + b.databaseName.size() + 2 + b.tableName.size() + 2] = 'X';
    ASSERT_TRUE(platform::WriteWholeFile(path, damaged));
    DefinitionFileReader other;
    ASSERT_TRUE(other.Open(path));
    int records = 0;
    while (other.Next(r)) ++records;
    EXPECT_EQ(records, 1);
    // A column count larger than the bytes left could hold ends the reading
    // at that record, the one before it kept.
    std::string counted = bytes;
    const std::size_t count = first + 2 + b.databaseName.size() + 2 + b.tableName.size();
    counted[count] = '\xFF';
    counted[count + 1] = '\xFF';
    ASSERT_TRUE(platform::WriteWholeFile(path, counted));
    DefinitionFileReader overCounted;
    ASSERT_TRUE(overCounted.Open(path));
    EXPECT_TRUE(overCounted.Next(r));
    EXPECT_FALSE(overCounted.Next(r));
    EXPECT_FALSE(overCounted.Next(r));

    // A file longer than the pieces it is read in, its records and a text of
    // 70 KiB across their edges: every record reads back as written.
    std::vector<std::string> written;
    std::string longFile;
    for (int i = 0; i < 1200; ++i) {
        DefinitionRecord big = i % 2 ? a : b;
        big.position = static_cast<std::uint64_t>(i);
        if (i == 450) big.logFilePath.assign(70 * 1024, 'p');
        written.push_back(EncodeDefinitionRecord(big));
        longFile += written.back();
    }
    ASSERT_GT(longFile.size(), std::size_t{3} * 64 * 1024);
    ASSERT_TRUE(platform::WriteWholeFile(path, longFile));
    DefinitionFileReader whole;
    ASSERT_TRUE(whole.Open(path));
    for (const std::string& record : written) {
        ASSERT_TRUE(whole.Next(r));
        ASSERT_EQ(EncodeDefinitionRecord(r), record) << r.position;
    }
    EXPECT_FALSE(whole.Next(r));
}

TEST(BinlogDefinitionFile, ColumnsNamedByPositionAreThoseOfATableMap) {
    const auto named = [](std::vector<std::string> names) {
        std::vector<DefinitionColumn> columns(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) columns[i].name = names[i];
        return ColumnsNamedByPosition(columns);
    };
    std::vector<std::string> eleven;
    for (int i = 1; i <= 11; ++i) eleven.push_back("@" + std::to_string(i));
    EXPECT_TRUE(named(eleven));
    EXPECT_TRUE(named({"@1"}));
    const std::vector<std::vector<std::string>> others = {
        {"@2"}, {"@1", "@3"}, {"@01"}, {"@1", "id"}, {"id"}, {"@1 "}, {"@"}, {"1"}};
    for (const auto& names : others) EXPECT_FALSE(named(names)) << names.back();
}

// Records kept from an earlier reading stand in for the file only while they
// were read from that file at its present length; else the file is read.
TEST(BinlogDefinitionFile, KeptRecordsStandInOnlyForTheFileAsItWas) {
    TempFolder folder;
    const fs::path path = folder.path / "defs";
    const DefinitionRecord a = SampleRecord("db", "t");
    DefinitionRecord b = a;
    b.columns.clear();
    b.kind = "INSERT";
    b.logFormat = "ROW";
    const std::string bytes = EncodeDefinitionRecord(a) + EncodeDefinitionRecord(b);
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes));
    // Kept records unlike the file's, to tell which were handed out.
    DefinitionRecord marked = b;
    marked.kind = "KEPT";
    const auto Kept = [&](const fs::path& from, std::uint64_t length) {
        auto kept = std::make_shared<KeptDefinitionRecords>();
        kept->path = from;
        kept->length = length;
        kept->records = {marked};
        return kept;
    };
    const struct {
        const char* what;
        fs::path keptPath;
        std::uint64_t keptLength;
        std::string grownBy;
        std::vector<std::string> kinds;
    } cases[] = {
        {"unchanged", path, bytes.size(), "", {"KEPT"}},
        {"grown since",
         path,
         bytes.size(),
         EncodeDefinitionRecord(b),
         {"CREATE", "INSERT", "INSERT"}},
        {"another file", folder.path / "other", bytes.size(), "", {"CREATE", "INSERT"}},
        {"none kept", {}, 0, "", {"CREATE", "INSERT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(platform::WriteWholeFile(path, bytes + c.grownBy));
        DefinitionFileReader reader;
        ASSERT_TRUE(
            reader.Open(path, c.keptPath.empty() ? nullptr : Kept(c.keptPath, c.keptLength)));
        DefinitionRecord room;
        std::vector<std::string> kinds;
        while (const DefinitionRecord* r = reader.NextRecord(room)) kinds.push_back(r->kind);
        EXPECT_EQ(kinds, c.kinds);
        // Next hands out the same records.
        DefinitionFileReader again;
        ASSERT_TRUE(
            again.Open(path, c.keptPath.empty() ? nullptr : Kept(c.keptPath, c.keptLength)));
        kinds.clear();
        while (again.Next(room)) kinds.push_back(room.kind);
        EXPECT_EQ(kinds, c.kinds);
    }
    // A file that is gone is not stood in for.
    fs::remove(path);
    DefinitionFileReader gone;
    EXPECT_FALSE(gone.Open(path, Kept(path, bytes.size())));
}

TEST(BinlogDefinitionFile, NamesFromLogsStayInsideTheWorkFolder) {
    TestEngine t;
    CLogEngine& e = WithDefinitionFolder(t);
    e.binlog.m_currentLogPath = "/logs/bin.000001";
    struct Names {
        std::string db, table;
    };
    // Names at the server's limit of 64 characters: CJK ones (3 bytes each),
    // two pairs alike in all but their last character, and control bytes
    // that the safe name spells in 5 bytes each.
    std::string cjk;
    for (int i = 0; i < 64; ++i) cjk += "\xe8\xa1\xa8";  // 表
    const std::string alike(63, 'k');
    const Names names[] = {{"..", "../../escape"},
                           {"a/b", "c\\d"},
                           {"ünï", "cödé"},
                           {"x@y", "@"},
                           {"db", ""},
                           {cjk, cjk},
                           {cjk, cjk.substr(3) + "x"},
                           {alike + "1", alike + "1"},
                           {alike + "1", alike + "2"},
                           {std::string(64, '\x01'), std::string(64, '/')}};
    for (const Names& n : names) {
        SCOPED_TRACE(platform::DisplayText(n.db + "@" + n.table));
        const fs::path path = DefinitionFilePath(e, n.db, n.table);
        EXPECT_EQ(path.parent_path().parent_path(), e.binlog.m_tmpFolder);
        TableMap map;
        map.database = n.db;
        map.table = n.table;
        map.columns.resize(1);
        map.columns[0].type = map.columns[0].realType = kTypeLong;
        ResolveBinlogTable(e, n.db, n.table, "t", 1234, 56, "ROW", "INSERT", &map);
        ResolveBinlogTable(e, n.db, n.table, "t", 2234, 66, "ROW", "DELETE", &map);
    }
    FlushDefinitionFiles(e);
    EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
    // Nothing was written outside the tmp folder, and each table reads back.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(t.workFolder)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(entry.path().parent_path().parent_path(), e.binlog.m_tmpFolder);
        EXPECT_LE(entry.path().filename().string().size(), 255u) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, std::size(names));
    // Names a file system may take for one share their folder too.
    EXPECT_EQ(DefinitionFilePath(e, "Shop", "Items").parent_path(),
              DefinitionFilePath(e, "shop", "items").parent_path());
    for (const Names& n : names) {
        SCOPED_TRACE(platform::DisplayText(n.db + "@" + n.table));
        e.m_app.binaryTables.clear();
        ASSERT_TRUE(LoadBinlogTableColumns(e, n.db, n.table));
        ReloadBinlogTables(e, 0, n.db, n.table);
        const BinLogInfo& info = *e.m_app.binaryTables[0];
        EXPECT_EQ(info.databaseName, n.db);
        EXPECT_EQ(info.tableName, n.table);
        ASSERT_EQ(info.columns.size(), 1u);
        EXPECT_EQ(info.columns[0]->name, "@1");
        EXPECT_EQ(info.positions, (std::vector<std::uint64_t>{1234, 2234}));
        EXPECT_EQ(info.sizes, (std::vector<std::int32_t>{56, 66}));
        EXPECT_EQ(info.logFormat, "ROW");
    }
    // Only the first record of a table without a definition carries the
    // columns of its table map, and only that one announces the table.
    EXPECT_EQ(t.announced.size(), std::size(names));
}

// Names compare exactly, as a server that keeps them as written compares
// them, and without regard to case for a folder whose server stored them in
// lower case.
TEST(BinlogDefinitionFile, TablesAreFoundByTheirNamesAsTheServerComparesThem) {
    for (const bool ignoreCase : {false, true}) {
        SCOPED_TRACE(ignoreCase ? "names ignore case" : "names as written");
        TestEngine t;
        CLogEngine& e = *t.engine;
        e.binlog.m_namesIgnoreCase = ignoreCase;
        // Enough tables for the index to grow several times.
        for (int i = 0; i < 1000; ++i)
            EXPECT_EQ(
                FindOrAddBinlogTable(e, "Db" + std::to_string(i % 7), "T" + std::to_string(i)),
                static_cast<std::size_t>(i));
        struct Case {
            std::string database, table;
            std::ptrdiff_t expected;  // position in the list, -1 for none
            std::ptrdiff_t exact;     // the same where names compare exactly
        };
        const std::string nul(1, '\0');
        AddBinlogTable(e, "x" + nul + "y", "z");  // 1000
        const Case cases[] = {
            {"Db3", "T10", 10, 10},
            {"DB3", "T10", 10, -1},
            {"db3", "t10", 10, -1},
            {"db4", "T10", -1, -1},
            {"Db3", "T10 ", -1, -1},
            {"x" + nul + "y", "z", 1000, 1000},
            {"x" + nul + "y", "Z", 1000, -1},
            {"x", "y" + nul + "z", 1000, 1000},  // the same names as one key
            {"x", "yz", -1, -1},
            {"DB5", "t999", 999, -1},
            {"", "", -1, -1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.database) + "." + c.table);
            const StructBinTableInfo* found = FindBinlogTable(e, c.database, c.table);
            const std::ptrdiff_t expected = ignoreCase ? c.expected : c.exact;
            if (expected < 0) {
                EXPECT_EQ(found, nullptr);
            } else {
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(found - e.binlog.m_binlogTables.data(), expected);
            }
        }
        // `t` and `T` are two tables of a server that keeps names as written.
        const std::size_t before = e.binlog.m_binlogTables.size();
        FindOrAddBinlogTable(e, "db3", "t10");
        EXPECT_EQ(e.binlog.m_binlogTables.size(), before + (ignoreCase ? 0 : 1));
    }
}

// A lookup by a hash that a table's names share with other names (as a
// collision would) finds the table only by names alike in every byte, at
// every length the word-wise comparison treats apart.
TEST(BinlogDefinitionFile, NamesSharingAHashAreComparedInEveryByte) {
    TestEngine t;
    CLogEngine& e = *t.engine;
    for (const std::size_t length : {1u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
        SCOPED_TRACE(name);
        const std::size_t index = FindOrAddBinlogTable(e, name, name);
        const std::uint64_t hash = BinlogNamesHash(name, name, false);
        const StructBinTableInfo* found = FindBinlogTable(e, name, name, hash);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found - e.binlog.m_binlogTables.data(), static_cast<std::ptrdiff_t>(index));
        for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
            std::string other = name;
            other[at] = 'Z';
            EXPECT_EQ(FindBinlogTable(e, other, name, hash), nullptr) << "database, byte " << at;
            EXPECT_EQ(FindBinlogTable(e, name, other, hash), nullptr) << "table, byte " << at;
        }
    }
}

TEST(BinlogDefinitionFile, ReloadFillsOnlyTheSelectedTableAndCountsProgress) {
    TestEngine t;
    CLogEngine& e = WithDefinitionFolder(t);
    TableMap map;
    map.columns.resize(2);
    for (auto& c : map.columns) c.type = c.realType = kTypeLong;
    ResolveBinlogTable(e, "db", "t", "t0", 10, 1, "STATEMENT", "CREATE");
    ResolveBinlogTable(e, "db", "t", "t1", 20, 2, "ROW", "INSERT", &map);
    ResolveBinlogTable(e, "db", "other", "t2", 30, 3, "ROW", "INSERT", &map);
    for (int i = 0; i < 3; ++i) {
        e.m_app.binaryTables.push_back(std::make_unique<BinLogInfo>());
        e.m_app.binaryTables.back()->positions = {999};
    }
    e.m_app.binaryTables[1]->databaseName = "db";
    e.m_app.binaryTables[1]->tableName = "t";
    const int progressBefore = t.frame.Count(UWM_PROGRESS);
    ReloadBinlogTables(e, 1, "db", "t");
    EXPECT_EQ(t.frame.Count(UWM_PROGRESS) - progressBefore, 5);  // create, three steps, finish
    EXPECT_TRUE(e.m_app.binaryTables[0]->positions.empty());
    EXPECT_TRUE(e.m_app.binaryTables[2]->positions.empty());
    EXPECT_EQ(e.m_app.binaryTables[1]->positions, (std::vector<std::uint64_t>{10, 20}));
    EXPECT_EQ(e.m_app.binaryTables[1]->timeTexts, (std::vector<std::string>{"t0", "t1"}));
    EXPECT_EQ(e.m_app.binaryTables[1]->logFormat, "ROW");
}

// Rows records are made and written away from the scan's thread: interleaved
// over several tables, across log files and well past the size at which a
// table's records are written out, every file holds its records in order, the
// same bytes as records made one by one, also when read half-way.
TEST(BinlogDefinitionFile, RowsRecordsOfManyTablesKeepTheirOrderAndBytes) {
    TestEngine t;
    CLogEngine& e = WithDefinitionFolder(t);
    e.binlog.m_currentLogPath = "/logs/bin.000001";
    const std::string tables[] = {"a", "b", "Ümlaut"};
    std::map<std::string, std::string> expected;
    std::map<std::string, std::size_t> records;
    TableMap map;
    map.columns.resize(1);
    map.columns[0].type = map.columns[0].realType = kTypeLong;
    std::vector<std::size_t> index;
    for (const std::string& table : tables) {
        ResolveBinlogTable(e, "db", table, BinlogTimeToText(1700000000), 4, 50, "ROW", "INSERT",
                           &map);
        index.push_back(FindOrAddBinlogTable(e, "db", table));
    }
    FlushDefinitionFiles(e);
    for (const std::string& table : tables)
        ASSERT_TRUE(platform::ReadWholeFile(DefinitionFilePath(e, "db", table), expected[table]));

    const int kRecords = 12000;  // some 340 KiB a table
    auto append = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (i == kRecords / 3) e.binlog.m_currentLogPath = "/logs/bin.000002";
            const std::size_t which = static_cast<std::size_t>(i * 7 % 3);
            const std::uint32_t time = 1700000000u + static_cast<std::uint32_t>(i / 5) * 997u;
            const DefinitionRecord r = RowsRecord(e, tables[which], i, time);
            expected[r.tableName] += EncodeDefinitionRecord(r);
            ++records[r.tableName];
            ASSERT_TRUE(AppendRowsRecord(e, index[which], time, r.position, r.size, r.kind,
                                         r.tableMapPosition));
        }
    };
    append(0, kRecords / 2);
    // A reader in between sees every record made so far.
    e.m_app.binaryTables.clear();
    ASSERT_TRUE(LoadBinlogTableColumns(e, "db", "b"));
    ReloadBinlogTables(e, 0, "db", "b");
    EXPECT_EQ(e.m_app.binaryTables[0]->positions.size(), 1u + records["b"]);
    append(kRecords / 2, kRecords);
    FlushDefinitionFiles(e);
    EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        std::string bytes;
        ASSERT_TRUE(platform::ReadWholeFile(DefinitionFilePath(e, "db", table), bytes));
        EXPECT_GT(bytes.size(), 4 * DefinitionFileCache::kMaxPerTable);
        EXPECT_TRUE(bytes == expected[table]);
    }
}

// The appender's shards: tables spread over them, each file still holds its
// records in scan order (across log files, and times that go back and forth),
// and every write that fails, on whichever shard, is reported once.
TEST(BinlogDefinitionFile, TablesSpreadOverTheAppenderKeepTheirOrderAndFailures) {
    struct Case {
        const char* name;
        int tables;
        int busy;  // the first tables, which get three records in four
        int records;
        int brokenEvery;       // every n-th quiet table's file cannot be opened; 0: none
        rlim_t fileLimit = 0;  // the process's descriptors while it runs; 0: as they are
    };
    const Case cases[] = {
        {"few busy tables, each written out many times", 3, 3, 30000, 0},
        {"many tables, some files unwritable", 41, 5, 20000, 6},
        // Some 17 MiB of records: the shards' room fills and is written out
        // whole more than once, a quiet table's records lying between many
        // others' each time.
        {"a thousand tables filling the appender's room", 1001, 1, 240000, 0},
        // The last records of this many files are written, and the files
        // closed, by several threads at once; the failures of each reported.
        {"a thousand tables, some files unwritable", 1200, 1, 30000, 150},
        // Files are kept open for a share of the descriptors only; the rest
        // are opened for each write, and none is left open.
        {"more tables than descriptors", 600, 2, 60000, 0, 256},
    };
    auto openDescriptors = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        struct Restore {
            rlimit limit;
            ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
        } restore{saved};
        if (c.fileLimit != 0) {
            rlimit lower = saved;
            lower.rlim_cur = std::min(c.fileLimit, saved.rlim_cur);
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lower), 0);
        }
        const std::size_t descriptors = openDescriptors();
        TestEngine t;
        CLogEngine& e = WithDefinitionFolder(t);
        e.binlog.m_currentLogPath = "/logs/bin.000001";
        TableMap map;
        map.columns.resize(1);
        map.columns[0].type = map.columns[0].realType = kTypeLong;
        std::vector<std::string> names;
        std::vector<std::size_t> index;
        std::vector<bool> broken;
        for (int i = 0; i < c.tables; ++i) {
            names.push_back("t" + std::to_string(i));
            const int quiet = i - c.busy;
            broken.push_back(c.brokenEvery != 0 && quiet >= 0 && quiet % c.brokenEvery == 0);
            // A folder where the file should be: every open of it fails.
            if (broken.back()) fs::create_directories(DefinitionFilePath(e, "db", names.back()));
            ResolveBinlogTable(e, "db", names.back(), "t", 4, 50, "ROW", "INSERT", &map);
            index.push_back(FindOrAddBinlogTable(e, "db", names.back()));
        }
        FlushDefinitionFiles(e);
        std::vector<std::string> expected(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (broken[i]) continue;
            ASSERT_TRUE(
                platform::ReadWholeFile(DefinitionFilePath(e, "db", names[i]), expected[i]));
        }

        for (int i = 0; i < c.records; ++i) {
            if (i == c.records / 3) e.binlog.m_currentLogPath = "/logs/bin.000002";
            if (i == 2 * c.records / 3) e.binlog.m_currentLogPath = "/other/bin.000003";
            const std::size_t which =
                i % 4 != 0 || c.busy == c.tables
                    ? static_cast<std::size_t>(i * 7 % c.busy)
                    : static_cast<std::size_t>(c.busy + (i / 4) % (c.tables - c.busy));
            // More seconds than a shard keeps texts of, met again and again.
            const std::uint32_t time =
                1700000000u + static_cast<std::uint32_t>(i * 37 % 101) * 613u;
            const DefinitionRecord r = RowsRecord(e, names[which], i, time);
            expected[which] += EncodeDefinitionRecord(r);
            ASSERT_TRUE(AppendRowsRecord(e, index[which], time, r.position, r.size, r.kind,
                                         r.tableMapPosition));
        }
        FlushDefinitionFiles(e);
        EXPECT_EQ(openDescriptors(), descriptors);

        // A broken table's records never reach 64 KiB: it failed at each of
        // the two flushes, once each.
        std::map<std::string, int> failedWrites;
        for (const std::string& line : t.LogLines())
            if (line.rfind("Cannot write the definition file \"", 0) == 0)
                ++failedWrites[line.substr(0, line.find("\": "))];
        int brokenTables = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const std::string path = DefinitionFilePath(e, "db", names[i]).native();
            if (broken[i]) {
                ++brokenTables;
                EXPECT_EQ(failedWrites["Cannot write the definition file \"" + path], 2);
                continue;
            }
            std::string bytes;
            ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
            EXPECT_TRUE(bytes == expected[i]);
        }
        EXPECT_EQ(failedWrites.size(), static_cast<std::size_t>(brokenTables));
        EXPECT_EQ(t.Failures(), 2 * brokenTables);
    }
}

// Writes that fail are written to the log pane (the first twenty) and all
// counted, by the thread that flushes.
TEST(BinlogDefinitionFile, FailedWritesAreListedUpToALimitAndAllCounted) {
    TestEngine t;
    CLogEngine& e = *t.engine;
    e.binlog.m_tmpFolder = t.workFolder / "missing";  // never made: no file opens
    e.binlog.m_currentLogPath = "/logs/bin.000001";
    TableMap map;
    map.columns.resize(1);
    map.columns[0].type = map.columns[0].realType = kTypeLong;
    const int kTables = 25;
    for (int i = 0; i < kTables; ++i) {
        const std::string table = "t" + std::to_string(i);
        ResolveBinlogTable(e, "db", table, "t", 4, 50, "ROW", "INSERT", &map);
        // The busiest table fills its buffer several times over.
        for (int n = 0; i == 0 && n < 3000; ++n)
            ASSERT_TRUE(AppendRowsRecord(e, FindOrAddBinlogTable(e, "db", table), 1700000000u,
                                         100u + static_cast<unsigned>(n), 40, "INSERT", 60));
    }
    FlushDefinitionFiles(e);
    const std::vector<std::string> lines = t.LogLines();
    int listed = 0;
    for (const std::string& line : lines)
        if (line.rfind("Cannot write the definition file \"", 0) == 0) ++listed;
    EXPECT_EQ(listed, DefinitionFileCache::kMaxFailureLines);
    ASSERT_FALSE(lines.empty());
    const int writes = t.Failures();
    EXPECT_GT(writes, kTables);  // the busy table's buffer failed more than once
    EXPECT_EQ(lines.back(), std::to_string(writes - DefinitionFileCache::kMaxFailureLines) +
                                " further definition-file failures were not listed.");
}

TEST(BinlogPositionFile, RecordsUpToTheRequestedTransaction) {
    TestEngine t;
    CLogEngine& e = *t.engine;
    e.binlog.m_logBaseName = "../bin";
    const fs::path path = BinlogPositionFilePath(e);
    EXPECT_EQ(path.parent_path(), t.workFolder);
    for (std::uint32_t n = 1; n <= 5; ++n) {
        PositionRecord r{n,
                         100ull * n,
                         "/logs/bin.00000" + std::to_string(n),
                         "ROW",
                         (0xABCDull << 32) | (10 + n),
                         "time " + std::to_string(n)};
        std::string error;
        ASSERT_TRUE(AppendPositionRecord(path, r, error)) << error;
    }
    e.m_app.binaryTables.push_back(std::make_unique<BinLogInfo>());
    LoadTransactionStatements(e, 0, 3);
    const BinLogInfo& info = *e.m_app.binaryTables[0];
    EXPECT_EQ(info.positions, (std::vector<std::uint64_t>{100, 200, 300}));
    EXPECT_EQ(info.sizes, (std::vector<std::int32_t>{11, 12, 13}));  // the low 32 bits
    EXPECT_EQ(info.logFilePaths.back(), "/logs/bin.000003");
    EXPECT_EQ(info.timeTexts.front(), "time 1");
    e.m_app.binaryTables[0] = std::make_unique<BinLogInfo>();
    LoadTransactionStatements(e, 0, 9);
    EXPECT_EQ(e.m_app.binaryTables[0]->positions.size(), 5u);
    // A file cut inside its last record gives the whole records before it.
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes.substr(0, bytes.size() - 3)));
    e.m_app.binaryTables[0] = std::make_unique<BinLogInfo>();
    LoadTransactionStatements(e, 0, 9);
    EXPECT_EQ(e.m_app.binaryTables[0]->positions.size(), 4u);
}

TEST(BinlogDefinitionFile, Mysql8TablesTakeTheirDictionaryColumnsAndAreListedOnce) {
    TestEngine t;
    CLogEngine& e = *t.engine;
    e.m_app.serverMajorVersion = 8;
    e.m_app.dictionaryLoaded = 1;
    WithDefinitionFolder(t);
    auto schema = std::make_unique<MySqlInfo>();
    schema->name = "shop";
    auto table = std::make_unique<TableInfo>();
    table->tableName = "items";
    for (const char* name : {"id", "label"}) {
        ColumnInfo& c = table->AddColumnInfo();
        c.name = name;
        c.typeName = std::string(name) == "id" ? "int" : "varchar";
        c.nullText = "not null";
        table->columnArray.push_back(&c);
    }
    table->firstColumn = table->columnArray.front();
    table->columnArray.front()->next = table->columnArray.back();
    table->keys.push_back({1, 1, "Primary Key", 0});
    schema->tables.push_back(std::move(table));
    e.schema.m_schemaNames = {"shop"};
    e.schema.m_dictionarySchemas.push_back(std::move(schema));

    e.binlog.m_currentLogPath = "/logs/bin.000001";
    ResolveBinlogTable(e, "shop", "items", "t", 1, 1, "STATEMENT", "CREATE");
    ResolveBinlogTable(e, "shop", "items", "t", 2, 1, "STATEMENT", "insert");
    // Rows events, as the scan records them once the table is known: their
    // records carry the dictionary's columns too.
    const std::size_t items = FindOrAddBinlogTable(e, "shop", "items");
    ASSERT_TRUE(AppendRowsRecord(e, items, 0, 300, 30, "UPDATE", 290));
    ASSERT_TRUE(AppendRowsRecord(e, items, 0, 400, 40, "DELETE", 390));
    ResolveBinlogTable(e, "gone", "old", "t", 3, 1, "STATEMENT", "CREATE");
    EXPECT_EQ(e.m_app.counters.binaryCreates, 1);
    // Listed once: the records after the first tell the tree nothing new.
    ASSERT_EQ(t.announced.size(), 1u);
    EXPECT_EQ(t.announced[0].listedFlag, 0);
    EXPECT_EQ(t.announced[0].columnNames, (std::vector<std::string>{"id", "label"}));
    FlushDefinitionFiles(e);
    DefinitionFileReader reader;
    ASSERT_TRUE(reader.Open(DefinitionFilePath(e, "shop", "items")));
    std::vector<DefinitionRecord> records;
    for (DefinitionRecord r; reader.Next(r);) records.push_back(r);
    ASSERT_EQ(records.size(), 4u);
    for (const DefinitionRecord& r : records) {
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(r.logFilePath, "/logs/bin.000001");
        ASSERT_EQ(r.columns.size(), 2u);
        DefinitionRecord same = records[0];
        same.kind = r.kind;
        same.timeText = r.timeText;
        same.position = r.position;
        same.size = r.size;
        same.logFormat = r.logFormat;
        same.tableMapPosition = r.tableMapPosition;
        EXPECT_EQ(EncodeDefinitionRecord(r), EncodeDefinitionRecord(same));
    }
    EXPECT_EQ(records[3].kind, "DELETE");
    EXPECT_EQ(records[3].position, 400u);
    EXPECT_EQ(records[3].tableMapPosition, 390u);
    EXPECT_EQ(records[3].logFormat, "ROW");
    ASSERT_TRUE(LoadBinlogTableColumns(e, "shop", "items"));
    EXPECT_TRUE(e.m_app.binaryTables.back()->columns[0]->primaryKey);
    // A CREATE of a database the dictionary does not know keeps its record.
    e.m_app.binaryTables.clear();
    ReloadBinlogTables(e, 0, "gone", "old");
    EXPECT_TRUE(fs::exists(DefinitionFilePath(e, "gone", "old")));
}

}  // namespace
