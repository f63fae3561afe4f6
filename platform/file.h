// Files as the engine sees them: a buffered read-only reader for the logs and
// dictionaries it analyses, and a plain writer for its own working and export
// files. Neither throws. Errors come back as values; a read past the end of a
// file delivers fewer bytes and leaves the rest of the caller's buffer as it was
// (callers that want the "zero bytes past the end" behaviour zero it first).
// Positions are 64-bit and never go below 0: a seek that would, stops at 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Reads a file opened read-only. Small reads (one byte at a time, as the redo
// cursor does) are served from an internal buffer, so they cost no system call.
class ReadOnlyFile {
  public:
    ReadOnlyFile();
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&&) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&&) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens the file for reading only; closes any file open before. On failure
    // the object is closed and LastError() says why.
    [[nodiscard]] bool Open(const std::filesystem::path& path);
    void Close();
    [[nodiscard]] bool IsOpen() const;
    const std::filesystem::path& Path() const;

    // Length of the file when it was opened (or last refreshed).
    std::uint64_t Length() const;
    std::uint64_t Position() const;

    // Absolute seek; positions past the end are allowed (reads there give 0 bytes).
    std::uint64_t Seek(std::uint64_t position);
    // Relative seek; a move below 0 stops at 0. Returns the new position.
    std::uint64_t SeekRelative(std::int64_t delta);

    // Reads up to out.size() bytes at the position and moves past them; returns
    // the count delivered (short at the end of the file, 0 when closed).
    std::size_t Read(std::span<std::uint8_t> out);
    // Reads one byte; false at the end of the file or when closed.
    bool ReadByte(std::uint8_t& out);
    // Reads up to out.size() bytes at `position`, leaving the position, the
    // read window and LastError alone, so that several threads may read one
    // file at once. Returns the count delivered (short at the end of the
    // file); a failure's text goes to `error`.
    std::size_t ReadAt(std::uint64_t position, std::span<std::uint8_t> out,
                       std::string& error) const;

    const std::string& LastError() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes a file of the program's own (working files, exports, saved logs).
class WriteFile {
  public:
    WriteFile();
    ~WriteFile();
    WriteFile(WriteFile&&) noexcept;
    WriteFile& operator=(WriteFile&&) noexcept;
    WriteFile(const WriteFile&) = delete;
    WriteFile& operator=(const WriteFile&) = delete;

    enum class Mode { Truncate, Append, ReadWrite };
    [[nodiscard]] bool Open(const std::filesystem::path& path, Mode mode = Mode::Truncate);
    [[nodiscard]] bool Close();
    [[nodiscard]] bool IsOpen() const;
    [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes);
    [[nodiscard]] bool Write(std::string_view text);
    std::uint64_t Position() const;
    std::uint64_t Seek(std::uint64_t position);
    [[nodiscard]] bool Flush();
    // The open file's length as the system has it, the bytes written so far
    // included (written out first); false, with LastError, on a failure.
    [[nodiscard]] bool Length(std::uint64_t& length);
    // Cuts the open file to `length` bytes, the bytes written so far written
    // out first; false, with LastError, on a failure.
    [[nodiscard]] bool CutAt(std::uint64_t length);
    const std::string& LastError() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A file kept open to be appended to, made when missing. It holds no buffer
// of its own, so that thousands can stay open at once: Write hands its bytes
// straight to the system, resuming where a short write stopped. Errors are
// the system's message alone (the caller knows which file it wrote).
class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    [[nodiscard]] bool Open(const std::filesystem::path& path);
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    [[nodiscard]] bool Write(std::string_view bytes);
    [[nodiscard]] bool Close();
    const std::string& LastError() const { return error_; }

  private:
    int fd_ = -1;
    std::string error_;
};

// How many files the process may hold open at once (its soft limit); 0 when
// there is no limit or it cannot be read.
std::size_t OpenFileLimit();

// Removes `path` and, when it is a folder, everything under it, as
// std::filesystem::remove_all does: links are removed, never followed, and a
// path that is not there is no error. A folder of many files, or of several
// folders, has them removed by a few threads at once (the kernel frees each
// removed file's blocks and pages outside the folder's lock, and folders of
// their own do not share a lock). False, with `error` set to the first
// failure, when something could not be removed.
[[nodiscard]] bool RemoveTree(const std::filesystem::path& path, std::error_code& error);

// How ReadShortFile went.
enum class ShortFileRead {
    kWhole,   // the file was read whole
    kLonger,  // it holds as many bytes as the room or more; what was read is not kept
    kFailed,  // it could not be opened or read (the error says why)
};
// Reads the file at `path` into `room` when it holds fewer bytes than the
// room, in one open, one read and a close: a read of a file that stops short
// of what it asked for is the file's end. `length` is the count read.
ShortFileRead ReadShortFile(const std::filesystem::path& path, std::span<std::uint8_t> room,
                            std::size_t& length, std::string& error);

// Whole-file helpers for small files; false / empty on failure.
[[nodiscard]] bool ReadWholeFile(const std::filesystem::path& path, std::string& out);
[[nodiscard]] bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace platform
