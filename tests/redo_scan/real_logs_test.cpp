// The scan of the genuine MySQL 5.5, 5.6 and 5.7 data folders of
// fixtures/redo: the tables it lists with their InnoDB ids, as MariaDB
// 10.11 reported them in INFORMATION_SCHEMA.INNODB_SYS_TABLES when started
// on a copy of each folder, and per table the records it keeps, which must
// equal what an independent reader of the logs counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/text.h"
#include "scan_env.h"
#include "schema/name_encoding.h"
#include "support/redo_fixtures.h"
#include "support/redo_oracle.h"
#include "support/redo_undo_counter.h"

namespace {

struct Folder {
    const char* archive;
    const char* snapshot;
    // "id db/table;..." for every user table the oracle server listed; empty
    // where the oracle could not run (the 5.7.16 folder) or was not run.
    const char* oracleIds;
    bool windows;  // names compared without regard to case
};

const Folder kFolders[] = {
    {"mysql-5.5.50-debian-webistrano", "",
     "14 webistrano_production/schema_migrations;20 webistrano_production/project_configurations;"
     "21 webistrano_production/stage_configurations;23 webistrano_production/deployments_roles;"
     "25 webistrano_production/configuration_parameters;33 webistrano_production/recipes_stages;"
     "34 webistrano_production/roles;38 webistrano_production/projects;"
     "39 webistrano_production/hosts;41 webistrano_production/recipes;"
     "42 webistrano_production/recipe_versions;48 webistrano_production/stages;"
     "49 webistrano_production/users;50 webistrano_production/projects_users;"
     "51 webistrano_production/stages_users;52 webistrano_production/deployments",
     false},
    {"mysql-5.5.44-debian-unipub-wrapped", "",
     "99 wechat/django_migrations;100 wechat/celery_taskmeta;101 wechat/celery_tasksetmeta;"
     "102 wechat/djcelery_intervalschedule;103 wechat/djcelery_crontabschedule;"
     "104 wechat/djcelery_periodictasks;107 wechat/djcelery_periodictask;"
     "108 wechat/djcelery_workerstate;110 wechat/djcelery_taskstate;111 wechat/general_rule;"
     "113 wechat/general_rulekeyword;115 wechat/general_ruleplugin;"
     "116 wechat/settings_settings;118 wechat/basic_reply;120 wechat/music_reply;"
     "122 wechat/news_reply;123 wechat/django_content_type;125 wechat/auth_group;"
     "127 wechat/auth_user;130 wechat/auth_permission;132 wechat/auth_group_permissions;"
     "134 wechat/auth_user_groups;136 wechat/auth_user_user_permissions;"
     "139 wechat/django_admin_log;140 wechat/django_session;181 unipub/django_migrations;"
     "184 unipub/auth_group;191 unipub/auth_group_permissions;193 unipub/auth_user_groups;"
     "195 unipub/auth_user_user_permissions;198 unipub/django_admin_log;"
     "200 unipub/django_content_type;201 unipub/auth_permission;203 unipub/auth_user;"
     "205 unipub/customer_head;213 unipub/django_session;223 unipub/tab2_comment;"
     "242 unipub/customer_province;244 unipub/customer_school;246 unipub/customer_customer;"
     "247 unipub/tab2_category;250 unipub/tab2_article;253 unipub/tab1_business;"
     "261 unipub/tab1_getbook;262 unipub/tab1_contactus",
     false},
    {"mysql-5.6.17-win-library-ru-s06_2014-05-26", "",
     "60 library/genres;146 library/favourites;162 library/news;166 library/users;"
     "176 library/book_comments;183 library/groups;184 library/upload_books;185 library/review",
     true},
    {"mysql-5.6.17-win-library-ru-s04_2014-05-09", "", "", true},
    {"mysql-5.6.17-win-library-ru-s01_2014-04-21", "", "", true},
    {"mysql-5.7.16-debian-portfolio-database", "", "", false},
    {"mysql-5.7.30-win-avito-test", "",
     "39 sys/sys_config;78 smorodin/customerprofiles;93 smorodin/products;95 smorodin/promotions;"
     "98 smorodin/manufactures details;105 smorodin/data;106 smorodin/customers;"
     "107 smorodin/manufactures;110 dataset/users;111 dataset/wallets;"
     "114 dataset/companywallets;122 dataset/transactions",
     true},
};

std::filesystem::path FolderOf(const Folder& f) {
    return RedoFixtures::DataFolder(f.archive, f.snapshot);
}

std::vector<std::pair<std::uint64_t, std::string>> Parse(const char* text) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        const std::size_t space = item.find(' ');
        out.emplace_back(std::stoull(item.substr(0, space)), item.substr(space + 1));
    }
    return out;
}

// Looks at stored positions of both log files.
struct LogBytes {
    explicit LogBytes(const std::filesystem::path& folder)
        : files{std::ifstream(folder / "ib_logfile0", std::ios::binary),
                std::ifstream(folder / "ib_logfile1", std::ios::binary)} {}
    int At(const std::string& log, std::uint64_t position) {
        std::ifstream& in = files[log == "1" ? 1 : 0];
        in.clear();
        in.seekg(static_cast<std::streamoff>(position));
        return in.get();
    }
    std::ifstream files[2];
};

}  // namespace

class RealRedoLogs : public ::testing::TestWithParam<Folder> {};

// Every table of the oracle is listed under its id, or named with its id as
// one whose definition is missing; every listed table holds exactly the
// records the independent reader counts for its id.
TEST_P(RealRedoLogs, TablesAndRecordsMatchIndependentReadings) {
    const Folder& f = GetParam();
    const auto folder = FolderOf(f);
    if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    RedoScanRun run(folder);
    ASSERT_FALSE(run.app.redoTables.empty());

    for (const auto& [id, name] : Parse(f.oracleIds)) {
        SCOPED_TRACE(name);
        const std::size_t slash = name.find('/');
        EXPECT_TRUE(run.Accounts(name.substr(0, slash), name.substr(slash + 1), id, f.windows))
            << "id " << id;
    }

    const auto counts = CountUndoRecords(folder);
    LogBytes logs(folder);
    std::set<std::uint64_t> ids;
    int inserts = 0, updates = 0, deletes = 0;
    for (const auto& t : run.app.redoTables) {
        SCOPED_TRACE(t->databaseName + "/" + t->tableName);
        EXPECT_TRUE(ids.insert(t->tableId).second) << "id " << t->tableId << " listed twice";
        const KindCounts k = CountKinds(*t, folder);
        const auto c = counts.count(t->tableId) ? counts.at(t->tableId) : UndoCounts{};
        EXPECT_EQ(k.inserts, c.inserts);
        EXPECT_EQ(k.updates, c.updates);
        EXPECT_EQ(k.deletes, c.deletes);
        inserts += k.inserts;
        updates += k.updates;
        deletes += k.deletes;
        EXPECT_EQ(k.mismatched, 0);
        // Every stored place is the record's type byte, a data byte of its block.
        for (const RedoRecordPlace& r : t->redoRecords) {
            const std::uint64_t p = r.Position();
            const int type = logs.At(r.FileNumber(), p);
            ASSERT_TRUE(type == 148 || type == 20) << "position " << p;
            ASSERT_GE((p - 2048) % 512, 12u);
            ASSERT_LT((p - 2048) % 512, 508u);
        }
    }
    EXPECT_EQ(run.app.counters.redoInserts, inserts);
    EXPECT_EQ(run.app.counters.redoUpdates, updates);
    EXPECT_EQ(run.app.counters.redoDeletes, deletes);
    EXPECT_EQ(run.app.counters.redoTables, static_cast<int>(run.app.redoTables.size()));
}

INSTANTIATE_TEST_SUITE_P(Folders, RealRedoLogs, ::testing::ValuesIn(kFolders),
                         [](const auto& info) {
                             std::string name = info.param.archive;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(RealRedoLogFacts, KnownRowsOfTheOracleFoldersAreCounted) {
    struct Case {
        const char* archive;
        const char* database;
        const char* table;
        std::uint64_t id;
        int inserts, updates, deletes;
    };
    // Logged changes of tables whose current rows the oracle server showed:
    // schema_migrations holds 41 rows, each logged as an insert; dataset.users
    // rows 21 to 25 after 7 inserts and 9 delete marks; wallets 3 rows.
    const Case cases[] = {
        {"mysql-5.5.50-debian-webistrano", "webistrano_production", "schema_migrations", 14, 41, 0,
         0},
        {"mysql-5.5.50-debian-webistrano", "webistrano_production", "users", 49, 1, 10, 0},
        {"mysql-5.7.30-win-avito-test", "dataset", "users", 110, 7, 0, 9},
        {"mysql-5.7.30-win-avito-test", "dataset", "wallets", 111, 3, 166, 0},
        {"mysql-5.7.30-win-avito-test", "dataset", "transactions", 122, 21, 1, 18},
    };
    std::map<std::string, std::unique_ptr<RedoScanRun>> runs;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.database) + "." + c.table);
        const auto folder = RedoFixtures::DataFolder(c.archive);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        auto& run = runs[c.archive];
        if (!run) run = std::make_unique<RedoScanRun>(folder);
        const TableInfo* found = nullptr;
        for (const auto& t : run->app.redoTables)
            if (t->databaseName == c.database && t->tableName == c.table && t->tableId == c.id)
                found = t.get();
        ASSERT_NE(found, nullptr);
        const KindCounts k = CountKinds(*found, folder);
        EXPECT_EQ(k.inserts, c.inserts);
        EXPECT_EQ(k.updates, c.updates);
        EXPECT_EQ(k.deletes, c.deletes);
        EXPECT_FALSE(found->columnNames.empty());
    }
}

// The log of 5.5.44 has run on into ib_logfile1: records there carry log
// number 1 and positions in that file.
TEST(RealRedoLogFacts, RecordsInTheSecondFileCarryItsNumber) {
    const auto folder = RedoFixtures::DataFolder("mysql-5.5.44-debian-unipub-wrapped");
    if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    RedoScanRun run(folder);
    std::size_t inFile1 = 0;
    for (const auto& t : run.app.redoTables) {
        for (const RedoRecordPlace& r : t->redoRecords) {
            if (r.File() != 1) continue;
            ++inFile1;
            EXPECT_TRUE(r.Position() < 5242880u);
        }
    }
    EXPECT_GT(inFile1, 1000u);
}

// One server at three dates: what the log held at an earlier date is still
// what the scan finds at a later one, at the same places.
TEST(RealRedoLogFacts, LaterSnapshotsKeepTheRecordsOfEarlierOnes) {
    const char* snapshots[] = {"mysql-5.6.17-win-library-ru-s01_2014-04-21",
                               "mysql-5.6.17-win-library-ru-s04_2014-05-09",
                               "mysql-5.6.17-win-library-ru-s06_2014-05-26"};
    std::vector<std::map<std::uint64_t, std::vector<std::uint64_t>>> positions;
    for (const char* s : snapshots) {
        const auto folder = RedoFixtures::DataFolder(s);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        RedoScanRun run(folder);
        auto& byId = positions.emplace_back();
        for (const auto& t : run.app.redoTables) {
            for (const RedoRecordPlace& r : t->redoRecords)
                byId[t->tableId].push_back(r.Position());
        }
    }
    for (std::size_t later = 1; later < positions.size(); ++later) {
        for (const auto& [id, earlier] : positions[later - 1]) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(positions[later].count(id));
            const auto& now = positions[later].at(id);
            ASSERT_GE(now.size(), earlier.size());
            EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), now.begin()));
        }
    }
}

// Tables of a database whose folder is gone are named with their records.
TEST(RealRedoLogFacts, TablesWithoutDefinitionAreNamed) {
    const auto folder = RedoFixtures::DataFolder("mysql-5.6.17-win-library-ru-s06_2014-05-26");
    if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    RedoScanRun run(folder);
    // One line for the name, with all its ids.
    EXPECT_TRUE(run.Accounts("_library.ru", "upload_books", 41));
    int lines = 0;
    for (const auto& line : run.Lines())
        lines += line.find("No definition was found for table _library.ru.upload_books (ids ") == 0;
    EXPECT_EQ(lines, 1);
    // Records of tables that ibdata1 names as the server's own are said to be
    // theirs, not to belong to ids named nowhere.
    EXPECT_TRUE(run.HasLineContaining(
        "logged records of the server's own tables that ibdata1 names (SYS_DATAFILES, "
        "SYS_TABLESPACES, mysql.innodb_index_stats, mysql.innodb_table_stats) are not listed."));
    EXPECT_FALSE(run.HasLineContaining("neither the redo log nor ibdata1"));
}

// The oracle asked live (it takes a few seconds a folder): every user table
// MariaDB lists for a copy of the folder is listed by the scan under its id,
// or named with its id as one whose definition is missing.
TEST(RealRedoLogsServer, TableIdsEqualThoseOfTheOracleServer) {
    if (std::getenv("QUANDREL_TEST_MYSQL_DATADIR") == nullptr)
        GTEST_SKIP() << "runs with the server suites";
    const Folder* folders[] = {&kFolders[0], &kFolders[2]};
    for (const Folder* f : folders) {
        SCOPED_TRACE(f->archive);
        const auto folder = FolderOf(*f);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        std::string problem;
        const auto oracle = OracleTableIds(folder, f->windows, problem);
        ASSERT_FALSE(oracle.empty()) << problem;
        RedoScanRun run(folder);
        for (const auto& [id, name] : oracle) {
            SCOPED_TRACE(name);
            const std::string decoded = DecodeTableFileName(name);
            const std::size_t slash = decoded.find('/');
            EXPECT_TRUE(run.Accounts(decoded.substr(0, slash), decoded.substr(slash + 1), id, true))
                << "id " << id;
        }
    }
}
