// What the updater's tests share: an Ed25519 key made for the run that signs
// installers the way the publisher does, and a scratch machine.ini naming the
// product, its installed version and the local update server.
#pragma once

#include <openssl/evp.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/settings.h"
#include "update_server.h"
#include "updater/installer_signature.h"

namespace updater_test {

class TestSigningKey {
  public:
    TestSigningKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (ctx && EVP_PKEY_keygen_init(ctx) == 1) EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestSigningKey() { EVP_PKEY_free(key_); }
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    std::string PublicHex() const {
        unsigned char raw[32];
        size_t length = sizeof raw;
        if (!key_ || EVP_PKEY_get_raw_public_key(key_, raw, &length) != 1) return {};
        static const char* hex = "0123456789abcdef";
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            text += hex[raw[i] >> 4];
            text += hex[raw[i] & 15];
        }
        return text;
    }

    // The detached signature of an installer with these bytes.
    std::string Sign(const std::string& installer) const {
        quandrel::Sha512Stream digest;
        digest.Update({reinterpret_cast<const std::uint8_t*>(installer.data()), installer.size()});
        const auto message = quandrel::InstallerSignedMessage(digest.Finish());
        std::string signature(64, '\0');
        size_t length = signature.size();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) != 1 ||
            EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                           message.data(), message.size()) != 1)
            signature.clear();
        EVP_MD_CTX_free(ctx);
        return signature;
    }

  private:
    EVP_PKEY* key_ = nullptr;
};

// A folder of its own for one test, removed afterwards.
class Scratch {
  public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quandrel-updater-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The product key of a machine.ini with these values (an empty value is left out).
inline void WriteMachineIni(const std::filesystem::path& file, const std::string& exeName,
                            const std::string& version, const std::string& extra = {}) {
    std::ofstream out(file, std::ios::trunc);
    out << "[SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel]\n";
    if (!exeName.empty()) out << "ExeName=" << exeName << "\n";
    if (!version.empty()) out << "Version=" << version << "\n";
    out << extra;
}

// A suite against one local update server, started for the suite. Each test
// names its own folder for the machine and user settings.
class UpdateServerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<LocalUpdateServer>();
        if (!server_->Start(startError_)) server_.reset();
    }
    static void TearDownTestSuite() { server_.reset(); }
    // Fails the test when the server did not start.
    static void UseSettingsIn(const std::filesystem::path& folder) {
        if (!server_) GTEST_FAIL() << "the local update server did not start: " << startError_;
        platform::Settings::SetMachineIniPath(folder / "machine.ini");
        platform::Settings::SetUserIniPath(folder / "profile.ini");
    }
    static void ForgetSettings() {
        platform::Settings::SetMachineIniPath({});
        platform::Settings::SetUserIniPath({});
    }

    static inline std::unique_ptr<LocalUpdateServer> server_;
    static inline std::string startError_;
};

}  // namespace updater_test
