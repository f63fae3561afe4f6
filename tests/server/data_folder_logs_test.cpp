// Data-folder discovery over folders made of real logs: the Windows MySQL
// 5.0.67 binary logs with their index (backslash entries), real general logs,
// and hand-made redo files; exact lists, node texts and version, and the
// folder's tree unchanged afterwards.
#include "server/data_folder_logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "platform/file.h"
#include "platform/scratch.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = QUANDREL_FIXTURES_DIR;
const fs::path kWinBinlogs = kFixtures / "binlog/mysql-5.0.67-community-win-statement";

// The parent folders are made first because an output stream does not create them, and a failed
// open would go unnoticed here. The stream is a temporary, so the file is closed and complete when
// the call returns.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Names, sizes, modes and contents of everything below the folder.
std::string TreeDigest(const fs::path& folder) {
    std::vector<std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        // Names are taken relative to the folder, so two digests of the same tree compare equal
        // wherever the scratch folder lies.
        std::string line = fs::relative(e.path(), folder).string() + " " +
                           std::to_string(static_cast<int>(e.status().permissions()));
        if (e.is_regular_file()) {
            std::string bytes;
            EXPECT_TRUE(platform::ReadWholeFile(e.path(), bytes));
            // std::hash gives equal results for equal bytes within one run of the program, which
            // is enough because both digests are taken by the same test.
            line += " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
        }
        lines.push_back(line);
    }
    // A directory iterator gives its entries in no set order; without the sort two digests of an
    // unchanged tree could differ.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Drops the folders but keeps the order, so the comparisons below check the order of a list as
// well as its members.
std::vector<std::string> Names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
}

class DataFolderLogs : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs.
        if (!fs::exists(kWinBinlogs / "mysql-bin.index")) GTEST_SKIP() << "fixture missing: " << kWinBinlogs;
        folder_ = scratch_ / "data";
        fs::create_directories(folder_);
        for (const auto& e : fs::directory_iterator(kWinBinlogs))
            if (e.path().extension() != ".txt") fs::copy_file(e.path(), folder_ / e.path().filename());
        app_.dataFolder = folder_;
        app_.chosenFolder = folder_;
    }
    // Gives back the mode that the first test takes from mysql.ibd. The error_code forms report a
    // missing file without throwing.
    void TearDown() override {
        std::error_code ec;
        if (fs::exists(folder_ / "mysql.ibd", ec)) fs::permissions(folder_ / "mysql.ibd", fs::perms::owner_all, ec);
    }

    // The engine lives for one call, so its three node texts are copied out before it goes; what
    // the search stores in app_ stays for the test to read. The ib_logfile0 path need not exist:
    // the second test surveys a folder without one.
    void Survey() {
        CLogEngine engine(app_);
        FindDataFolderLogs(engine, folder_ / "ib_logfile0");
        redoName_ = engine.m_redoLogName;
        binaryName_ = engine.m_binaryLogName;
        generalName_ = engine.m_generalLogName;
    }

    platform_test::ScratchFolder scratch_;
    fs::path folder_;
    AppState app_;
    std::string redoName_, binaryName_, generalName_;
};

TEST_F(DataFolderLogs, RealLogsAreListedExactlyAndTheFolderIsLeftAsItWas) {
    Write(folder_ / "ib_logfile0", std::string(2048, '\0'));
    Write(folder_ / "ib_logfile1", std::string(2048, '\0'));
    Write(folder_ / "ib_logfile3", std::string(2048, '\0'));  // after a gap: not listed
    fs::copy_file(kFixtures / "general_log/mysql-5.7.24-iso/general.log", folder_ / "host1.log");
    // The slow log and ddl_recovery.log end in .log too, yet the expected general list below holds
    // host1.log alone.
    Write(folder_ / "host1-slow.log", "slow\n");
    Write(folder_ / "ddl_recovery.log", std::string(16, '\x01'));
    // A second index that sorts after the server's: never chosen over it.
    Write(folder_ / "zz-relay.index", "./zz-relay.000001\n");
    // With this file the expected major version is 8; the other test has the same binary logs
    // without it and expects 5.
    Write(folder_ / "mysql.ibd", std::string(16384, '\0'));
    fs::permissions(folder_ / "mysql.ibd", fs::perms::owner_read);  // a read-only copy
    // Taken after the last setup write and before the survey, so a difference can come from the
    // survey alone.
    const std::string before = TreeDigest(scratch_.path());

    Survey();

    EXPECT_EQ(Names(app_.foundFiles[kRedo]), (std::vector<std::string>{"ib_logfile0", "ib_logfile1"}));
    std::vector<std::string> binlogs;
    for (int n = 1; n <= 19; ++n) {
        char name[32];
        // Six digits with leading zeros: n = 1 gives mysql-bin.000001 and n = 19 gives
        // mysql-bin.000019.
        std::snprintf(name, sizeof name, "mysql-bin.%06d", n);
        binlogs.push_back(name);
    }
    EXPECT_EQ(Names(app_.foundFiles[kBinary]), binlogs);
    EXPECT_EQ(app_.binaryIndexPath, folder_ / "mysql-bin.index");
    EXPECT_EQ(Names(app_.foundFiles[kGeneral]), (std::vector<std::string>{"host1.log"}));
    EXPECT_EQ(redoName_, (folder_ / "ib_logfile").string() + "(REDO LOGS)");
    EXPECT_EQ(binaryName_, (folder_ / "mysql-bin").string() + ".00000(BINARY LOGS)");
    EXPECT_EQ(generalName_, (folder_ / "host1.log").string() + "(GENERAL LOGS)");
    EXPECT_EQ(app_.dictionaryFilePath, folder_ / "mysql.ibd");
    EXPECT_EQ(app_.serverMajorVersion, 8);
    EXPECT_EQ(TreeDigest(scratch_.path()), before);
    EXPECT_TRUE(IsServerDataFolder(folder_));

    // An index picked by hand wins over the folder's own.
    app_.binaryLogPath = folder_ / "zz-relay.index";
    // Written after the digests were compared, since a new file changes the tree. It is the one
    // log that zz-relay.index names.
    Write(folder_ / "zz-relay.000001", "x");
    Survey();
    EXPECT_EQ(Names(app_.foundFiles[kBinary]), (std::vector<std::string>{"zz-relay.000001"}));
    EXPECT_EQ(binaryName_, (folder_ / "zz-relay").string() + ".00000(BINARY LOGS)");
}

TEST_F(DataFolderLogs, FoldersOfOneKindOnlyAreRecognisedAndSurveyed) {
    // Binary logs only, without their index: the numbered series is found.
    fs::remove(folder_ / "mysql-bin.index");
    EXPECT_TRUE(IsServerDataFolder(folder_));
    Survey();
    EXPECT_TRUE(app_.foundFiles[kRedo].empty());
    EXPECT_EQ(app_.foundFiles[kBinary].size(), 19u);
    EXPECT_EQ(app_.foundFiles[kBinary].front().filename(), "mysql-bin.000001");
    EXPECT_TRUE(app_.foundFiles[kGeneral].empty());
    EXPECT_EQ(generalName_, "");
    EXPECT_EQ(app_.serverMajorVersion, 5);

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool recognised;
    };
    // The .log pair shows that the ending does not decide: a real general log makes a folder
    // count, while app.log holding "x" does not.
    const Case cases[] = {
        {"MySQL 8.0.30 redo folder", [](const fs::path& f) { fs::create_directories(f / "#innodb_redo"); }, true},
        {"dictionary only", [](const fs::path& f) { Write(f / "mysql.ibd", "x"); }, true},
        {"general log only",
         [](const fs::path& f) {
             fs::copy_file(kFixtures / "general_log/mysql-9.2.0-iso/mysql.log", f / "mysql.log");
         },
         true},
        {"unrelated files", [](const fs::path& f) { Write(f / "notes.txt", "x"); Write(f / "app.log", "x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case keeps the files of one case from making the next one
        // recognised.
        const fs::path f = scratch_ / c.name;
        fs::create_directories(f);
        c.make(f);
        EXPECT_EQ(IsServerDataFolder(f), c.recognised);
    }
}

}  // namespace
