// The record decoder on a crafted log: copies of one undo insert, each
// followed by 32 KB of page-insert heads that overlap (each one's record
// bytes run over the next heads). Each record is refused with its reason;
// the decoder reads a bounded number of the heads behind each undo record,
// each once (redo_update_bench inserts shows the time linear in the copies).
#include <gtest/gtest.h>

#include "decode_env.h"

namespace {

constexpr std::uint64_t kTableId = 42;

// 32 KB of page-insert heads, one every 32 bytes, each claiming 16,000
// record bytes.
Bytes OverlappingHeads() {
    Bytes head = {0xA6, 0x00, 0x07, 0x00, 0x05, 0x00, 0x01, 0x80, 0x04, 0x80, 0x06, 0x80, 0x07,
                  0xFF, 0xFF, 0x00, 0x04, 0x00, 0x63, 0xC0, 0x7D, 0x01, 0x00, 0x07, 0x00};
    head.resize(32, 0x41);
    Bytes out;
    while (out.size() < 32768) out.insert(out.end(), head.begin(), head.end());
    return out;
}

TEST(RedoDecodeCrafted, OverlappingPageInsertHeadsAreReadBoundedly) {
    auto table = MakeTable({{"id", "int", 3, 11, 0, false, 4},
                            {"name", "varchar", 15, 300, 0, false, 300},
                            {"n", "int", 3, 11, 0, true, 4}},
                           1, kTableId);
    const Bytes heads = OverlappingHeads();
    constexpr std::size_t kCopies = 24;
    const std::size_t each = heads.size() + 16;
    DecodeRun run((kCopies * each) / 496 + 4);
    for (std::size_t k = 0; k < kCopies; ++k) {
        const Bytes key = {0x80, 0x00, 0x00, static_cast<std::uint8_t>(k)};
        run.AddRecord(
            *table, 40 + k * each,
            Join({UndoLogRecord(InsertUndo(3, kTableId, {std::string(key.begin(), key.end())})),
                  heads}));
    }
    ASSERT_TRUE(run.Write());
    for (std::size_t k = 0; k < kCopies; ++k) {
        const DecodedRedoRecord r = run.Decode(*table, k);
        EXPECT_EQ(r.kind, RedoRecordKind::kInsert);
        EXPECT_FALSE(r.decoded) << k;
        EXPECT_FALSE(r.reason.empty()) << k;
    }
}

}  // namespace
