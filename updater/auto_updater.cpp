/*
 * Grades a server's version file against the installed version and downloads an installer, which
 * is handed out only after its signature verifies. CheckForUpdate takes the version and program
 * name from the settings, fetches the small text file and lets EvaluateVersionFile turn it into a
 * result. DownloadUpdate needs no earlier check, as it reads the name again; it fetches the
 * signature first, then writes and hashes the installer in one pass. The lock on the download
 * folder belongs to the updater object, so that object must live until the installer has been
 * started. Failures return a code and leave their reason in lastError_.
 */
#include "updater/auto_updater.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "updater/installer_signature.h"
#include "updater/update_texts.h"

namespace fs = std::filesystem;

namespace quandrel {

namespace {

using platform::Hive;
using platform::HttpError;
using platform::Settings;

// Evaluation looks at no more than seven characters of each of the first two lines, so a small cap
// is enough and keeps a wrong answer from filling memory.
constexpr std::size_t kVersionFileCap = 4096;
constexpr std::size_t kSignatureCap = 1024;
constexpr const char* kInstallerSuffix = ".run";
// Progress reaches the window at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

std::string ProductKey() { return resources::LoadString(resources::IDS_PRODUCT_KEY); }
std::string FallbackKey() { return resources::LoadString(resources::IDS_PRODUCT_KEY_FALLBACK); }

// A value of the product key, or of the fallback key when the first has none.
std::string ReadProductValue(const std::string& keyPath, const char* name) {
    std::string value = Settings::ReadString(Hive::LocalMachine, keyPath, name);
    // The fallback is consulted only when the whole key is absent. A key that exists but lacks
    // this value gives an empty string, which callers treat as not recorded.
    if (value.empty() && !Settings::KeyExists(Hive::LocalMachine, keyPath))
        value = Settings::ReadString(Hive::LocalMachine, FallbackKey(), name);
    return value;
}

// The version parts of `text` in four slots, the major number first; false
// when it is not a version.
bool SplitVersion(const std::string& text, long long slots[4]) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    // The bound includes the end of the text: after the last dot of "4.1." the position equals the
    // size, where substr still yields an empty part instead of throwing.
    while (at <= text.size()) {
        const std::size_t dot = text.find('.', at);
        const std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        // Empty parts are skipped, so ".4.1." gives 4 and 1, and "..." gives no parts at all and
        // is refused below.
        if (!part.empty()) parts.push_back(part);
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    if (parts.empty() || parts.size() > 4) return false;
    for (int i = 0; i < 4; ++i) slots[i] = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!CAutoUpdater::IsAllDigits(parts[i])) return false;
        long long value = 0;
        for (char c : parts[i]) {
            value = value * 10 + (c - '0');
            // Saturating here keeps a long run of digits from overflowing the long long. Breaking
            // off early hides no bad character, because the whole part was checked for digits
            // first; two numbers beyond the limit compare as equal.
            if (value > INT_MAX) {
                value = INT_MAX;
                break;
            }
        }
        slots[i] = value;
    }
    return true;
}

// Waits in steps of about 10 ms so that a cancel is noticed quickly. It returns nothing, so the
// caller has to look at the flag itself; a null flag means the full wait.
void Pause(std::chrono::milliseconds pause, const std::atomic<bool>* cancel) {
    const auto end = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < end) {
        if (cancel && cancel->load()) return;
        // The cast cuts fractions, so 0.4 ms left would become a sleep of 0 and the loop would
        // spin; the added millisecond prevents that.
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(10),
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()) +
                std::chrono::milliseconds(1)));
    }
}

// A single write may take fewer bytes than asked, so the rest is offered again until nothing is
// left. A call interrupted by a signal is repeated and does not count as a failure.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Earlier downloads are not kept: as the installer was always written anew,
// each download replaces the folders of those before it. Only this
// program's own "download-" folders go; a link is removed as a link. A folder
// that another instance (or another updater here) still holds locked is its
// verified installer waiting to run, and stays.
void RemoveEarlierDownloads(const fs::path& root) {
    // Errors are collected, not thrown: a root that cannot be read simply ends the loop, and an
    // entry that cannot be removed is left for a later download.
    std::error_code ec;
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().rfind("download-", 0) != 0) continue;
        std::error_code ignored;
        // The link test comes first because is_directory follows links. A link to a folder is thus
        // unlinked itself and its target is left untouched.
        if (it->is_symlink(ignored) || !it->is_directory(ignored)) {
            fs::remove(it->path(), ignored);
            continue;
        }
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // The lock attempt must not block, or a download would wait for as long as another updater
        // lives. flock belongs to the open descriptor, so this refuses a folder held by another
        // updater in the same process as well. The lock is kept during the removal and goes with
        // the close.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove_all(it->path(), ignored);
        ::close(fd);
    }
}

// A folder of its own for one download: mode 0700, a name no one can guess
// ahead, below a root that is made 0700 when it is new.
bool MakePrivateFolder(const fs::path& root, fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        error = "the folder " + root.string() + " could not be made: " + ec.message();
        return false;
    }
    std::string pattern = (root / "download-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        error = "no private download folder could be made in " + root.string() + ": " + std::strerror(errno);
        return false;
    }
    folder = buffer.data();
    return true;
}

// Holds the download root locked while earlier downloads are removed and a
// new folder is made and locked, so that no instance removes a folder in the
// moment between its making and its lock.
class RootLock {
  public:
    // Waits until any other holder of the root lock is done, and tries again when a signal
    // interrupts the wait. The root has to exist by now, since opening it does not create it.
    explicit RootLock(const fs::path& root) {
        fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~RootLock() {
        // Closing the descriptor also drops the lock, so the object's scope is the locked section.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time, by which point the number could belong
    // to another file.
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace

// Closing the descriptor gives up the flock, after which another download may remove the folder.
// Resetting it to -1 makes a second call do nothing.
void CAutoUpdater::FolderLock::Release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The key is only stored here; a missing or malformed one shows up when DownloadUpdate parses it.
CAutoUpdater::CAutoUpdater(std::string publicKeyHex) : publicKeyHex_(std::move(publicKeyHex)) {
    // Elapsed time and progress spacing both come from this clock; a steady one keeps them right
    // when the system time is changed.
    clock_ = [] { return std::chrono::steady_clock::now(); };
}

std::string CAutoUpdater::GetProductKeyPath() const { return ProductKey(); }

std::string CAutoUpdater::ReadInstalledVersion(const std::string& keyPath) const {
    std::string version = ReadProductValue(keyPath, "Version");
    // An overlong value is treated as absent and not cut, since a cut version could compare as a
    // different one.
    return version.size() > 259 ? std::string() : version;
}

std::string CAutoUpdater::ReadExeName() const {
    std::string name = ReadProductValue(ProductKey(), "ExeName");
    return name.size() > 129 ? std::string() : name;
}

// Empty text passes, so SplitVersion has to drop empty parts before it asks.
bool CAutoUpdater::IsAllDigits(std::string text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Without slashes the name stays a single path component, and refusing a leading dot rules out
// ".." and hidden files. Bytes above 127 fail too, as just the listed ASCII characters pass.
bool CAutoUpdater::IsSafeExeName(const std::string& name) {
    if (name.empty() || name.size() > 129 || name[0] == '.') return false;
    for (unsigned char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

int CAutoUpdater::CompareVersions(std::string newer, std::string installed) {
    long long n[4], i[4];
    // The candidate is split first, so when both strings are bad the result is -21.
    if (!SplitVersion(newer, n)) return -21;
    if (!SplitVersion(installed, i)) return -22;
    if (i[0] < n[0]) return 2;
    if (n[0] < i[0]) return -1;
    for (int k = 1; k < 4; ++k) {
        if (n[k] > i[k]) return 1;
        if (n[k] < i[k]) return -1;
    }
    return 0;
}

int CAutoUpdater::EvaluateVersionFile(const std::string& body, const std::string& installed,
                                      std::string& offered, std::string& second) {
    offered.clear();
    second.clear();
    // An empty body keeps this 0 and so ends as up to date, not as malformed.
    int r = 0;
    if (!body.empty()) {
        // Lines end at LF; a CR the server sent before it stays in the line.
        const std::size_t end1 = body.find('\n');
        offered = body.substr(0, std::min<std::size_t>(7, end1));
        r = CompareVersions(offered, installed);
        if (end1 != std::string::npos && end1 + 1 < body.size()) {
            const std::size_t end2 = body.find('\n', end1 + 1);
            const std::size_t length = end2 == std::string::npos ? body.size() - end1 - 1 : end2 - end1 - 1;
            const std::string version = body.substr(end1 + 1, std::min<std::size_t>(7, length));
            const int s = CompareVersions(version, installed);
            second = version;
            // Only a first line graded exactly 1 turns a second line into 3, whatever that line
            // holds. In all other cases the second grade wins, even over a newer major or a
            // malformed first line.
            r = r == 1 ? 3 : s;
            if (s == 1 || s == -1) offered = version;
        }
    }
    // An older version on the server counts as up to date, so no downgrade is offered. The split
    // errors -21 and -22 fall to the default.
    switch (r) {
        case 0:
        case -1: return kUpdateUpToDate;
        case 1: return kUpdateNewer;
        case 2: return kUpdateNewMajor;
        case 3: return kUpdateSecondLine;
        default: return kUpdateMalformed;
    }
}

int CAutoUpdater::CheckForUpdate(const std::string& baseUrl, const std::atomic<bool>* cancel) {
    lastError_.clear();
    m_szOfferedVersion.clear();
    m_szSecondVersion.clear();
    if (baseUrl.empty()) {
        lastError_ = "No update server is set up for this build.";
        return kUpdateNoConnection;
    }
    // Plain http is refused before any request is made.
    if (!platform::IsHttpsAddress(baseUrl)) {
        lastError_ = "The update server's address is not an https address: " + baseUrl;
        return kUpdateNoConnection;
    }
    m_strKeyPath = GetProductKeyPath();
    const std::string installed = ReadInstalledVersion(m_strKeyPath);
    if (installed.empty()) {
        lastError_ = "The installed version is not recorded.";
        return kUpdateNoVersion;
    }
    m_szExeName = ReadExeName();
    // The name must pass before it is put into the URL below.
    if (!IsSafeExeName(m_szExeName)) {
        lastError_ = "The product's program name is missing or not a plain file name.";
        return kUpdateNoVersion;
    }
    const std::string name = platform::UrlEncodeComponent(m_szExeName);
    // The name is appended directly, so the base has to end in a slash: "upgrade/" and "quandrel"
    // give "upgrade/quandrel/quandrel.txt".
    const std::string url = baseUrl + name + "/" + name + ".txt";

    // A cancel only shortens this pause; the request below receives the same flag and has to act
    // on it.
    Pause(pause_, cancel);
    platform::HttpOptions options = http_;
    // The options are a copy, so this cap does not carry over to later requests.
    options.capBytes = kVersionFileCap;
    std::string body;
    const platform::HttpResult got = platform::HttpGetText(url, options, body, cancel);
    switch (got.error) {
        case HttpError::kNone: break;
        case HttpError::kStatus:
            lastError_ = url + ": " + got.message;
            return kUpdateOpenFailed;
        case HttpError::kRead:
        case HttpError::kSinkFailed:
            lastError_ = url + ": " + got.message;
            return kUpdateReadFailed;
        // Bytes already received prove that the server was reached, so the timeout counts as a
        // failed read; with none it counts as no connection.
        case HttpError::kTimeout:
            lastError_ = url + ": " + got.message;
            return got.received > 0 ? kUpdateReadFailed : kUpdateNoConnection;
        // A cancelled request also lands here and returns kUpdateNoConnection, so a caller that
        // cancels should consult its own flag before showing the result.
        default:
            lastError_ = url + ": " + got.message;
            return kUpdateNoConnection;
    }
    const int result = EvaluateVersionFile(body, installed, m_szOfferedVersion, m_szSecondVersion);
    if (result == kUpdateMalformed) lastError_ = "The version file of " + url + " holds no valid version.";
    return result;
}

int CAutoUpdater::DownloadUpdate(const std::string& baseUrl, DownloadObserver& observer,
                                 const std::atomic<bool>& cancel, fs::path& installerPath) {
    lastError_.clear();
    // The path stays empty on every return except the verified one at the end, so callers can rely
    // on it rather than on the result code.
    installerPath.clear();
    // The key is parsed before anything else, so a build without a usable key sends no request and
    // touches no folder.
    const auto key = ParsePublicKey(publicKeyHex_);
    if (!key) {
        lastError_ = "This build holds no key to check installers with, so no installer is accepted.";
        return kDownloadFailed;
    }
    if (baseUrl.empty() || !platform::IsHttpsAddress(baseUrl)) {
        lastError_ = baseUrl.empty() ? "No update server is set up for this build."
                                     : "The update server's address is not an https address: " + baseUrl;
        return kDownloadNoConnection;
    }
    m_szExeName = ReadExeName();
    if (!IsSafeExeName(m_szExeName)) {
        lastError_ = "The product's program name is missing or not a plain file name.";
        return kDownloadNotPrepared;
    }
    // Cancelling is no error: it returns the same code as success, and the empty path tells the
    // two apart.
    if (cancel.load()) return kDownloadDone;

    const fs::path root = downloadRoot_.empty() ? platform::WorkFolder() / "updates" : downloadRoot_;
    fs::path folder;
    // This updater's own earlier download goes like any other.
    folderLock_.Release();
    if (root.empty()) {
        lastError_ = "There is no cache folder to download into.";
        return kDownloadNotPrepared;
    }
    {
        std::error_code ec;
        // The root has to be made before the lock, which is taken by opening that folder.
        fs::create_directories(root, ec);
        RootLock rootLock(root);
        RemoveEarlierDownloads(root);
        if (!MakePrivateFolder(root, folder, lastError_)) return kDownloadNotPrepared;
        // Held until the next download or the end of this updater: no other
        // instance removes the folder while its installer waits to run.
        folderLock_.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The new folder should be free, because other instances wait for the root lock before
        // they clean up. The block's end releases the root lock, so they are not held up during
        // the transfer.
        if (folderLock_.fd < 0 || ::flock(folderLock_.fd, LOCK_EX | LOCK_NB) != 0) {
            lastError_ = "The download folder " + folder.string() +
                         " could not be locked: " + std::strerror(errno);
            fs::remove_all(folder, ec);
            folderLock_.Release();
            return kDownloadNotPrepared;
        }
    }
    const fs::path file = folder / (m_szExeName + kInstallerSuffix);
    // Removes the folder with whatever the file holds so far, while its lock is still held. It
    // does not close the installer file, so paths that opened it close it first.
    auto discard = [this, &folder] {
        std::error_code ec;
        fs::remove_all(folder, ec);
        folderLock_.Release();
    };
    // O_EXCL insists on creating the file anew. It has no execute permission while its contents
    // are still arriving.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        lastError_ = "The installer file " + file.string() + " could not be made: " + std::strerror(errno);
        discard();
        return kDownloadFailed;
    }

    const std::string name = platform::UrlEncodeComponent(m_szExeName);
    const std::string url = baseUrl + name + "/" + name + kInstallerSuffix;
    // Closes the file and removes the folder, so the caller must return its result at once and not
    // touch the descriptor again. On a cancel lastError_ stays empty, as it was cleared at the
    // start.
    auto failure = [&](const platform::HttpResult& got, const std::string& what) {
        ::close(fd);
        discard();
        if (got.error == HttpError::kCancelled) return kDownloadDone;
        if (got.error == HttpError::kTooLarge)
            lastError_ = "The installer " + url + " is announced with " +
                         std::to_string(got.contentLength) + " bytes, more than the " +
                         std::to_string(installerCap_) +
                         " bytes an installer may have; nothing was downloaded.";
        else
            lastError_ = what + ": " + got.message;
        return got.error == HttpError::kResolve || got.error == HttpError::kConnect ? kDownloadNoConnection
                                                                                    : kDownloadFailed;
    };

    // The signature first: without one the installer is not worth fetching.
    platform::HttpOptions options = http_;
    options.capBytes = kSignatureCap;
    options.maxContentLength = kSignatureCap;
    std::string signature;
    platform::HttpResult got = platform::HttpGetText(url + ".sig", options, signature, &cancel);
    if (!got.ok()) return failure(got, "The installer's signature " + url + ".sig could not be fetched");

    // The installer, hashed as it is written, and never more than the cap:
    // an answer that announces more is refused before its body, and a body
    // that runs past the cap is cut there and refused.
    options.capBytes = static_cast<std::size_t>(installerCap_);
    options.maxContentLength = installerCap_;
    Sha512Stream digest;
    const auto start = clock_();
    // Set one interval back so that the first chunk is reported at once and not held back by the
    // throttle.
    auto lastShown = start - kProgressInterval;
    // Stands in for the elapsed time while that still rounds to 0 seconds, which keeps the rate
    // from being divided by zero.
    std::int64_t lastNonZero = 1;
    m_nContentLength = 0;
    std::uint64_t received = 0;
    auto elapsedSeconds = [&] {
        const double seconds = std::chrono::duration<double>(clock_() - start).count();
        // Rounds to the nearest second: 0.4 s counts as 0 and 0.6 s as 1.
        return static_cast<std::int64_t>(std::llround(seconds));
    };
    auto show = [&](bool always) {
        const auto now = clock_();
        if (!always && now - lastShown < kProgressInterval) return;
        lastShown = now;
        const std::int64_t elapsed = elapsedSeconds();
        observer.OnProgress(received, DownloadProgressText(received, m_nContentLength, elapsed, lastNonZero));
        if (elapsed != 0) lastNonZero = elapsed;
    };
    got = platform::HttpGet(
        url, options,
        [&](std::span<const std::uint8_t> chunk) {
            // The hash takes a chunk only after it has been written in full, so it covers the same
            // bytes as the file. Returning false stops the transfer.
            if (!WriteAll(fd, chunk.data(), chunk.size())) return false;
            digest.Update(chunk);
            received += chunk.size();
            show(false);
            return true;
        },
        &cancel,
        [&](std::int64_t length) {
            // An unknown length must become 0, which the progress text understands; casting a
            // negative one would give a huge number.
            m_nContentLength = length > 0 ? static_cast<std::uint64_t>(length) : 0;
            observer.OnLength(m_nContentLength);
        });
    if (got.error == HttpError::kSinkFailed) got.message = std::string("writing the file failed: ") + std::strerror(errno);
    if (!got.ok()) return failure(got, "The installer " + url + " could not be downloaded");
    // A body cut at the cap still passes the ok() test above, so it needs this check of its own
    // before the partial file could go further.
    if (got.capped) {
        ::close(fd);
        discard();
        lastError_ =
            "The installer " + url + " ran past " + std::to_string(installerCap_) +
            " bytes, more than an installer may have; the download was stopped and removed.";
        return kDownloadFailed;
    }
    // The flag may be set after the last chunk, when the transfer no longer looks at it; without
    // this check the user's cancel would still yield an installer.
    if (cancel.load()) {
        got.error = HttpError::kCancelled;
        return failure(got, "");
    }
    // The throttle may have swallowed the last chunks, so the final count is reported regardless
    // of the interval.
    show(true);

    const bool executable = ::fchmod(fd, 0700) == 0;
    // A delayed write error can surface at close, so its result counts. The file also has to be
    // closed before it is run, as Linux refuses to execute a file that is open for writing.
    const bool closed = ::close(fd) == 0;
    if (!executable || !closed) {
        lastError_ = "The installer file " + file.string() + " could not be finished: " + std::strerror(errno);
        discard();
        return kDownloadFailed;
    }
    const std::vector<std::uint8_t> sigBytes(signature.begin(), signature.end());
    // The check uses the hash gathered during the transfer, so the file is not read again. A
    // signature of the wrong length fails here like a forged one.
    if (!VerifyInstallerSignature(*key, digest.Finish(), sigBytes)) {
        lastError_ = "The downloaded installer does not carry a valid signature of the publisher; it was "
                     "removed and will not run.";
        discard();
        return kDownloadFailed;
    }
    // The folder lock stays held after this return, which keeps other instances from removing the
    // installer before it is started.
    installerPath = file;
    return kDownloadDone;
}

std::string UpdateBaseUrl(const std::string& buildHost) {
    const std::string configured =
        Settings::ReadString(Hive::LocalMachine, ProductKey(), "UpdateBaseUrl");
    // A configured address wins over the built-in host and is returned as it stands; the https
    // test happens in CheckForUpdate and DownloadUpdate.
    if (!configured.empty()) return configured;
    // With neither source the result is empty, which both of those methods report as no update
    // server being set up.
    if (buildHost.empty()) return {};
    return "https://" + buildHost + "/upgrade/";
}

std::string UpdateCaFile() {
    // Read from the product key alone, without the fallback key that the version and program name
    // may use.
    return Settings::ReadString(Hive::LocalMachine, ProductKey(), "UpdateCaFile");
}

}  // namespace quandrel
