// The test writer of redo log files: the bytes it writes, checked at their
// file offsets without the cursor, so that the cursor's tests rest on a known
// layout.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/redo_fixtures.h"
#include "support/redo_stream_model.h"
#include "support/redo_writer.h"

namespace {

// Each byte is widened to 32 bits before the shift, because a byte of 0x80 or more shifted by 24
// as a plain int would reach the sign bit. Nothing checks the range: at + 3 must lie inside f.
std::uint32_t Be32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return (std::uint32_t{f[at]} << 24) | (std::uint32_t{f[at + 1]} << 16) |
           (std::uint32_t{f[at + 2]} << 8) | f[at + 3];
}
std::uint16_t Be16(const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint16_t>((f[at] << 8) | f[at + 1]);
}

TEST(RedoLogWriterTest, Crc32cCheckValue) {
    const std::string text = "123456789";  // the standard check input of CRC-32C
    EXPECT_EQ(RedoCrc32c(std::span<const std::uint8_t>(
                  reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
              0xE3069283u);
}

TEST(RedoLogWriterTest, LayoutOfHeaderBlocksAndData) {
    // Two blocks in file 0 and one in file 1, with 496 data bytes each, make a stream of 3 * 496 =
    // 1488 bytes.
    RedoLogWriter w(2, 1);
    w.FirstBlockNumber(100)
        .FlushFlag(0, 1)
        .DataLength(1, 0, 28)
        .FirstRecordGroup(0, 1, 12 + 5)
        .CheckpointNumber(1, 0, 0x01020304);
    // Straddles ib_logfile0's last block and ib_logfile1's first.
    ASSERT_TRUE(w.Put(2 * 496 - 2, {0xA1, 0xA2, 0xA3}));
    // Stream positions count data bytes alone: 496 + 7 is data byte 7 of block 1, at file offset
    // 2560 + 12 + 7 = 2579.
    ASSERT_TRUE(w.PutBigEndian(496 + 7, 0x0B0C, 2));

    const std::vector<std::uint8_t> f0 = w.FileBytes(0);
    const std::vector<std::uint8_t> f1 = w.FileBytes(1);
    ASSERT_EQ(f0.size(), 2048u + 2 * 512);
    ASSERT_EQ(f1.size(), 2048u + 512);
    EXPECT_EQ(std::string(f0.begin() + 16, f0.begin() + 28), "MySQL 5.7.30");

    EXPECT_EQ(Be32(f0, 2048), 100u);
    EXPECT_EQ(Be32(f0, 2560), 0x80000000u | 101u) << "flush flag on block 1";
    EXPECT_EQ(Be32(f1, 2048), 102u) << "numbers go on in ib_logfile1";
    EXPECT_EQ(Be16(f0, 2048 + 4), 512u);
    EXPECT_EQ(Be16(f1, 2048 + 4), 28u);
    // 12 + 5 = 17: this offset counts from the start of the block, header included.
    EXPECT_EQ(Be16(f0, 2560 + 6), 17u);
    EXPECT_EQ(Be16(f0, 2048 + 6), 0u);
    EXPECT_EQ(Be32(f1, 2048 + 8), 0x01020304u);

    EXPECT_EQ(f0[2560 + 12 + 494], 0xA1);
    EXPECT_EQ(f0[2560 + 12 + 495], 0xA2);
    EXPECT_EQ(f1[2048 + 12], 0xA3);
    EXPECT_EQ(Be16(f0, 2560 + 12 + 7), 0x0B0Cu);

    // The checksum covers a block's first 508 bytes, so it matches only if the header fields and
    // data were in place when it was computed.
    for (const auto* file : {&f0, &f1}) {
        for (std::size_t start = 2048; start < file->size(); start += 512) {
            EXPECT_EQ(Be32(*file, start + 508),
                      RedoCrc32c(std::span<const std::uint8_t>(file->data() + start, 508)));
        }
    }

    RedoLogWriter::Place place;
    // Position 992 is the first data byte of the third block, at 2048 + 12 = 2060 in file 1.
    // offsetInBlock is 6 there, not 12.
    ASSERT_TRUE(w.Locate(2 * 496, place));
    EXPECT_EQ(place.file, 1);
    EXPECT_EQ(place.position, 2060);
    EXPECT_EQ(place.offsetInBlock, 6);
    EXPECT_FALSE(w.Locate(3 * 496, place));
}

TEST(RedoLogWriterTest, OldCreatorRawBytesAndNoChecksums) {
    RedoLogWriter w(1);
    const std::uint8_t trailer[] = {1, 2, 3, 4};
    w.Creator("    ").Checksums(false);
    // PutRaw takes a file number and a file offset, not a stream position, and so can reach a
    // block's trailer.
    ASSERT_TRUE(w.PutRaw(0, 2048 + 508, trailer));
    const std::vector<std::uint8_t> f0 = w.FileBytes(0);
    EXPECT_EQ(std::string(f0.begin() + 16, f0.begin() + 21), std::string("    \0", 5));
    EXPECT_EQ(Be32(f0, 2048 + 508), 0x01020304u);
    EXPECT_EQ(w.FileBytes(1).size(), 2048u) << "an ib_logfile1 of no blocks is a header";

    RedoTempFolder folder;
    ASSERT_TRUE(w.Write(folder.Path()));
    EXPECT_EQ(ReadFileBytes(folder / "ib_logfile0"), f0);
}

TEST(RedoLogWriterTest, MisuseFailsTheTest) {
    RedoLogWriter w(1, 1);
    // Position 991 is the last data byte of the two blocks: the first byte would fit, the second
    // would not. The check of that byte at the end shows that the call is refused as a whole.
    EXPECT_NONFATAL_FAILURE(w.Put(2 * 496 - 1, {1, 2}), "run past the last block");
    EXPECT_NONFATAL_FAILURE(w.FirstRecordGroup(1, 1, 12), "no block 1 in file 1");
    EXPECT_NONFATAL_FAILURE(w.BlockNumber(2, 0, 1), "no block 0 in file 2");
    EXPECT_EQ(w.FileBytes(1)[2048 + 12 + 495], 0) << "a failed Put places nothing";
}

}  // namespace
