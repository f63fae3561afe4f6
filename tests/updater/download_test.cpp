// The installer download against a local HTTPS server: only an installer
// whose signature verifies under the program's key is kept, and then only in
// a private folder; every other outcome (bad, missing or cut signature,
// tampered bytes, cancel, a stalled server, no key) leaves no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/settings.h"
#include "update_server.h"
#include "updater/auto_updater.h"
#include "updater/installer_start.h"
#include "updater_test_support.h"

namespace {

namespace fs = std::filesystem;
using quandrel::CAutoUpdater;
using updater_test::Scratch;
using updater_test::TestSigningKey;

struct Recorder : quandrel::DownloadObserver {
    std::uint64_t length = 0, lastReceived = 0;
    int calls = 0;
    std::string lastText;
    std::atomic<bool>* cancelAt = nullptr;
    std::uint64_t cancelAfter = 0;
    void OnLength(std::uint64_t l) override { length = l; }
    void OnProgress(std::uint64_t received, const std::string& text) override {
        ++calls;
        lastReceived = received;
        lastText = text;
        if (cancelAt && received >= cancelAfter) *cancelAt = true;
    }
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t FilesBelow(const fs::path& folder) {
    size_t n = 0;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return 0;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_directory()) ++n;
    return n;
}

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const auto& l : lines) n += l == text;
    return n;
}

class DownloadTest : public updater_test::UpdateServerSuite {
  protected:
    void SetUp() override {
        UseSettingsIn(scratch_.path());
    }
    void TearDown() override {
        ForgetSettings();
    }
    // Publishes `installer` for the product `name` with `signature`
    // (nothing published when empty) and names the product in machine.ini.
    void Publish(const std::string& name, const std::string& installer, const std::string& signature) {
        server_->Put("upgrade/" + name + "/" + name + ".run", installer);
        if (!signature.empty()) server_->Put("upgrade/" + name + "/" + name + ".run.sig", signature);
        updater_test::WriteMachineIni(scratch_.path() / "machine.ini", name, "2.3.0.1");
    }
    CAutoUpdater Updater(const std::string& key) const {
        CAutoUpdater updater(key);
        updater.Http().caFile = server_->CaFile().string();
        updater.Http().connectTimeoutMs = 3000;
        updater.SetDownloadRoot(DownloadRoot());
        return updater;
    }
    fs::path DownloadRoot() const { return scratch_.path() / "cache"; }

    Scratch scratch_;
    TestSigningKey key_;
};


const std::string kInstaller = "#!/bin/sh\necho installed > \"$0.marker\"\n" + std::string(20000, '#') + "\n";

TEST_F(DownloadTest, VerifiedInstallerIsKeptPrivateAndExecutable) {
    Publish("qgood", kInstaller, key_.Sign(kInstaller));
    // An earlier download's folder is replaced; anything else there stays.
    fs::create_directories(DownloadRoot() / "download-earlier");
    std::ofstream(DownloadRoot() / "download-earlier" / "qgood.run") << "old";
    std::ofstream(DownloadRoot() / "notes.txt") << "kept";
    CAutoUpdater updater = Updater(key_.PublicHex());
    Recorder progress;
    std::atomic<bool> cancel{false};
    fs::path installer;
    ASSERT_EQ(updater.DownloadUpdate(server_->Url("upgrade/"), progress, cancel, installer), 0)
        << updater.LastError();
    ASSERT_FALSE(installer.empty());
    EXPECT_EQ(ReadAll(installer), kInstaller);
    EXPECT_EQ(installer.filename(), "qgood.run");
    struct stat info {};
    ASSERT_EQ(::stat(installer.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(installer.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(installer.parent_path().parent_path(), DownloadRoot());
    EXPECT_FALSE(fs::exists(DownloadRoot() / "download-earlier"));
    EXPECT_TRUE(fs::exists(DownloadRoot() / "notes.txt"));
    EXPECT_EQ(progress.length, kInstaller.size());
    EXPECT_EQ(progress.lastReceived, kInstaller.size());
    EXPECT_NE(progress.lastText.find("copied))"), std::string::npos) << progress.lastText;
    // One request for the signature, one for the installer, nothing else.
    const auto requests = server_->Requests();
    EXPECT_EQ(Count(requests, "GET /upgrade/qgood/qgood.run"), 1u);
    EXPECT_EQ(Count(requests, "GET /upgrade/qgood/qgood.run.sig"), 1u);

    // The verified installer starts, by its path alone.
    std::string error;
    ASSERT_TRUE(quandrel::StartInstaller(installer, error)) << error;
    const fs::path marker = installer.string() + ".marker";
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(DownloadTest, AnInstallerThatDoesNotVerifyIsRemoved) {
    const std::string tampered = kInstaller.substr(0, 100) + "rm -rf ~\n" + kInstaller.substr(100);
    struct Case {
        const char* name;
        std::string served;
        std::string signature;  // empty: none published
        bool expectInstallerFetched;
    };
    const std::string good = key_.Sign(kInstaller);
    TestSigningKey stranger;
    const Case cases[] = {
        {"tampered bytes", tampered, good, true},
        {"signed by another key", kInstaller, stranger.Sign(kInstaller), true},
        {"signature cut short", kInstaller, good.substr(0, 40), true},
        {"no signature published", kInstaller, "", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "qbad" + std::to_string(n++);
        Publish(name, c.served, c.signature);
        CAutoUpdater updater = Updater(key_.PublicHex());
        Recorder progress;
        std::atomic<bool> cancel{false};
        fs::path installer;
        EXPECT_EQ(updater.DownloadUpdate(server_->Url("upgrade/"), progress, cancel, installer), 7);
        EXPECT_TRUE(installer.empty());
        EXPECT_FALSE(updater.LastError().empty());
        EXPECT_EQ(FilesBelow(DownloadRoot()), 0u);
        EXPECT_EQ(Count(server_->Requests(), "GET /upgrade/" + name + "/" + name + ".run"),
                  c.expectInstallerFetched ? 1u : 0u);
    }
}

TEST_F(DownloadTest, NoKeyMeansNoInstallerIsAccepted) {
    Publish("qnokey", kInstaller, key_.Sign(kInstaller));
    for (const std::string& key : {std::string(), std::string("zz"), std::string(64, 'g')}) {
        CAutoUpdater updater = Updater(key);
        Recorder progress;
        std::atomic<bool> cancel{false};
        fs::path installer;
        EXPECT_EQ(updater.DownloadUpdate(server_->Url("upgrade/"), progress, cancel, installer), 7);
        EXPECT_TRUE(installer.empty());
    }
    EXPECT_EQ(Count(server_->Requests(), "GET /upgrade/qnokey/qnokey.run.sig"), 0u);
}

TEST_F(DownloadTest, CancelAndStallLeaveNothingBehind) {
    const std::string big = "#!/bin/sh\n" + std::string(64 * 1024, '#');
    Publish("qslow", big, key_.Sign(big));

    // Cancelled part-way through a slow transfer: no result box, no file.
    {
        CAutoUpdater updater = Updater(key_.PublicHex());
        std::atomic<bool> cancel{false};
        Recorder progress;
        progress.cancelAt = &cancel;
        progress.cancelAfter = 8 * 1024;
        fs::path installer;
        EXPECT_EQ(updater.DownloadUpdate(server_->Url("slow/upgrade/"), progress, cancel, installer), 0);
        EXPECT_TRUE(installer.empty());
        EXPECT_LT(progress.lastReceived, big.size());
        EXPECT_EQ(FilesBelow(DownloadRoot()), 0u);
    }
    // A server that stops sending: the low-speed limit ends the transfer.
    {
        CAutoUpdater updater = Updater(key_.PublicHex());
        updater.Http().lowSpeedBytes = 4000;
        updater.Http().lowSpeedSeconds = 1;
        std::atomic<bool> cancel{false};
        Recorder progress;
        fs::path installer;
        EXPECT_EQ(updater.DownloadUpdate(server_->Url("stall/upgrade/"), progress, cancel, installer), 7);
        EXPECT_TRUE(installer.empty());
        EXPECT_EQ(FilesBelow(DownloadRoot()), 0u);
    }
}

// Keys of small order, and encodings that are not canonical, let anyone
// forge a signature: they are refused as a missing key is, before anything
// is fetched. The forged signature (R the neutral point, S zero) verifies
// under the neutral point's key with a plain Ed25519 check.
TEST_F(DownloadTest, KeysOfSmallOrderOrNotCanonicalAreRefused) {
    std::string forged(64, '\0');
    forged[0] = 1;
    Publish("qforged", kInstaller, forged);
    const std::string ff(62, 'f');
    const char* keys[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
        "0100000000000000000000000000000000000000000000000000000000000000",  // neutral point
        "0000000000000000000000000000000000000000000000000000000000000080",  // order 4, sign bit
                                                                             // set
        "0100000000000000000000000000000000000000000000000000000000000080",  // neutral, sign bit
                                                                             // set
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",  // order 8
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",  // order 8, sign bit
                                                                             // set
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // order 2 (y = p - 1)
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p, not canonical
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1, not
                                                                             // canonical
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // y = 2^255 - 1
    };
    for (const char* hex : keys) {
        SCOPED_TRACE(hex);
        EXPECT_FALSE(quandrel::ParsePublicKey(hex).has_value());
        CAutoUpdater updater = Updater(hex);
        Recorder progress;
        std::atomic<bool> cancel{false};
        fs::path installer;
        EXPECT_EQ(updater.DownloadUpdate(server_->Url("upgrade/"), progress, cancel, installer), 7);
        EXPECT_TRUE(installer.empty());
        EXPECT_NE(updater.LastError().find("no key to check installers with"), std::string::npos)
            << updater.LastError();
    }
    EXPECT_EQ(Count(server_->Requests(), "GET /upgrade/qforged/qforged.run.sig"), 0u);
    // The check itself refuses them too, and still accepts a genuine key.
    std::array<std::uint8_t, 32> neutral{};
    neutral[0] = 1;
    const std::vector<std::uint8_t> forgedBytes(forged.begin(), forged.end());
    EXPECT_FALSE(quandrel::VerifyInstallerSignature(neutral, {}, forgedBytes));
    EXPECT_TRUE(quandrel::ParsePublicKey(key_.PublicHex()).has_value());
}

// An installer larger than the cap never fills the disk: an answer that
// announces more is refused before its body, and a body without a length that
// runs on is cut at the cap; each says so, and nothing stays behind.
TEST_F(DownloadTest, AnInstallerPastTheCapIsRefused) {
    Publish("qhuge", kInstaller, key_.Sign(kInstaller));
    constexpr std::uint64_t kCap = 256 * 1024;
    struct Case {
        const char* route;
        const char* message;
    };
    for (const Case& c :
         {Case{"endless/upgrade/", "ran past 262144 bytes"},
          Case{"biglength/upgrade/", "announced with 1099511627776 bytes, more than the 262144"}}) {
        SCOPED_TRACE(c.route);
        CAutoUpdater updater = Updater(key_.PublicHex());
        updater.SetInstallerCap(kCap);
        Recorder progress;
        std::atomic<bool> cancel{false};
        fs::path installer;
        EXPECT_EQ(updater.DownloadUpdate(server_->Url(c.route), progress, cancel, installer), 7);
        EXPECT_TRUE(installer.empty());
        EXPECT_NE(updater.LastError().find(c.message), std::string::npos) << updater.LastError();
        EXPECT_LE(progress.lastReceived, kCap);
        EXPECT_EQ(FilesBelow(DownloadRoot()), 0u);
    }
    // Within the cap the same installer arrives whole.
    CAutoUpdater updater = Updater(key_.PublicHex());
    updater.SetInstallerCap(kInstaller.size());
    Recorder progress;
    std::atomic<bool> cancel{false};
    fs::path installer;
    EXPECT_EQ(updater.DownloadUpdate(server_->Url("upgrade/"), progress, cancel, installer), 0)
        << updater.LastError();
    EXPECT_EQ(ReadAll(installer), kInstaller);
}

// Two instances download side by side: the second one's clearing of earlier
// downloads leaves the first one's verified installer in place; once the
// first is gone, its folder is an earlier download like any other.
TEST_F(DownloadTest, ASecondInstanceKeepsTheFirstOnesDownload) {
    Publish("qtwo", kInstaller, key_.Sign(kInstaller));
    auto download = [&](CAutoUpdater& updater) {
        Recorder progress;
        std::atomic<bool> cancel{false};
        fs::path installer;
        EXPECT_EQ(updater.DownloadUpdate(server_->Url("upgrade/"), progress, cancel, installer), 0)
            << updater.LastError();
        return installer;
    };
    auto first = std::make_unique<CAutoUpdater>(Updater(key_.PublicHex()));
    const fs::path firstInstaller = download(*first);
    CAutoUpdater second = Updater(key_.PublicHex());
    const fs::path secondInstaller = download(second);
    ASSERT_FALSE(firstInstaller.empty());
    ASSERT_FALSE(secondInstaller.empty());
    EXPECT_NE(firstInstaller.parent_path(), secondInstaller.parent_path());
    EXPECT_EQ(ReadAll(firstInstaller), kInstaller);
    EXPECT_EQ(::access(firstInstaller.c_str(), X_OK), 0);

    first.reset();
    CAutoUpdater third = Updater(key_.PublicHex());
    const fs::path thirdInstaller = download(third);
    EXPECT_FALSE(fs::exists(firstInstaller.parent_path()));
    EXPECT_TRUE(fs::exists(secondInstaller));
    EXPECT_TRUE(fs::exists(thirdInstaller));
    // A second download by one updater replaces its own first one.
    const fs::path again = download(third);
    EXPECT_FALSE(fs::exists(thirdInstaller.parent_path()));
    EXPECT_TRUE(fs::exists(again));
}

TEST(InstallerStartTest, OnlyAnExecutableFileByItsFullPathStarts) {
    Scratch scratch;
    const fs::path plain = scratch.path() / "plain.run";
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0600);
    std::string error;
    for (const fs::path& p : {plain, fs::path("relative.run"), scratch.path() / "missing.run", scratch.path()}) {
        error.clear();
        EXPECT_FALSE(quandrel::StartInstaller(p, error)) << p;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
