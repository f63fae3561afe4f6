// Test redo log files: see redo_writer.h.
#include "support/redo_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

namespace {

// Each entry is the CRC step for one byte value, worked bit by bit with the reflected polynomial.
// For i = 128, seven shifts leave 1 and the eighth gives 0x82F63B78.
std::array<std::uint32_t, 256> MakeCrc32cTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::size_t kCreatorOffset = 16;
constexpr std::size_t kCreatorBytes = 32;

}  // namespace

// The table is built once, on the first call. The register starts as all ones and is inverted at
// the end, so empty input gives 0.
std::uint32_t RedoCrc32c(std::span<const std::uint8_t> bytes) {
    static const std::array<std::uint32_t, 256> table = MakeCrc32cTable();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// The files must be sized first, because Blocks derives its count from their length and the
// setters below refuse blocks that do not exist.
RedoLogWriter::RedoLogWriter(std::size_t blocks0, std::size_t blocks1) {
    files_[0].assign(kHeaderBytes + blocks0 * kBlockBytes, 0);
    files_[1].assign(kHeaderBytes + blocks1 * kBlockBytes, 0);
    for (int file = 0; file < 2; ++file) {
        for (std::size_t k = 0; k < Blocks(file); ++k) DataLength(file, k, kBlockBytes);
    }
    FirstBlockNumber(1);
    Creator("MySQL 5.7.30");
}

// The subtraction cannot wrap, since both files hold at least the header from construction on. A
// bad file number gives 0, so loops over it do nothing.
std::size_t RedoLogWriter::Blocks(int file) const {
    if (file != 0 && file != 1) return 0;
    return (files_[file].size() - kHeaderBytes) / kBlockBytes;
}

// ADD_FAILURE marks the test as failed but lets it run on, so callers must skip their write when
// this returns false.
bool RedoLogWriter::CheckBlock(int file, std::size_t k, const char* what) const {
    if ((file == 0 || file == 1) && k < Blocks(file)) return true;
    ADD_FAILURE() << "RedoLogWriter::" << what << ": no block " << k << " in file " << file;
    return false;
}

// Writes the high byte first: 0x01020304 is shifted by 24, 16, 8 and 0 and lands as 01 02 03 04.
// The position is not checked here; callers do that through CheckBlock.
void RedoLogWriter::Store32(int file, std::size_t position, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        files_[file][position + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
    }
}

void RedoLogWriter::Store16(int file, std::size_t position, std::uint16_t value) {
    files_[file][position] = static_cast<std::uint8_t>(value >> 8);
    files_[file][position + 1] = static_cast<std::uint8_t>(value);
}

RedoLogWriter& RedoLogWriter::Creator(const std::string& text) {
    if (text.size() > kCreatorBytes) {
        ADD_FAILURE() << "RedoLogWriter::Creator: more than " << kCreatorBytes << " bytes";
        return *this;
    }
    for (auto& bytes : files_) {
        // Clearing the whole field first keeps the tail of a longer earlier text from showing. A
        // text of exactly 32 bytes fills it with no closing zero.
        std::fill_n(bytes.begin() + kCreatorOffset, kCreatorBytes, 0);
        std::copy(text.begin(), text.end(), bytes.begin() + kCreatorOffset);
    }
    return *this;
}

// The counter runs on from file 0 into file 1: with 3 and 2 blocks and first = 10, file 1 starts
// at 13. All four bytes are stored, so this replaces flush flags set earlier; call FlushFlag
// afterwards.
RedoLogWriter& RedoLogWriter::FirstBlockNumber(std::uint32_t first) {
    std::uint32_t number = first;
    for (int file = 0; file < 2; ++file) {
        for (std::size_t k = 0; k < Blocks(file); ++k) BlockNumber(file, k, number++);
    }
    return *this;
}

RedoLogWriter& RedoLogWriter::BlockNumber(int file, std::size_t k, std::uint32_t number) {
    if (CheckBlock(file, k, "BlockNumber")) Store32(file, kHeaderBytes + k * kBlockBytes, number);
    return *this;
}

RedoLogWriter& RedoLogWriter::FlushFlag(int file, std::size_t k, bool on) {
    if (!CheckBlock(file, k, "FlushFlag")) return *this;
    // The number is big-endian, so its top bit sits in the block's first byte and the other 31
    // bits stay as they are.
    std::uint8_t& top = files_[file][kHeaderBytes + k * kBlockBytes];
    top = on ? static_cast<std::uint8_t>(top | 0x80u) : static_cast<std::uint8_t>(top & 0x7Fu);
    return *this;
}

RedoLogWriter& RedoLogWriter::DataLength(int file, std::size_t k, std::uint16_t length) {
    if (CheckBlock(file, k, "DataLength"))
        Store16(file, kHeaderBytes + k * kBlockBytes + 4, length);
    return *this;
}

RedoLogWriter& RedoLogWriter::FirstRecordGroup(int file, std::size_t k, std::uint16_t offset) {
    if (CheckBlock(file, k, "FirstRecordGroup")) {
        Store16(file, kHeaderBytes + k * kBlockBytes + 6, offset);
    }
    return *this;
}

RedoLogWriter& RedoLogWriter::CheckpointNumber(int file, std::size_t k, std::uint32_t number) {
    if (CheckBlock(file, k, "CheckpointNumber")) {
        Store32(file, kHeaderBytes + k * kBlockBytes + 8, number);
    }
    return *this;
}

// Only FileBytes reads this switch, so it may be set before or after the data are put.
RedoLogWriter& RedoLogWriter::Checksums(bool on) {
    checksums_ = on;
    return *this;
}

std::size_t RedoLogWriter::StreamSize() const {
    return (Blocks(0) + Blocks(1)) * kDataBytes;
}

// With 3 blocks in file 0, inFile0 is 1488. Offset 1490 then falls in file 1 at inFile 2: block 0,
// index 2, position 2048 + 12 + 2 = 2062, offsetInBlock 8. On false, place is left untouched.
bool RedoLogWriter::Locate(std::uint64_t streamOffset, Place& place) const {
    if (streamOffset >= StreamSize()) return false;
    const std::uint64_t inFile0 = Blocks(0) * kDataBytes;
    place.file = streamOffset < inFile0 ? 0 : 1;
    const std::uint64_t inFile = place.file == 0 ? streamOffset : streamOffset - inFile0;
    place.block = static_cast<std::size_t>(inFile / kDataBytes);
    const auto index = static_cast<std::size_t>(inFile % kDataBytes);
    place.position = DataPosition(place.block, index);
    place.offsetInBlock = static_cast<std::int64_t>(6 + index);
    return true;
}

std::int64_t RedoLogWriter::DataPosition(std::size_t k, std::size_t index) {
    return static_cast<std::int64_t>(kHeaderBytes + k * kBlockBytes + kBlockHeaderBytes + index);
}

bool RedoLogWriter::Put(std::uint64_t streamOffset, std::span<const std::uint8_t> bytes) {
    // Comparing with the room left, not with a sum, keeps a huge offset from wrapping. With 5
    // blocks (2480 bytes), 3 bytes at 2478 are refused because only 2 fit. Nothing is written
    // before this check passes.
    if (streamOffset > StreamSize() || bytes.size() > StreamSize() - streamOffset) {
        ADD_FAILURE() << "RedoLogWriter::Put: " << bytes.size() << " bytes at stream offset "
                      << streamOffset << " run past the last block (" << StreamSize()
                      << " data bytes)";
        return false;
    }
    // Each byte is located separately, which lets a run hop over trailers, block headers and the
    // second file's header.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        Place place;
        Locate(streamOffset + i, place);
        files_[place.file][static_cast<std::size_t>(place.position)] = bytes[i];
    }
    return true;
}

bool RedoLogWriter::Put(std::uint64_t streamOffset, std::initializer_list<std::uint8_t> bytes) {
    return Put(streamOffset, std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

bool RedoLogWriter::PutBigEndian(std::uint64_t streamOffset, std::uint64_t value, int width) {
    if (width < 1 || width > 8) {
        ADD_FAILURE() << "RedoLogWriter::PutBigEndian: width " << width;
        return false;
    }
    std::array<std::uint8_t, 8> bytes{};
    for (int i = 0; i < width; ++i) {
        // Width 3 and value 0x1234 give 00 12 34. Bits above the width are dropped without a
        // failure.
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
    return Put(streamOffset, std::span<const std::uint8_t>(bytes.data(), width));
}

bool RedoLogWriter::PutRaw(int file, std::uint64_t position, std::span<const std::uint8_t> bytes) {
    // The file number is tested first, since the later conditions index files_ with it.
    if ((file != 0 && file != 1) || position > files_[file].size() ||
        bytes.size() > files_[file].size() - position) {
        ADD_FAILURE() << "RedoLogWriter::PutRaw: " << bytes.size() << " bytes at " << position
                      << " do not fit in file " << file;
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), files_[file].begin() + position);
    return true;
}

std::vector<std::uint8_t> RedoLogWriter::FileBytes(int file) const {
    if (file != 0 && file != 1) {
        ADD_FAILURE() << "RedoLogWriter::FileBytes: no file " << file;
        return {};
    }
    // Checksums go into a copy, so files_ keeps the trailer bytes as put and later changes are
    // covered by the next call. While checksums_ is on, trailer bytes from PutRaw are replaced in
    // the output.
    std::vector<std::uint8_t> bytes = files_[file];
    if (checksums_) {
        for (std::size_t k = 0; k < Blocks(file); ++k) {
            const std::size_t start = kHeaderBytes + k * kBlockBytes;
            const std::size_t trailer = start + kBlockBytes - kTrailerBytes;
            const std::uint32_t crc =
                RedoCrc32c(std::span<const std::uint8_t>(bytes.data() + start, trailer - start));
            for (int i = 0; i < 4; ++i) {
                bytes[trailer + i] = static_cast<std::uint8_t>(crc >> (8 * (3 - i)));
            }
        }
    }
    return bytes;
}

bool RedoLogWriter::WriteFile(int file, const std::filesystem::path& path) const {
    const std::vector<std::uint8_t> bytes = FileBytes(file);
    // A valid file has at least its header, so empty bytes can only mean a bad file number.
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a late write error also turns the result
    // false. A failed open ends here as false too.
    out.close();
    return static_cast<bool>(out);
}

bool RedoLogWriter::Write(const std::filesystem::path& folder) const {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    // A folder that already exists is no error. If the first file fails, the second is not
    // attempted.
    return WriteFile(0, folder / "ib_logfile0") && WriteFile(1, folder / "ib_logfile1");
}
