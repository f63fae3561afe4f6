// Builds InnoDB redo log files (ib_logfile0, ib_logfile1) for tests, with the
// layout this program reads: a 2048-byte file header, then 512-byte blocks of
// a 12-byte header, 496 data bytes and a 4-byte trailer.
//
// Block header, as written (big-endian):
//   bytes 0..3   block number; bit 0x80000000 is the flush flag
//   bytes 4..5   data length (default 512: a full block)
//   bytes 6..7   first-record-group offset (default 0: no record group begins)
//   bytes 8..11  checkpoint number (default 0)
// Trailer bytes 508..511: CRC-32C of bytes 0..507 (as MySQL 5.7 writes it),
// computed when the files are produced; Checksums(false) writes the trailer
// bytes as they were put instead (zero unless PutRaw wrote them).
// Block numbers default to 1, 2, 3 ... through ib_logfile0 and go on through
// ib_logfile1, as in a log that has wrapped into ib_logfile1.
// File header: creator text at offset 16 (default "MySQL 5.7.30"; 5.5 and 5.6
// servers write four spaces there), everything else zero.
//
// The log data are addressed as one stream: the data bytes of ib_logfile0's
// blocks 0..N0-1, then those of ib_logfile1's blocks 0..N1-1. Put places bytes at
// any stream offset, so a value can straddle a block end or run from
// ib_logfile0's last block into ib_logfile1's first.
//
// Misuse (a file other than 0 or 1, a block that does not exist, bytes past the
// last block) fails the running test with a message and changes nothing.
//
//   RedoLogWriter log(3, 2);                    // 3 blocks in file 0, 2 in file 1
//   log.Put(3 * 496 - 2, {0x94, 0x00, 0x05});   // runs from file 0 into file 1
//   log.FirstRecordGroup(1, 0, 12 + 1);
//   ASSERT_TRUE(log.Write(folder));
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

// CRC-32C (Castagnoli) of `bytes`: the checksum MySQL 5.7 keeps in a redo
// block's trailer over the block's bytes 0..507.
std::uint32_t RedoCrc32c(std::span<const std::uint8_t> bytes);

class RedoLogWriter {
  public:
    static constexpr std::size_t kHeaderBytes = 2048;
    static constexpr std::size_t kBlockBytes = 512;
    static constexpr std::size_t kBlockHeaderBytes = 12;
    static constexpr std::size_t kDataBytes = 496;
    static constexpr std::size_t kTrailerBytes = 4;
    static constexpr std::uint32_t kFlushFlag = 0x80000000u;

    // blocks0 blocks in ib_logfile0 and blocks1 in ib_logfile1 (0: a file of
    // the header alone, as an unused ib_logfile1 is in effect).
    explicit RedoLogWriter(std::size_t blocks0, std::size_t blocks1 = 0);

    std::size_t Blocks(int file) const;

    // ---- File header ----
    // Creator text at offset 16 of both files' headers (at most 32 bytes).
    RedoLogWriter& Creator(const std::string& text);

    // ---- Block headers ----
    // Renumbers every block: ib_logfile0's block k gets first + k, ib_logfile1's
    // block k gets first + N0 + k. Per-block settings made before are kept
    // apart from the numbers.
    RedoLogWriter& FirstBlockNumber(std::uint32_t first);
    // Stores `number` as block k's number (flush flag bit included as given).
    RedoLogWriter& BlockNumber(int file, std::size_t k, std::uint32_t number);
    // Sets or clears the flush flag of block k's number.
    RedoLogWriter& FlushFlag(int file, std::size_t k, bool on = true);
    RedoLogWriter& DataLength(int file, std::size_t k, std::uint16_t length);
    // The block's first-record-group field: offset within the block (12 is the
    // first data byte) of the first log record that begins in it, 0 for none.
    RedoLogWriter& FirstRecordGroup(int file, std::size_t k, std::uint16_t offset);
    RedoLogWriter& CheckpointNumber(int file, std::size_t k, std::uint32_t number);
    RedoLogWriter& Checksums(bool on);

    // ---- Log data ----
    // Data bytes in both files together: (N0 + N1) * 496.
    std::size_t StreamSize() const;
    // Places bytes at a stream offset; false when they would run past the last block.
    bool Put(std::uint64_t streamOffset, std::span<const std::uint8_t> bytes);
    bool Put(std::uint64_t streamOffset, std::initializer_list<std::uint8_t> bytes);
    // Places `value` as `width` (1 to 8) big-endian bytes.
    bool PutBigEndian(std::uint64_t streamOffset, std::uint64_t value, int width);
    // Places bytes at a file position of one file, anywhere (header, block
    // header, trailer): for damaged or unusual files.
    bool PutRaw(int file, std::uint64_t position, std::span<const std::uint8_t> bytes);

    // Where a stream byte lies: file, block, its file position and its offset in
    // the block as the cursor counts it (6 for the first data byte).
    struct Place {
        int file = 0;
        std::size_t block = 0;
        std::int64_t position = 0;
        std::int64_t offsetInBlock = 0;
    };
    // False when the offset is past the last data byte.
    bool Locate(std::uint64_t streamOffset, Place& place) const;
    // File position of data byte `index` (0..495) of block k.
    static std::int64_t DataPosition(std::size_t k, std::size_t index);

    // ---- Output ----
    // The finished bytes of file 0 or 1 (trailer checksums filled in).
    std::vector<std::uint8_t> FileBytes(int file) const;
    // Writes ib_logfile0 and ib_logfile1 into `folder` (created when missing).
    [[nodiscard]] bool Write(const std::filesystem::path& folder) const;
    // Writes one of the files under any path.
    [[nodiscard]] bool WriteFile(int file, const std::filesystem::path& path) const;

  private:
    bool CheckBlock(int file, std::size_t k, const char* what) const;
    void Store32(int file, std::size_t position, std::uint32_t value);
    void Store16(int file, std::size_t position, std::uint16_t value);

    std::vector<std::uint8_t> files_[2];
    bool checksums_ = true;
};
