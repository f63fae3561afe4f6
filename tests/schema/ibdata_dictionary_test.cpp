// The SYS_TABLES reader over ibdata1 files written by real servers: a MariaDB
// server the test runs itself (a few tables with the root as the only leaf,
// then several hundred with the root above the leaves), a genuine MySQL 5.5
// data folder, and damaged copies; plus InnoDB's compressed table ids.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "engine/table_names.h"
#include "platform/text.h"
#include "schema/compressed_id.h"
#include "schema/ibdata_dictionary.h"
#include "schema/name_encoding.h"
#include "schema_test_env.h"
#include "scratch_server.h"
#include "support/redo_fixtures.h"

namespace {

std::map<std::string, std::uint64_t> ReadTables(CLogEngine& e,
                                                const std::filesystem::path& ibdata) {
    e.schema.m_ibdataDictionaryPass = 1;
    ReadIbdataDictionary(e, ibdata);
    std::map<std::string, std::uint64_t> found;
    for (const auto& t : e.m_app.redoTables)
        found[t->databaseName + "/" + t->tableName] = t->tableId;
    return found;
}

std::uint16_t RootLevel(const std::filesystem::path& ibdata) {
    const auto b = ReadBytes(ibdata);
    return static_cast<std::uint16_t>((b.at(8 * 16384 + 64) << 8) | b.at(8 * 16384 + 65));
}

// The ids the server itself reports for its user tables, by stored name.
bool ServerTableIds(ScratchServer& server, std::map<std::string, std::uint64_t>& ids) {
    std::string out;
    if (!server.Query("SELECT TABLE_ID, NAME FROM information_schema.INNODB_SYS_TABLES "
                      "WHERE NAME LIKE '%/%' AND NAME NOT LIKE 'mysql/%'",
                      out))
        return false;
    for (const auto& line : platform::Split(out, '\n')) {
        const auto fields = platform::Split(line, '\t');
        if (fields.size() == 2) ids[fields[1]] = std::stoull(fields[0]);
    }
    return true;
}

TEST(IbdataDictionary, TablesOfAMariaDbServerAtBothTreeHeights) {
    if (const std::string missing = ScratchServer::Missing(); !missing.empty()) {
        GTEST_SKIP() << "no MariaDB server to write an ibdata1: " << missing;
    }
    TempFolder folder;
    ScratchServer server(folder.Path());
    ASSERT_TRUE(server.Install()) << server.Problem();
    ASSERT_TRUE(server.Start()) << server.Problem();
    ASSERT_TRUE(server.Execute(
        "CREATE DATABASE shop; CREATE DATABASE `my db`;"
        "CREATE TABLE shop.orders (id INT PRIMARY KEY, note VARCHAR(20)) ENGINE=InnoDB;"
        "CREATE TABLE shop.customers (id BIGINT PRIMARY KEY) ENGINE=InnoDB;"
        "CREATE TABLE `my db`.`t-1` (a INT) ENGINE=InnoDB;"))
        << server.Problem();
    std::map<std::string, std::uint64_t> expected;
    ASSERT_TRUE(ServerTableIds(server, expected)) << server.Problem();
    ASSERT_TRUE(server.Shutdown()) << server.Problem();
    const auto ibdata = server.DataFolder() / "ibdata1";
    EXPECT_EQ(RootLevel(ibdata), 0);
    {
        SchemaTestEngine env(server.DataFolder());
        const auto found = ReadTables(*env.engine, ibdata);
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found.at("shop/orders"), expected.at("shop/orders"));
        EXPECT_EQ(found.at("shop/customers"), expected.at("shop/customers"));
        // Names come decoded from the server's file-name form.
        EXPECT_EQ(found.at("my db/t-1"), expected.at("my@0020db/t@002d1"));
        const SchemaWork& w = env.engine->schema;
        ASSERT_EQ(w.m_tableIds.size(), 3u);
        for (std::size_t i = 0; i < w.m_tableIds.size(); ++i) {
            EXPECT_EQ(w.m_compressedTableIds[i], CompressedTableId(w.m_tableIds[i]));
        }
        // MariaDB's own .frm files are refused, each with a line.
        EXPECT_EQ(env.LogLines().size(), 3u);
        EXPECT_FALSE(env.engine->m_dictionaryFile.IsOpen());
    }

    // Several hundred tables more: the root is no longer a leaf.
    std::string sql = "CREATE DATABASE many;";
    for (int i = 0; i < 300; ++i) {
        sql += platform::Format(
            "CREATE TABLE many.table_with_a_longer_name_%03d (a INT) ENGINE=InnoDB;", i);
    }
    ASSERT_TRUE(server.Start()) << server.Problem();
    ASSERT_TRUE(server.Execute(sql)) << server.Problem();
    expected.clear();
    ASSERT_TRUE(ServerTableIds(server, expected)) << server.Problem();
    ASSERT_TRUE(server.Shutdown()) << server.Problem();
    EXPECT_GE(RootLevel(ibdata), 1);
    SchemaTestEngine env(server.DataFolder());
    const auto found = ReadTables(*env.engine, ibdata);
    EXPECT_EQ(found.size(), 303u);
    for (const auto& [name, id] : expected) {
        const auto slash = name.find('/');
        const std::string decoded = DecodeTableFileName(name.substr(0, slash)) + "/" +
                                    DecodeTableFileName(name.substr(slash + 1));
        ASSERT_TRUE(found.count(decoded)) << decoded;
        EXPECT_EQ(found.at(decoded), id) << decoded;
    }
}

TEST(IbdataDictionary, GenuineMySql55DataFolder) {
    const auto data = RedoFixtures::DataFolder("mysql-5.5.50-debian-webistrano");
    if (data.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    // The user tables are those whose .frm stands in the application's folder.
    std::set<std::string> frmTables;
    for (const auto& entry : std::filesystem::directory_iterator(data / "webistrano_production")) {
        if (entry.path().extension() == ".frm")
            frmTables.insert("webistrano_production/" + entry.path().stem().string());
    }
    ASSERT_EQ(frmTables.size(), 16u);
    SchemaTestEngine env(data);
    const auto found = ReadTables(*env.engine, data / "ibdata1");
    std::set<std::string> names;
    for (const auto& [name, id] : found) {
        names.insert(name);
        EXPECT_GT(id, 10u) << name;
    }
    EXPECT_EQ(names, frmTables);
    // Their definitions came from those .frm files.
    for (const auto& t : env.app.redoTables) {
        EXPECT_NE(t->firstColumn, nullptr) << t->tableName;
        EXPECT_EQ(t->columnArray.size(), t->columnCount) << t->tableName;
    }
    EXPECT_TRUE(env.LogLines().empty());
}

// Every genuine MySQL 5.5, 5.6 and 5.7 data folder of the fixtures: each
// InnoDB table that has a .frm (byte 3 of the header is 12, InnoDB) is listed
// in SYS_TABLES and gets its definition, found without regard to letter case
// where the folder came from Windows.
TEST(IbdataDictionary, EveryGenuineDataFolderListsItsInnoDbTables) {
    const auto archives = RedoFixtures::Archives();
    if (archives.empty()) GTEST_SKIP() << "the redo fixtures are absent";
    for (const auto& archive : archives) {
        SCOPED_TRACE(archive);
        const auto data = RedoFixtures::DataFolder(archive);
        ASSERT_FALSE(data.empty()) << RedoFixtures::Problem();
        std::set<std::string> innodbFrm;
        for (const auto& db : std::filesystem::directory_iterator(data)) {
            const std::string database = db.path().filename().string();
            if (!db.is_directory() || database == "mysql") continue;
            for (const auto& f : std::filesystem::directory_iterator(db.path())) {
                if (f.path().extension() != ".frm") continue;
                const auto b = ReadBytes(f.path());
                if (b.size() >= 8192 && b[3] == 12) {
                    innodbFrm.insert(
                        platform::MakeLower(database + "/" + f.path().stem().string()));
                }
            }
        }
        SchemaTestEngine env(data);
        env.engine->schema.m_ibdataDictionaryPass = 1;
        env.engine->redo.m_lowerCaseNames = FolderStoresLowerCaseNames(data);
        ReadIbdataDictionary(*env.engine, data / "ibdata1");
        std::set<std::string> listed;
        for (const auto& t : env.app.redoTables) {
            listed.insert(platform::MakeLower(t->databaseName + "/" + t->tableName));
            if (innodbFrm.count(platform::MakeLower(t->databaseName + "/" + t->tableName))) {
                EXPECT_NE(t->firstColumn, nullptr) << t->databaseName << "/" << t->tableName;
            }
        }
        for (const auto& name : innodbFrm) EXPECT_TRUE(listed.count(name)) << name;
        EXPECT_FALSE(innodbFrm.empty());
        EXPECT_TRUE(env.LogLines().empty()) << env.LogLines().front();
    }
}

// Damaged copies of a real ibdata1: cut short, random bytes in the
// dictionary's pages, a record chain that loops. The reader ends, keeps the
// tables it read, and says what was wrong.
TEST(IbdataDictionary, DamagedFilesEndCleanly) {
    const auto data = RedoFixtures::DataFolder("mysql-5.5.50-debian-webistrano");
    if (data.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    auto good = ReadBytes(data / "ibdata1");
    good.resize(std::min<std::size_t>(good.size(), 32 * 16384));  // the dictionary's pages and more
    TempFolder folder;
    const auto copy = folder.Path() / "ibdata1";
    const auto readCopy = [&](const std::vector<std::uint8_t>& bytes, std::size_t& tables) {
        WriteBytes(copy, bytes);
        SchemaTestEngine env(folder.Path());
        env.engine->schema.m_ibdataDictionaryPass = 1;
        env.engine->redo.m_lowerCaseNames = FolderStoresLowerCaseNames(data);
        ReadIbdataDictionary(*env.engine, copy);
        tables = env.app.redoTables.size();
        return env.LogLines();
    };
    std::size_t tables = 0;
    for (const std::size_t cut : {std::size_t{0}, std::size_t{100}, std::size_t{8 * 16384 + 50}}) {
        SCOPED_TRACE(cut);
        const auto lines = readCopy(
            std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)), tables);
        EXPECT_EQ(tables, 0u);
        EXPECT_FALSE(lines.empty());
    }
    // Cut right after the dictionary's only page: every table is still read.
    readCopy(std::vector<std::uint8_t>(good.begin(), good.begin() + 9 * 16384), tables);
    EXPECT_EQ(tables, 16u);
    // The first record of page 8 pointing to itself.
    auto loop = good;
    const std::size_t root = 8 * 16384;
    const std::size_t first = (loop[root + 99] << 8) | loop[root + 100];
    loop[root + first - 2] = loop[root + 99];
    loop[root + first - 1] = loop[root + 100];
    EXPECT_FALSE(readCopy(loop, tables).empty());
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        auto bad = good;
        for (int k = 0; k < 1 + static_cast<int>(random() % 40); ++k) {
            bad[root + random() % (2 * 16384)] = static_cast<std::uint8_t>(random());
        }
        readCopy(bad, tables);
        EXPECT_LE(tables, 2000u);
    }
}

// Node-pointer pages that name themselves, a page of their own level, or one
// child many times: each child page is listed once and only on the level
// below its parent, so the walk stays as small as the file.
TEST(IbdataDictionary, NodePointersToTheirOwnLevelOrRepeatedAreFollowedOnce) {
    const auto data = RedoFixtures::DataFolder("mysql-5.5.50-debian-webistrano");
    if (data.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    auto good = ReadBytes(data / "ibdata1");
    good.resize(10 * 16384);
    constexpr std::size_t kRoot = 8 * 16384, kChild = 9 * 16384;
    ASSERT_EQ(RootLevel(data / "ibdata1"), 0u);  // the genuine root is the only leaf
    // Every record's first field is followed by a 4-byte page number in a
    // node-pointer page: point all of the root's records at `child`.
    const int records = (good[kRoot + 54] << 8) | good[kRoot + 55];
    const auto pointAll = [&](std::vector<std::uint8_t>& bytes, std::uint32_t child,
                              std::uint16_t level) {
        bytes[kRoot + 64] = static_cast<std::uint8_t>(level >> 8);
        bytes[kRoot + 65] = static_cast<std::uint8_t>(level);
        std::uint32_t r = (bytes[kRoot + 99] << 8) | bytes[kRoot + 100];
        for (int n = records; n > 0; --n) {
            const bool shortOffsets = (bytes[kRoot + r - 3] & 1) != 0;
            const std::uint32_t key = shortOffsets
                                          ? (bytes[kRoot + r - 7] & 0x7Fu)
                                          : (((bytes[kRoot + r - 8] << 8) | bytes[kRoot + r - 7]) &
                                             0x3FFFu);
            for (int i = 0; i < 4; ++i)
                bytes[kRoot + r + key + i] = static_cast<std::uint8_t>(child >> (24 - 8 * i));
            r = (bytes[kRoot + r - 2] << 8) | bytes[kRoot + r - 1];
        }
    };
    TempFolder folder;
    const auto copy = folder.Path() / "ibdata1";
    struct Case {
        const char* name;
        std::uint16_t rootLevel;
        std::uint32_t child;
        bool childIsLeaf;
        std::size_t tables;
    } cases[] = {
        {"the root names itself at level 5", 5, 8, false, 0},
        {"the root names a page of its own level", 1, 9, false, 0},
        {"every record names the same leaf", 1, 9, true, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        // Page 9: a copy of the genuine leaf, at level 0 or at the root's level.
        std::copy(good.begin() + kRoot, good.begin() + kRoot + 16384, bytes.begin() + kChild);
        bytes[kChild + 7] = 9;
        bytes[kChild + 65] = c.childIsLeaf ? 0 : static_cast<std::uint8_t>(c.rootLevel);
        pointAll(bytes, c.child, c.rootLevel);
        WriteBytes(copy, bytes);
        SchemaTestEngine env(folder.Path());
        env.engine->schema.m_ibdataDictionaryPass = 1;
        env.engine->redo.m_lowerCaseNames = FolderStoresLowerCaseNames(data);
        ReadIbdataDictionary(*env.engine, copy);
        EXPECT_EQ(env.app.redoTables.size(), c.tables);
        const auto lines = env.LogLines();
        if (c.tables == 0) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("page 8 (level " + std::to_string(c.rootLevel) +
                                    ") points to " + std::to_string(records) +
                                    " page(s) not on the level below it"),
                      std::string::npos)
                << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
    }
}

TEST(IbdataDictionary, MissingFileIsReportedAtOnce) {
    TempFolder folder;
    SchemaTestEngine env(folder.Path());
    ReadIbdataDictionary(*env.engine, folder.Path() / "ibdata1");
    EXPECT_TRUE(env.app.redoTables.empty());
    EXPECT_EQ(env.LogLines().size(), 1u);
}

TEST(CompressedTableIds, InnoDbsCompressedForm) {
    struct Case {
        std::uint64_t id, form;
        std::size_t length;
    } cases[] = {
        {5, 5, 1},
        {127, 127, 1},
        {128, 0x8080, 2},
        {200, 0x80C8, 2},
        {4660, 0x9234, 2},
        {0x3FFF, 0xBFFF, 2},
        {0x4000, 0xC04000, 3},
        {32768, 0xC08000, 3},
        {65536, 0xC10000, 3},
        {1193046, 0xD23456, 3},
        {0x200000, 0xE0200000, 4},
        {0x10000000, 0xF010000000, 5},
        {0x100000005, 0xFF0105, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CompressedTableId(c.id), c.form);
        EXPECT_EQ(CompressedTableIdLength(c.id), c.length);
    }
}

}  // namespace
