// POSIX implementation of the engine's files. The reader keeps one aligned
// window of the file in memory: the redo cursor reads a byte at a time and
// steps back and forth inside a block, and all of that is served from the
// window without a system call. Reads go through pread, so the kernel's file
// position never matters and a position past the end simply yields nothing.
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kReadWindow = 64 * 1024;
constexpr std::size_t kWriteBuffer = 64 * 1024;
// pread takes a signed offset; positions beyond it can hold no data.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

std::string ErrorText(const char* what, const std::filesystem::path& path, int err) {
    return std::string(what) + " \"" + path.string() + "\": " + std::system_category().message(err);
}

// Reads up to `size` bytes at `offset`, retrying short reads and interrupts.
// Returns the count read; sets `err` when a read failed.
std::size_t PreadFully(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset,
                       int& err) {
    err = 0;
    std::size_t done = 0;
    while (done < size && offset + done < kMaxOffset) {
        std::size_t chunk = size - done;
        chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk, kMaxOffset - offset - done));
        const ssize_t n = ::pread(fd, data + done, chunk, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool PwriteFully(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset,
                 int& err) {
    err = 0;
    std::size_t done = 0;
    while (done < size) {
        if (offset + done >= kMaxOffset) {
            err = EFBIG;
            return false;
        }
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

const std::filesystem::path kNoPath;

}  // namespace

// ---------------------------------------------------------------------------
// ReadOnlyFile

struct ReadOnlyFile::Impl {
    int fd = -1;
    std::filesystem::path path;
    std::uint64_t length = 0;
    std::uint64_t position = 0;
    // Allocated on the first read, and not cleared: only the bytes read are used.
    std::unique_ptr<std::uint8_t[]> window;
    std::uint64_t windowStart = 0;
    std::size_t windowLength = 0;  // 0: nothing held
    std::string error;

    bool InWindow(std::uint64_t pos) const {
        return windowLength != 0 && pos >= windowStart && pos - windowStart < windowLength;
    }

    // Loads the aligned window holding `pos`. False at the end of the file or on
    // a read error (then `error` says which).
    bool Fill(std::uint64_t pos) {
        if (!window) window.reset(new std::uint8_t[kReadWindow]);
        windowStart = pos - pos % kReadWindow;
        int err = 0;
        windowLength = PreadFully(fd, window.get(), kReadWindow, windowStart, err);
        if (err != 0) error = ErrorText("Cannot read", path, err);
        return InWindow(pos);
    }

    void CloseFd() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        length = 0;
        position = 0;
        windowLength = 0;
    }
};

ReadOnlyFile::ReadOnlyFile() : impl_(std::make_unique<Impl>()) {}
ReadOnlyFile::~ReadOnlyFile() {
    if (impl_) impl_->CloseFd();
}
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&&) noexcept = default;
ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (impl_) impl_->CloseFd();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

bool ReadOnlyFile::Open(const std::filesystem::path& path) {
    if (!impl_) impl_ = std::make_unique<Impl>();
    Impl& f = *impl_;
    f.CloseFd();
    f.path = path;
    f.error.clear();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        f.error = ErrorText("Cannot open", path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        f.error = ErrorText("Cannot open", path, errno);
        ::close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        f.error = ErrorText("Cannot open", path, EISDIR);
        ::close(fd);
        return false;
    }
    f.fd = fd;
    f.length = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

void ReadOnlyFile::Close() {
    if (impl_) impl_->CloseFd();
}

bool ReadOnlyFile::IsOpen() const {
    return impl_ && impl_->fd >= 0;
}

const std::filesystem::path& ReadOnlyFile::Path() const {
    return impl_ ? impl_->path : kNoPath;
}

std::uint64_t ReadOnlyFile::Length() const {
    return impl_ ? impl_->length : 0;
}

std::uint64_t ReadOnlyFile::Position() const {
    return impl_ ? impl_->position : 0;
}

std::uint64_t ReadOnlyFile::Seek(std::uint64_t position) {
    if (!impl_) return 0;
    impl_->position = position;
    return position;
}

std::uint64_t ReadOnlyFile::SeekRelative(std::int64_t delta) {
    if (!impl_) return 0;
    std::uint64_t& pos = impl_->position;
    if (delta < 0) {
        // Negate in unsigned arithmetic so INT64_MIN is handled too.
        const std::uint64_t back = 0 - static_cast<std::uint64_t>(delta);
        pos = back > pos ? 0 : pos - back;
    } else {
        const auto forward = static_cast<std::uint64_t>(delta);
        const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        pos = forward > max - pos ? max : pos + forward;
    }
    return pos;
}

std::size_t ReadOnlyFile::Read(std::span<std::uint8_t> out) {
    if (!IsOpen()) return 0;
    Impl& f = *impl_;
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t pos = f.position;
        if (f.InWindow(pos)) {
            const auto offset = static_cast<std::size_t>(pos - f.windowStart);
            const std::size_t n = std::min(out.size() - done, f.windowLength - offset);
            std::memcpy(out.data() + done, f.window.get() + offset, n);
            done += n;
            f.position += n;
            continue;
        }
        if (out.size() - done >= kReadWindow) {
            // Large reads go straight into the caller's buffer.
            int err = 0;
            const std::size_t n = PreadFully(f.fd, out.data() + done, out.size() - done, pos, err);
            if (err != 0) f.error = ErrorText("Cannot read", f.path, err);
            done += n;
            f.position += n;
            break;  // either everything arrived, or the end of the file or an error came
        }
        if (!f.Fill(pos)) break;
    }
    return done;
}

std::size_t ReadOnlyFile::ReadAt(std::uint64_t position, std::span<std::uint8_t> out,
                                 std::string& error) const {
    if (!IsOpen() || out.empty()) return 0;
    int err = 0;
    const std::size_t n = PreadFully(impl_->fd, out.data(), out.size(), position, err);
    if (err != 0) error = ErrorText("Cannot read", impl_->path, err);
    return n;
}

bool ReadOnlyFile::ReadByte(std::uint8_t& out) {
    if (!IsOpen()) return false;
    Impl& f = *impl_;
    if (!f.InWindow(f.position) && !f.Fill(f.position)) return false;
    out = f.window[static_cast<std::size_t>(f.position - f.windowStart)];
    ++f.position;
    return true;
}

const std::string& ReadOnlyFile::LastError() const {
    static const std::string kNone;
    return impl_ ? impl_->error : kNone;
}

// ---------------------------------------------------------------------------
// WriteFile

struct WriteFile::Impl {
    int fd = -1;
    std::filesystem::path path;
    std::uint64_t position = 0;         // where the next byte goes, pending bytes included
    std::vector<std::uint8_t> pending;  // bytes that belong at position - pending.size()
    bool lostBytes = false;  // a buffered write failed; every later Flush and Close says so
    std::string error;

    bool FlushPending() {
        if (!pending.empty()) {
            int err = 0;
            const bool ok =
                PwriteFully(fd, pending.data(), pending.size(), position - pending.size(), err);
            pending.clear();
            if (!ok) {
                error = ErrorText("Cannot write", path, err);
                lostBytes = true;
            }
        }
        return !lostBytes;
    }

    bool CloseFd() {
        if (fd < 0) return true;
        bool ok = FlushPending();
        if (::close(fd) != 0 && ok) {
            error = ErrorText("Cannot close", path, errno);
            ok = false;
        }
        fd = -1;
        position = 0;
        return ok;
    }
};

WriteFile::WriteFile() : impl_(std::make_unique<Impl>()) {}
WriteFile::~WriteFile() {
    if (impl_) (void)impl_->CloseFd();  // nobody is left to hear of a failure here
}
WriteFile::WriteFile(WriteFile&&) noexcept = default;
WriteFile& WriteFile::operator=(WriteFile&& other) noexcept {
    if (this != &other) {
        if (impl_) (void)impl_->CloseFd();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

bool WriteFile::Open(const std::filesystem::path& path, Mode mode) {
    if (!impl_) impl_ = std::make_unique<Impl>();
    Impl& f = *impl_;
    (void)f.CloseFd();
    f.path = path;
    f.error.clear();
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode == Mode::Truncate) flags |= O_TRUNC;
    if (mode == Mode::ReadWrite) flags = O_RDWR | O_CREAT | O_CLOEXEC;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        f.error = ErrorText("Cannot open", path, errno);
        return false;
    }
    f.fd = fd;
    f.position = 0;
    f.lostBytes = false;
    if (mode == Mode::Append) {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) {
            f.error = ErrorText("Cannot open", path, errno);
            ::close(fd);
            f.fd = -1;
            return false;
        }
        f.position = static_cast<std::uint64_t>(end);
    }
    return true;
}

bool WriteFile::Close() {
    return impl_ ? impl_->CloseFd() : true;
}

bool WriteFile::IsOpen() const {
    return impl_ && impl_->fd >= 0;
}

bool WriteFile::Write(std::span<const std::uint8_t> bytes) {
    if (!IsOpen()) {
        if (impl_) impl_->error = "Cannot write: no file is open";
        return false;
    }
    Impl& f = *impl_;
    if (f.pending.size() + bytes.size() > kWriteBuffer && !f.FlushPending()) return false;
    if (bytes.size() >= kWriteBuffer) {
        int err = 0;
        if (!PwriteFully(f.fd, bytes.data(), bytes.size(), f.position, err)) {
            f.error = ErrorText("Cannot write", f.path, err);
            f.lostBytes = true;
            return false;
        }
    } else {
        f.pending.insert(f.pending.end(), bytes.begin(), bytes.end());
    }
    f.position += bytes.size();
    return true;
}

bool WriteFile::Write(std::string_view text) {
    return Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()));
}

std::uint64_t WriteFile::Position() const {
    return impl_ ? impl_->position : 0;
}

std::uint64_t WriteFile::Seek(std::uint64_t position) {
    if (!IsOpen()) return 0;
    (void)impl_->FlushPending();  // a failure stays in LastError and fails the next Flush/Close
    impl_->position = position;
    return position;
}

bool WriteFile::Flush() {
    if (!IsOpen()) return false;
    return impl_->FlushPending();
}

bool WriteFile::Length(std::uint64_t& length) {
    if (!IsOpen() || !impl_->FlushPending()) return false;
    struct stat st {};
    if (::fstat(impl_->fd, &st) != 0) {
        impl_->error = ErrorText("Cannot read the length of", impl_->path, errno);
        return false;
    }
    length = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

bool WriteFile::CutAt(std::uint64_t length) {
    if (!IsOpen() || !impl_->FlushPending()) return false;
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        impl_->error = ErrorText("Cannot cut", impl_->path, EFBIG);
        return false;
    }
    int result;
    do {
        result = ::ftruncate(impl_->fd, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        impl_->error = ErrorText("Cannot cut", impl_->path, errno);
        return false;
    }
    return true;
}

const std::string& WriteFile::LastError() const {
    static const std::string kNone;
    return impl_ ? impl_->error : kNone;
}

// ---------------------------------------------------------------------------

ShortFileRead ReadShortFile(const std::filesystem::path& path, std::span<std::uint8_t> room,
                            std::size_t& length, std::string& error) {
    length = 0;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = ErrorText("Cannot open", path, errno);
        return ShortFileRead::kFailed;
    }
    ssize_t n;
    do {
        n = ::pread(fd, room.data(), room.size(), 0);
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);  // read-only: nothing to hear of
    if (n < 0) {
        error = ErrorText("Cannot read", path, err);
        return ShortFileRead::kFailed;
    }
    if (static_cast<std::size_t>(n) >= room.size()) return ShortFileRead::kLonger;
    length = static_cast<std::size_t>(n);
    return ShortFileRead::kWhole;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& out) {
    out.clear();
    ReadOnlyFile file;
    if (!file.Open(path)) return false;
    if (file.Length() > out.max_size()) return false;
    out.reserve(static_cast<std::size_t>(file.Length()));
    // Read to the real end rather than the length at open: some files report
    // a size of 0 or grow while they are read.
    std::uint8_t chunk[16 * 1024];
    for (;;) {
        const std::size_t n = file.Read(chunk);
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(chunk), n);
    }
    if (!file.LastError().empty()) {
        out.clear();
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    WriteFile file;
    if (!file.Open(path, WriteFile::Mode::Truncate)) return false;
    const bool written = file.Write(bytes);
    const bool closed = file.Close();
    return written && closed;
}

AppendFile::~AppendFile() {
    if (fd_ >= 0) ::close(fd_);  // nobody is left to hear of a failure here
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool AppendFile::Open(const std::filesystem::path& path) {
    if (fd_ >= 0) (void)Close();
    error_.clear();
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = std::system_category().message(errno);
        return false;
    }
    fd_ = fd;
    return true;
}

bool AppendFile::Write(std::string_view bytes) {
    if (fd_ < 0) {
        error_ = "no file is open";
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error_ = std::system_category().message(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool AppendFile::Close() {
    if (fd_ < 0) return true;
    const int fd = std::exchange(fd_, -1);
    // On Linux the descriptor is gone even when close is interrupted.
    if (::close(fd) != 0 && errno != EINTR) {
        error_ = std::system_category().message(errno);
        return false;
    }
    return true;
}

std::size_t OpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<std::size_t>(limit.rlim_cur);
}

namespace {

// Keeps the first failure of a removal.
void Failed(std::error_code& error, int err) {
    if (!error && err != 0 && err != ENOENT) error.assign(err, std::system_category());
}

// Runs share(0) .. share(threads - 1): the first on this thread, the others
// on threads of their own (a share for which no thread is to be had runs
// here as well), and waits for them all.
template <typename Share>
void RunShares(std::size_t threads, const Share& share) {
    std::vector<std::thread> started;
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            started.emplace_back(share, i);
        } catch (const std::system_error&) {
            share(i);
        }
    }
    share(0);
    for (std::thread& helper : started) helper.join();
}

// Removes the entries `names` of the folder open at `dir`, none of them a
// folder: from this thread alone when they are few or no helpers are wanted,
// else from a few threads at once, each taking every n-th name.
void RemoveFiles(int dir, const std::vector<std::string>& names, bool helpers,
                 std::error_code& error) {
    constexpr std::size_t kFilesPerThread = 512;
    constexpr std::size_t kMaxThreads = 3;
    const std::size_t threads =
        helpers ? std::min(kMaxThreads, names.size() / kFilesPerThread + 1) : 1;
    std::vector<int> errors(threads, 0);
    auto removeShare = [&](std::size_t share) {
        for (std::size_t i = share; i < names.size(); i += threads) {
            if (::unlinkat(dir, names[i].c_str(), 0) != 0 && errors[share] == 0 && errno != ENOENT)
                errors[share] = errno;
        }
    };
    RunShares(threads, removeShare);
    for (const int err : errors) Failed(error, err);
}

void EmptyFolder(int dir, bool helpers, std::error_code& error);

// Empties and removes the folder `name` of the folder open at `dir`.
void RemoveFolder(int dir, const std::string& name, bool helpers, std::error_code& error) {
    const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
        EmptyFolder(sub, helpers, error);
    } else if (errno != ENOENT) {
        Failed(error, errno);
        return;
    }
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) Failed(error, errno);
}

// Removes everything in the folder open at `dir` (which it closes), the
// folders in it first emptied the same way. Links are removed as links; a
// folder is opened without following a link, so one swapped in for it is
// not entered. With `helpers`, a folder of many files, or of several
// folders, is emptied by a few threads at once, each folder's lock taken by
// one of them mostly (the helpers take no helpers of their own).
void EmptyFolder(int dir, bool helpers, std::error_code& error) {
    const int listed = ::dup(dir);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        Failed(error, errno);
        if (listed >= 0) ::close(listed);
        ::close(dir);
        return;
    }
    std::vector<std::pair<ino_t, std::string>> entries;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder = ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder)
            folders.emplace_back(name);
        else
            entries.emplace_back(entry->d_ino, name);
    }
    ::closedir(listing);
    // In the order of their inodes, not of the listing (which follows the
    // names' hashes): files made one after another lie side by side in the
    // file system's tables, and removing them in that order changes fewer
    // of its blocks.
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> files;
    files.reserve(entries.size());
    for (auto& [inode, name] : entries) files.push_back(std::move(name));
    RemoveFiles(dir, files, helpers, error);
    constexpr std::size_t kMaxThreads = 4;
    const std::size_t threads = helpers ? std::min(kMaxThreads, folders.size()) : 1;
    if (threads <= 1) {
        for (const std::string& name : folders) RemoveFolder(dir, name, helpers, error);
    } else {
        std::vector<std::error_code> errors(threads);
        auto removeShare = [&](std::size_t share) {
            for (std::size_t i = share; i < folders.size(); i += threads)
                RemoveFolder(dir, folders[i], false, errors[share]);
        };
        RunShares(threads, removeShare);
        for (const std::error_code& e : errors)
            if (!error && e) error = e;
    }
    ::close(dir);
}

}  // namespace

bool RemoveTree(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        Failed(error, errno);
        return !error;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0) Failed(error, errno);
        return !error;
    }
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        Failed(error, errno);
        return !error;
    }
    EmptyFolder(dir, true, error);
    if (::rmdir(path.c_str()) != 0) Failed(error, errno);
    return !error;
}

}  // namespace platform
