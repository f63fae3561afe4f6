// The read-only file must give exactly the bytes an unbuffered reader would,
// whatever mix of seeks and reads the cursors make, and must report failures
// as values naming the file.
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "scratch.h"

namespace {

using platform::ReadOnlyFile;
using platform::WriteFile;
using platform_test::ScratchFolder;

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return bytes;
}

std::string AsString(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

class ReadOnlyFileTest : public ::testing::Test {
  protected:
    std::filesystem::path Make(const std::string& name, const std::string& bytes) {
        const auto path = scratch_ / name;
        EXPECT_TRUE(platform::WriteWholeFile(path, bytes));
        return path;
    }
    ScratchFolder scratch_;
};

TEST_F(ReadOnlyFileTest, ShortReadAtEndKeepsTheRestOfTheCallersBuffer) {
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(Make("short", "hello")));
    EXPECT_EQ(file.Length(), 5u);

    std::vector<std::uint8_t> buffer(8, 0xAA);
    file.Seek(3);
    EXPECT_EQ(file.Read(buffer), 2u);
    EXPECT_EQ(AsString(buffer, 2), "lo");
    for (std::size_t i = 2; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAA) << i;
    EXPECT_EQ(file.Position(), 5u);

    std::uint8_t byte = 0x55;
    EXPECT_FALSE(file.ReadByte(byte));
    EXPECT_EQ(byte, 0x55);
    EXPECT_TRUE(file.LastError().empty()) << "the end of a file is no error";

    // Past the end: allowed, and nothing is read there.
    EXPECT_EQ(file.Seek(1000), 1000u);
    EXPECT_EQ(file.Read(buffer), 0u);
    EXPECT_EQ(file.Position(), 1000u);
}

TEST_F(ReadOnlyFileTest, ReadsAtAPositionLeaveTheCursorAlone) {
    const std::string bytes = RandomBytes(300000, 11);
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(Make("at", bytes)));
    file.Seek(7);
    std::uint8_t byte = 0;
    ASSERT_TRUE(file.ReadByte(byte));  // the cursor's window is filled
    std::string error;
    std::vector<std::uint8_t> buffer(200000);
    EXPECT_EQ(file.ReadAt(123457, buffer, error), 176543u);  // short at the end
    EXPECT_EQ(AsString(buffer, 176543), bytes.substr(123457));
    EXPECT_EQ(file.ReadAt(300000, buffer, error), 0u);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(file.Position(), 8u);
    ASSERT_TRUE(file.ReadByte(byte));
    EXPECT_EQ(byte, static_cast<std::uint8_t>(bytes[8]));
    file.Close();
    EXPECT_EQ(file.ReadAt(0, buffer, error), 0u);
}

TEST_F(ReadOnlyFileTest, SeeksNeverGoBelowZeroNorWrap) {
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(Make("seek", "abcdef")));
    file.Seek(4);
    EXPECT_EQ(file.SeekRelative(-10), 0u);
    EXPECT_EQ(file.SeekRelative(std::numeric_limits<std::int64_t>::min()), 0u);
    std::uint8_t byte = 0;
    ASSERT_TRUE(file.ReadByte(byte));
    EXPECT_EQ(byte, 'a');
    EXPECT_EQ(file.SeekRelative(-1), 0u);
    EXPECT_EQ(file.SeekRelative(2), 2u);

    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    file.Seek(max - 1);
    EXPECT_EQ(file.SeekRelative(std::numeric_limits<std::int64_t>::max()), max);
    EXPECT_FALSE(file.ReadByte(byte));
    std::vector<std::uint8_t> buffer(4);
    EXPECT_EQ(file.Read(buffer), 0u);
}

TEST_F(ReadOnlyFileTest, FailuresAreValuesNamingTheFile) {
    ReadOnlyFile file;
    const auto missing = scratch_ / "no-such-file";
    EXPECT_FALSE(file.Open(missing));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_NE(file.LastError().find(missing.string()), std::string::npos) << file.LastError();
    EXPECT_NE(file.LastError().find("No such file or directory"), std::string::npos)
        << file.LastError();

    EXPECT_FALSE(file.Open(scratch_.path())) << "a folder is not a file";
    EXPECT_NE(file.LastError().find("Is a directory"), std::string::npos) << file.LastError();

    // A closed file reads nothing, whatever was open before.
    ASSERT_TRUE(file.Open(Make("x", "xyz")));
    file.Close();
    std::vector<std::uint8_t> buffer(3, 0);
    std::uint8_t byte;
    EXPECT_EQ(file.Read(buffer), 0u);
    EXPECT_FALSE(file.ReadByte(byte));

    // A moved-from file is closed, and can be opened again.
    ASSERT_TRUE(file.Open(Make("y", "y")));
    ReadOnlyFile other = std::move(file);
    EXPECT_TRUE(other.IsOpen());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(buffer), 0u);
    ASSERT_TRUE(file.Open(Make("z", "z")));
    ASSERT_TRUE(file.ReadByte(byte));
    EXPECT_EQ(byte, 'z');
}

// Random seeks and reads of every size, checked step by step against the
// file's bytes held in memory. The file spans several read windows, so reads
// start and end inside, across and beyond them.
TEST_F(ReadOnlyFileTest, MatchesAnUnbufferedModelOverRandomSeeksAndReads) {
    const std::string model = RandomBytes(5 * 64 * 1024 + 321, 7);
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(Make("random", model)));
    ASSERT_EQ(file.Length(), model.size());

    std::mt19937 rng(12345);
    std::uint64_t pos = 0;
    std::vector<std::uint8_t> buffer;
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(pos));
        switch (rng() % 5) {
            case 0: {  // absolute seek, sometimes past the end
                pos = rng() % (model.size() + 1000);
                ASSERT_EQ(file.Seek(pos), pos);
                break;
            }
            case 1: {  // small relative moves, as a cursor makes them
                const std::int64_t delta = static_cast<std::int64_t>(rng() % 2001) - 1000;
                pos = (delta < 0 && static_cast<std::uint64_t>(-delta) > pos) ? 0 : pos + delta;
                ASSERT_EQ(file.SeekRelative(delta), pos);
                break;
            }
            case 2: {  // one byte
                std::uint8_t byte = 0;
                const bool expected = pos < model.size();
                ASSERT_EQ(file.ReadByte(byte), expected);
                if (expected) {
                    ASSERT_EQ(byte, static_cast<std::uint8_t>(model[pos]));
                    ++pos;
                }
                break;
            }
            default: {  // reads from empty to larger than a window
                const std::size_t sizes[] = {0, 1, 4, 17, 512, 4096, 65535, 65536, 70000, 200000};
                const std::size_t size = rng() % 3 == 0 ? sizes[rng() % 10] : rng() % 600;
                buffer.assign(size, 0);
                const std::size_t expected =
                    pos >= model.size() ? 0 : std::min<std::uint64_t>(size, model.size() - pos);
                ASSERT_EQ(file.Read(buffer), expected);
                if (expected > 0) {
                    ASSERT_EQ(AsString(buffer, expected), model.substr(pos, expected));
                }
                pos += expected;
                break;
            }
        }
        ASSERT_EQ(file.Position(), pos);
    }
}

// A cursor stepping back and forth inside the window must not go back to the
// disk. Seen from outside: bytes changed on disk after the window was loaded
// are not seen until the reader leaves the window.
TEST_F(ReadOnlyFileTest, MovesInsideTheWindowAreServedFromMemory) {
    const auto path = Make("window", std::string(200 * 1024, 'a'));
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(path));
    std::uint8_t byte = 0;
    file.Seek(100);
    ASSERT_TRUE(file.ReadByte(byte));

    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string changed(200, 'b');
    ASSERT_EQ(::pwrite(fd, changed.data(), changed.size(), 50),
              static_cast<ssize_t>(changed.size()));
    ::close(fd);

    file.SeekRelative(-40);
    ASSERT_TRUE(file.ReadByte(byte));
    EXPECT_EQ(byte, 'a');
    file.SeekRelative(100);
    ASSERT_TRUE(file.ReadByte(byte));
    EXPECT_EQ(byte, 'a');

    file.Seek(150 * 1024);  // another window
    ASSERT_TRUE(file.ReadByte(byte));
    file.Seek(60);
    ASSERT_TRUE(file.ReadByte(byte));
    EXPECT_EQ(byte, 'b');
}

TEST_F(ReadOnlyFileTest, PositionsBeyondFourGibibytes) {
    const auto path = scratch_ / "sparse";
    const std::uint64_t length = (5ull << 30) + 3;
    const std::uint64_t mark = (4ull << 30) + 7;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const bool sparse = ::ftruncate(fd, static_cast<off_t>(length)) == 0 &&
                            ::pwrite(fd, "MARK", 4, static_cast<off_t>(mark)) == 4 &&
                            ::pwrite(fd, "END", 3, static_cast<off_t>(length - 3)) == 3;
        ::close(fd);
        if (!sparse) GTEST_SKIP() << "this file system cannot hold a sparse 5 GiB file";
    }
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.Length(), length);

    std::vector<std::uint8_t> buffer(16, 0xEE);
    file.Seek(mark - 2);
    ASSERT_EQ(file.Read(std::span(buffer).first(8)), 8u);
    EXPECT_EQ(AsString(buffer, 8), std::string("\0\0MARK\0\0", 8));
    EXPECT_EQ(file.SeekRelative(-6), mark);
    std::uint8_t byte = 0;
    ASSERT_TRUE(file.ReadByte(byte));
    EXPECT_EQ(byte, 'M');

    file.Seek(length - 5);
    EXPECT_EQ(file.Read(buffer), 5u);
    EXPECT_EQ(AsString(buffer, 5), std::string("\0\0END", 5));
    EXPECT_EQ(file.Position(), length);
}

TEST(WriteFileTest, ModesPositionsAndLargeWrites) {
    ScratchFolder scratch;
    const auto path = scratch / "out";
    WriteFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.Write("0123456789"));
    EXPECT_EQ(file.Position(), 10u);
    EXPECT_EQ(file.Seek(2), 2u);
    ASSERT_TRUE(file.Write("ab"));
    const std::string big = RandomBytes(150 * 1024, 3);
    file.Seek(10);
    ASSERT_TRUE(file.Write(big));
    ASSERT_TRUE(file.Close());
    std::string read;
    ASSERT_TRUE(platform::ReadWholeFile(path, read));
    EXPECT_EQ(read, "01ab456789" + big);

    ASSERT_TRUE(file.Open(path, WriteFile::Mode::Append));
    EXPECT_EQ(file.Position(), 10 + big.size());
    ASSERT_TRUE(file.Write("tail"));
    ASSERT_TRUE(file.Close());
    ASSERT_TRUE(platform::ReadWholeFile(path, read));
    EXPECT_EQ(read, "01ab456789" + big + "tail");

    ASSERT_TRUE(file.Open(path, WriteFile::Mode::ReadWrite));
    ASSERT_TRUE(file.Write("XY"));
    ASSERT_TRUE(file.Close());
    ASSERT_TRUE(platform::ReadWholeFile(path, read));
    EXPECT_EQ(read, "XYab456789" + big + "tail") << "read-write keeps the rest of the file";

    // Written over from the start, then cut after what was written: the
    // length counts the bytes not yet written out.
    ASSERT_TRUE(file.Open(path, WriteFile::Mode::ReadWrite));
    ASSERT_TRUE(file.Write("new"));
    std::uint64_t length = 0;
    ASSERT_TRUE(file.Length(length));
    EXPECT_EQ(length, 14 + big.size());
    ASSERT_TRUE(file.CutAt(file.Position()));
    ASSERT_TRUE(file.Length(length));
    EXPECT_EQ(length, 3u);
    ASSERT_TRUE(file.Close());
    ASSERT_TRUE(platform::ReadWholeFile(path, read));
    EXPECT_EQ(read, "new");
    EXPECT_FALSE(file.CutAt(0)) << "no file is open";

    ASSERT_TRUE(file.Open(path));
    ASSERT_TRUE(file.Close());
    ASSERT_TRUE(platform::ReadWholeFile(path, read));
    EXPECT_EQ(read, "") << "truncate empties the file";
}

TEST(WriteFileTest, FailuresReachTheCaller) {
    ScratchFolder scratch;
    WriteFile file;
    const auto nowhere = scratch / "missing-folder" / "out";
    EXPECT_FALSE(file.Open(nowhere));
    EXPECT_NE(file.LastError().find(nowhere.string()), std::string::npos) << file.LastError();
    EXPECT_FALSE(file.Write("x"));
    EXPECT_FALSE(platform::WriteWholeFile(nowhere, "x"));

    // Buffered bytes that cannot be written must not vanish silently.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    ASSERT_TRUE(file.Open("/dev/full", WriteFile::Mode::ReadWrite));
    (void)file.Write("lost");
    EXPECT_FALSE(file.Flush());
    EXPECT_FALSE(file.Close());
    EXPECT_NE(file.LastError().find("No space left on device"), std::string::npos)
        << file.LastError();
}

TEST(WholeFileTest, RoundTripAndFailure) {
    ScratchFolder scratch;
    const std::string bytes = RandomBytes(100 * 1024, 11) + std::string("\0end", 4);
    ASSERT_TRUE(platform::WriteWholeFile(scratch / "whole", bytes));
    std::string read = "old";
    ASSERT_TRUE(platform::ReadWholeFile(scratch / "whole", read));
    EXPECT_EQ(read, bytes);

    EXPECT_FALSE(platform::ReadWholeFile(scratch / "absent", read));
    EXPECT_TRUE(read.empty());

    // Files that report no size still read to their end.
    if (::access("/proc/self/status", R_OK) == 0) {
        ASSERT_TRUE(platform::ReadWholeFile("/proc/self/status", read));
        EXPECT_NE(read.find("Name:"), std::string::npos);
    }
}

// A file shorter than the room is read whole; one as long or longer is said
// to be, whatever part of it was read; a file that cannot be opened or read
// is a failure naming it.
TEST(WholeFileTest, ShortFilesAreReadWholeInOneRead) {
    ScratchFolder scratch;
    std::vector<std::uint8_t> room(64);
    const struct {
        std::size_t size;
        platform::ShortFileRead expected;
    } cases[] = {{0, platform::ShortFileRead::kWhole},
                 {63, platform::ShortFileRead::kWhole},
                 {64, platform::ShortFileRead::kLonger},
                 {1000, platform::ShortFileRead::kLonger}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = RandomBytes(c.size, 5);
        ASSERT_TRUE(platform::WriteWholeFile(scratch / "short", bytes));
        std::size_t length = 99;
        std::string error;
        ASSERT_EQ(platform::ReadShortFile(scratch / "short", room, length, error), c.expected);
        if (c.expected == platform::ShortFileRead::kWhole) {
            EXPECT_EQ(std::string(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(length)),
                      bytes);
        }
        EXPECT_EQ(error, "");
    }
    for (const std::filesystem::path& bad : {scratch / "absent", scratch.path()}) {
        std::size_t length = 0;
        std::string error;
        EXPECT_EQ(platform::ReadShortFile(bad, room, length, error),
                  platform::ShortFileRead::kFailed);
        EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
    }
}

TEST(RemoveTreeTest, RemovesEverythingBelowAndNeverFollowsLinks) {
    namespace fs = std::filesystem;
    ScratchFolder scratch;
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside / "deep");
    ASSERT_TRUE(platform::WriteWholeFile(outside / "keep", "precious"));
    ASSERT_TRUE(platform::WriteWholeFile(outside / "deep" / "keep", "precious"));

    // Enough files in one folder that several threads remove them, enough
    // folders side by side that several threads empty them, folders inside
    // folders, and links to a folder and a file outside the tree.
    const fs::path tree = scratch / "tree";
    fs::create_directories(tree / "many");
    fs::create_directories(tree / "a" / "b" / "c");
    for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE(platform::WriteWholeFile(tree / "many" / ("db@t" + std::to_string(i)), "x"));
    ASSERT_TRUE(platform::WriteWholeFile(tree / "a" / "b" / "c" / "f", "x"));
    ASSERT_TRUE(platform::WriteWholeFile(tree / "a" / "f", ""));
    for (int i = 0; i < 6; ++i) {
        const fs::path folder = tree / ("f" + std::to_string(i));
        fs::create_directories(folder / "inner");
        ASSERT_TRUE(platform::WriteWholeFile(folder / "inner" / "x", "x"));
        ASSERT_TRUE(platform::WriteWholeFile(folder / "y", "y"));
        fs::create_directory_symlink(outside, folder / "folder-link");
    }
    fs::create_directory_symlink(outside, tree / "many" / "folder-link");
    fs::create_directory_symlink(outside, tree / "a" / "b" / "folder-link");
    fs::create_symlink(outside / "keep", tree / "file-link");

    std::error_code error;
    EXPECT_TRUE(platform::RemoveTree(tree, error)) << error.message();
    EXPECT_FALSE(error);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_TRUE(fs::exists(outside / "deep" / "keep"));

    // A link given as the tree is removed as a link; a path that is not there
    // is no failure; one that cannot be reached is.
    fs::create_directory_symlink(outside, scratch / "link");
    EXPECT_TRUE(platform::RemoveTree(scratch / "link", error)) << error.message();
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "link")));
    EXPECT_TRUE(fs::exists(outside / "deep" / "keep"));
    EXPECT_TRUE(platform::RemoveTree(scratch / "absent", error));
    EXPECT_FALSE(platform::RemoveTree(outside / "keep" / "below", error));
    EXPECT_TRUE(error);
}

}  // namespace
