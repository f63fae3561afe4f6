// CAutoUpdater: asks the update server whether a newer Quandrel is published,
// and downloads its installer.
//
// The server keeps, per product, under <base URL><ExeName>/ :
//   <ExeName>.txt      the version file: up to two lines, each with a version
//                      in its first 7 characters (the rest of a line is free
//                      text);
//   <ExeName>.run      the installer, a self-contained program;
//   <ExeName>.run.sig  its detached signature (installer_signature.h).
// ExeName and the installed "Version" are settings of the product key.
//
// Nothing here touches a window: the check and the download block the thread
// that calls them (callers run them off the UI thread) and report through
// result codes and an observer. A check and a download never run at the same
// time on one object. No exception leaves either.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/http.h"

namespace quandrel {

// Result codes of CheckForUpdate.
enum UpdateCheckResult : int {
    kUpdateMalformed = 0,    // a version in the file or the settings is not a version
    kUpdateNewer = 1,        // a newer version of the installed major release
    kUpdateNewMajor = 2,     // a newer major release
    kUpdateSecondLine = 3,   // the first line offers a newer version, the second line another
    kUpdateNoConnection = 4, // the server could not be reached (or no server is set up)
    kUpdateOpenFailed = 5,   // the server did not give the version file
    kUpdateReadFailed = 6,   // the version file broke off while it was read
    kUpdateNoVersion = 8,    // the installed version (or the product's name) is not known
    kUpdateUpToDate = 9,
};

// Result codes of DownloadUpdate.
enum UpdateDownloadResult : int {
    kDownloadDone = 0,          // downloaded and verified, or cancelled (see DownloadUpdate)
    kDownloadNoConnection = 4,
    kDownloadNotPrepared = 5,   // the product's name is not usable, or no private folder
    kDownloadFailed = 7,        // the transfer, the file or the signature failed
};

// What the download tells its caller while it runs. Called on the download's
// thread, at most a few dozen times a second, and once more at the end of
// the transfer.
class DownloadObserver {
  public:
    virtual ~DownloadObserver() = default;
    // The installer's length, 0 when the server did not say.
    virtual void OnLength(std::uint64_t length) = 0;
    // `received` bytes so far, and the rate and progress text to show.
    virtual void OnProgress(std::uint64_t received, const std::string& text) = 0;
};

// The most bytes an installer download may have.
inline constexpr std::uint64_t kInstallerCapBytes = 512ull * 1024 * 1024;

class CAutoUpdater {
  public:
    // `publicKeyHex`: the 64 hexadecimal digits of the Ed25519 key that signs
    // installers. Empty or malformed: no installer is ever accepted.
    explicit CAutoUpdater(std::string publicKeyHex);

    // The product key of the settings.
    [[nodiscard]] std::string GetProductKeyPath() const;
    // The installed "Version" under `keyPath` (installed settings); empty
    // when missing.
    [[nodiscard]] std::string ReadInstalledVersion(const std::string& keyPath) const;

    // Compares a candidate version with the installed one: 2 the candidate's
    // major number is higher, 1 a minor part is higher, 0 equal, -1 older,
    // -21 the candidate is not a version, -22 the installed one is not.
    [[nodiscard]] static int CompareVersions(std::string newer, std::string installed);
    // True when every byte is a decimal digit (and for the empty text).
    [[nodiscard]] static bool IsAllDigits(std::string text);
    // The result of a version file's `body` against `installed`, with the
    // offered and second versions it names (cleared first).
    [[nodiscard]] static int EvaluateVersionFile(const std::string& body, const std::string& installed,
                                                 std::string& offered, std::string& second);
    // True for a name usable as one file-name and address component:
    // 1 to 129 bytes of [A-Za-z0-9._-], not starting with a dot.
    [[nodiscard]] static bool IsSafeExeName(const std::string& name);

    // Asks the server at `baseUrl` (an https address ending in "/") for the
    // version file; returns an UpdateCheckResult. `cancel` may be null; a
    // cancelled check returns kUpdateNoConnection.
    [[nodiscard]] int CheckForUpdate(const std::string& baseUrl,
                                     const std::atomic<bool>* cancel = nullptr);

    // Downloads the installer into a new private folder under the user's
    // cache (the folders of earlier downloads there are removed first, but
    // not one that another updater still holds: each updater keeps its
    // folder locked until its next download or its end) and checks its
    // signature. An installer announced or arriving with more than the cap's
    // bytes is refused with its own message. On kDownloadDone with `installerPath`
    // set, the file is verified and executable by its owner only. When
    // `cancel` is set during the download, the partial file is removed,
    // `installerPath` stays empty, and the result is kDownloadDone, as the
    // wizard expects (it shows nothing for a cancelled download).
    [[nodiscard]] int DownloadUpdate(const std::string& baseUrl, DownloadObserver& observer,
                                     const std::atomic<bool>& cancel,
                                     std::filesystem::path& installerPath);

    // The versions of the last check.
    const std::string& OfferedVersion() const { return m_szOfferedVersion; }
    const std::string& SecondVersion() const { return m_szSecondVersion; }
    const std::string& ExeName() const { return m_szExeName; }
    // What went wrong in the last check or download, for the log and the
    // result box; empty after a success.
    const std::string& LastError() const { return lastError_; }

    // Transfer limits and the pause before each request (500 ms); tests
    // shorten them and name the authority of their own certificate.
    platform::HttpOptions& Http() { return http_; }
    void SetPauseBeforeOpen(std::chrono::milliseconds pause) { pause_ = pause; }
    // The most bytes an installer may have (default kInstallerCapBytes).
    void SetInstallerCap(std::uint64_t bytes) { installerCap_ = bytes; }
    // Where private download folders are made (default: the user's cache).
    void SetDownloadRoot(std::filesystem::path root) { downloadRoot_ = std::move(root); }
    // The clock the progress texts count seconds with.
    void SetClock(std::function<std::chrono::steady_clock::time_point()> clock) {
        clock_ = std::move(clock);
    }

  private:
    // The lock this updater holds on its verified download's folder.
    struct FolderLock {
        int fd = -1;
        FolderLock() = default;
        FolderLock(FolderLock&& other) noexcept : fd(other.fd) { other.fd = -1; }
        FolderLock& operator=(FolderLock&& other) noexcept {
            if (this != &other) {
                Release();
                fd = other.fd;
                other.fd = -1;
            }
            return *this;
        }
        ~FolderLock() { Release(); }
        void Release();
    };

    std::string ReadExeName() const;

    std::string publicKeyHex_;
    std::string m_szExeName;
    std::string m_strKeyPath;
    std::string m_szOfferedVersion;
    std::string m_szSecondVersion;
    std::uint64_t m_nContentLength = 0;
    std::string lastError_;
    platform::HttpOptions http_;
    std::chrono::milliseconds pause_{500};
    std::filesystem::path downloadRoot_;
    std::uint64_t installerCap_ = kInstallerCapBytes;
    FolderLock folderLock_;
    std::function<std::chrono::steady_clock::time_point()> clock_;
};

// The update server's base address: the machine setting "UpdateBaseUrl" of
// the product key when set, else "https://<buildHost>/upgrade/", else empty
// (no update server is set up).
[[nodiscard]] std::string UpdateBaseUrl(const std::string& buildHost);
// The machine setting "UpdateCaFile" of the product key: a file of
// certificate authorities to trust for the update server; empty when unset.
[[nodiscard]] std::string UpdateCaFile();

}  // namespace quandrel
