// The update check against a local HTTPS server, one case per answer the
// server (or its absence) can give. Each check must end in its own result
// code, must not write any file, and must not reach the network when the
// installed version or a safe https address is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "platform/settings.h"
#include "update_server.h"
#include "updater/auto_updater.h"
#include "updater_test_support.h"

namespace {

namespace fs = std::filesystem;
using quandrel::CAutoUpdater;
using updater_test::Scratch;
using updater_test::WriteMachineIni;

class UpdateCheckTest : public updater_test::UpdateServerSuite {
  protected:
    void SetUp() override {
        UseSettingsIn(scratch_.path());
    }
    void TearDown() override {
        ForgetSettings();
    }
    CAutoUpdater Updater(bool trust = true) const {
        CAutoUpdater updater("");
        updater.SetPauseBeforeOpen(std::chrono::milliseconds(0));
        updater.Http().connectTimeoutMs = 3000;
        if (trust) updater.Http().caFile = server_->CaFile().string();
        return updater;
    }

    Scratch scratch_;
};


TEST_F(UpdateCheckTest, EachAnswerGivesItsResultCode) {
    const std::string closed = "https://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/upgrade/";
    struct Case {
        const char* name;
        std::string exeName;  // the product and its folder on the server
        std::string versionFile;  // empty: no file on the server
        std::string base;
        int expected;
        std::string offered;
        bool trust = true;
        std::string installed = "2.3.0.1";
    };
    const std::string longFirstLine = "2.3.0.1 " + std::string(5000, 'x') + "\n3.0.0.0\n";
    const Case cases[] = {
        {"newer", "qnewer", "2.3.0.4 fixes\n", server_->Url("upgrade/"), 1, "2.3.0.4"},
        {"new major", "qmajor", "3.0.0.0\n", server_->Url("upgrade/"), 2, "3.0.0.0"},
        {"up to date", "qsame", "2.3.0.1\n", server_->Url("upgrade/"), 9, "2.3.0.1"},
        {"second line overrides", "qsecond", "3.0.0.0\n2.3.0.1\n", server_->Url("upgrade/"), 9, "3.0.0.0"},
        {"second line newer", "qboth", "2.3.0.4\n3.0.0.0\n", server_->Url("upgrade/"), 3, "2.3.0.4"},
        {"malformed", "qbad", "<html>oops</html>\n", server_->Url("upgrade/"), 0, "<html>o"},
        // Only the first 4096 bytes are read: the second line lies beyond them.
        {"oversize body", "qlong", longFirstLine, server_->Url("upgrade/"), 9, "2.3.0.1"},
        {"missing file", "qnone", "", server_->Url("upgrade/"), 5, ""},
        {"server error", "qerror", "2.3.0.4\n", server_->Url("status/500/upgrade/"), 5, ""},
        {"nothing listens", "qnewer", "", closed, 4, ""},
        {"untrusted certificate", "qnewer", "", server_->Url("upgrade/"), 4, "", false},
        {"no installed version", "qnoversion", "3.0.0.0\n", server_->Url("upgrade/"), 8, "", true, ""},
        {"unsafe product name", "../etc", "", server_->Url("upgrade/"), 8, ""},
        {"plain http", "qhttp", "3.0.0.0\n", "http://127.0.0.1:" + std::to_string(server_->Port()) + "/upgrade/", 4, ""},
        {"no update server set up", "qnewer", "", "", 4, ""},
    };
    // No check may leave a file in the folder the program runs in.
    const fs::path cwd = scratch_.path() / "cwd";
    fs::create_directories(cwd);
    const fs::path before = fs::current_path();
    fs::current_path(cwd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.versionFile.empty()) server_->Put("upgrade/" + c.exeName + "/" + c.exeName + ".txt", c.versionFile);
        WriteMachineIni(scratch_.path() / "machine.ini", c.exeName, c.installed);
        const size_t requestsBefore = server_->Requests().size();
        CAutoUpdater updater = Updater(c.trust);
        EXPECT_EQ(updater.CheckForUpdate(c.base), c.expected) << updater.LastError();
        EXPECT_EQ(updater.OfferedVersion(), c.offered);
        if (c.expected != 1 && c.expected != 2 && c.expected != 3 && c.expected != 9) {
            EXPECT_FALSE(updater.LastError().empty());
        }
        // Refused before the network: nothing reached the server.
        if (c.expected == 8 || std::string(c.name) == "plain http") {
            EXPECT_EQ(server_->Requests().size(), requestsBefore);
        }
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(cwd));
}

TEST_F(UpdateCheckTest, BaseAddressComesFromTheMachineSettingOrTheBuild) {
    WriteMachineIni(scratch_.path() / "machine.ini", "quandrel", "1.0");
    EXPECT_EQ(quandrel::UpdateBaseUrl(""), "");
    EXPECT_EQ(quandrel::UpdateBaseUrl("updates.quandrel.example"), "https://updates.quandrel.example/upgrade/");
    WriteMachineIni(scratch_.path() / "machine.ini", "quandrel", "1.0",
                    "UpdateBaseUrl=https://127.0.0.1:1/upgrade/\nUpdateCaFile=/tmp/ca.pem\n");
    EXPECT_EQ(quandrel::UpdateBaseUrl("updates.quandrel.example"), "https://127.0.0.1:1/upgrade/");
    EXPECT_EQ(quandrel::UpdateCaFile(), "/tmp/ca.pem");
}

}  // namespace
