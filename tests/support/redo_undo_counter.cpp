/*
 * Tallies undo records by scanning raw redo log bytes. NumberedBlocks loads each log, then
 * CountUndoRecords sorts the blocks, joins their data parts into one byte stream and tries a parse
 * position by position. Compressed and MuchCompressed return the number of bytes used, with 0 for
 * failure, so the checks chain with &&. BodyFits has the last word, which cuts down chance
 * matches.
 */
#include "redo_undo_counter.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

// The blocks of a log file that carry a block number, whole.
std::vector<unsigned char> NumberedBlocks(const std::filesystem::path& path) {
    std::vector<unsigned char> kept;
    std::ifstream in(path, std::ios::binary);
    // Past the file header, blocks start at multiples of 512 from here. A missing or shorter file
    // makes the first read yield nothing, so the result is empty.
    in.seekg(2048);
    // 1 MiB is exactly 2048 blocks, so no block straddles two full reads; a tail shorter than 512
    // bytes is dropped.
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        for (std::size_t at = 0; at + 512 <= got; at += 512) {
            if ((chunk[at] | chunk[at + 1] | chunk[at + 2] | chunk[at + 3]) != 0)
                kept.insert(kept.end(), chunk.data() + at, chunk.data() + at + 512);
        }
    }
    return kept;
}

// bytes points into a file vector held by CountUndoRecords, which must outlive the blocks and stay
// unchanged.
struct Block {
    std::uint32_t number;
    const unsigned char* bytes;
};

// mach_read_compressed; 0 bytes when the first byte is not one it writes.
std::size_t Compressed(const std::vector<unsigned char>& d, std::size_t p, std::uint64_t& v) {
    if (p >= d.size()) return 0;
    const unsigned b = d[p];
    // The leading bits of the first byte give the length and the mask strips them: 81 02 gives n =
    // 2 and v = (1 << 8) | 2 = 258. After F0 the mask is 0 and the next four bytes hold the whole
    // value.
    std::size_t n = b < 0x80 ? 1 : b < 0xC0 ? 2 : b < 0xE0 ? 3 : b < 0xF0 ? 4 : b == 0xF0 ? 5 : 0;
    if (n == 0 || p + n > d.size()) return 0;
    const unsigned mask[] = {0, 0x7F, 0x3F, 0x1F, 0x0F, 0};
    v = b & mask[n];
    for (std::size_t i = 1; i < n; ++i) v = (v << 8) | d[p + i];
    return n;
}

// FF announces two compressed halves, high then low: FF 01 05 gives (1 << 32) | 5 and uses 3
// bytes.
std::size_t MuchCompressed(const std::vector<unsigned char>& d, std::size_t p, std::uint64_t& v) {
    if (p < d.size() && d[p] == 0xFF) {
        std::uint64_t high = 0, low = 0;
        const std::size_t a = Compressed(d, p + 1, high);
        const std::size_t b = a ? Compressed(d, p + 1 + a, low) : 0;
        if (!b) return 0;
        v = (high << 32) | low;
        return 1 + a + b;
    }
    return Compressed(d, p, v);
}

// The rest of the undo record after its table id: an insert's key fields
// (compressed length, bytes) fill it exactly; a modify record starts with
// info bits (only the deleted and min-record flags), DB_TRX_ID and
// DB_ROLL_PTR (compressed high part, 4 bytes) and a first key field inside it.
bool BodyFits(const std::vector<unsigned char>& d, std::size_t p, std::size_t end, unsigned kind) {
    std::uint64_t v = 0;
    if (kind == 11) {
        int fields = 0;
        // Each step is held to end, so the loop can finish only with p exactly there. 02 AA BB is
        // one field of 3 bytes. Length 0xFFFFFFFF is InnoDB's mark for SQL NULL, which a key field
        // cannot be.
        while (p < end) {
            const std::size_t n = Compressed(d, p, v);
            if (!n || v == 0xFFFFFFFFu || p + n + v > end) return false;
            p += n + v;
            ++fields;
        }
        return fields > 0;
    }
    if (p >= end || (d[p] & ~0x30u) != 0) return false;
    ++p;
    for (int i = 0; i < 2; ++i) {
        const std::size_t n = Compressed(d, p, v);
        if (!n) return false;
        p += n + 4;
    }
    const std::size_t n = p < end ? Compressed(d, p, v) : 0;
    return n && v != 0xFFFFFFFFu && p + n + v <= end;
}

}  // namespace

std::map<std::uint64_t, UndoCounts> CountUndoRecords(const std::filesystem::path& folder) {
    const std::vector<unsigned char> files[2] = {NumberedBlocks(folder / "ib_logfile0"),
                                                 NumberedBlocks(folder / "ib_logfile1")};
    std::vector<Block> blocks;
    for (const auto& f : files) {
        for (std::size_t at = 0; at + 512 <= f.size(); at += 512) {
            const std::uint32_t number =
                ((f[at] << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3]) & 0x3FFFFFFF;
            if (number != 0) blocks.push_back({number, f.data() + at});
        }
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const Block& a, const Block& b) { return a.number < b.number; });
    std::vector<unsigned char> data;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // A gap or a repeated number ends the stream, since joining unrelated blocks would make up
        // false records.
        if (i > 0 && blocks[i].number != blocks[i - 1].number + 1) break;
        const unsigned length = (blocks[i].bytes[4] << 8) | blocks[i].bytes[5];
        // Length 512 gives bytes 12 to 507, 496 in all. Length 100 gives 88 bytes and ends the log
        // there.
        const unsigned end = length >= 12 && length < 508 ? length : 508;
        data.insert(data.end(), blocks[i].bytes + 12, blocks[i].bytes + end);
        if (end < 508) break;
    }

    std::map<std::uint64_t, UndoCounts> counts;
    std::size_t p = 0;
    while (p + 8 < data.size()) {
        const unsigned t = data[p];
        std::uint64_t page = 0, undo = 0, table = 0;
        std::size_t a = 0, b = 0, c = 0;
        if ((t == 148 || t == 20) && data[p + 1] == 0 && (a = Compressed(data, p + 2, page)) &&
            page != 0 && p + 2 + a + 2 < data.size()) {
            // q is the undo record's first byte: for 94 00 05 00 20, a is 1, q is p + 5 and length
            // is 32.
            const std::size_t q = p + 2 + a + 2;
            const std::size_t length = (data[q - 2] << 8) | data[q - 1];
            const unsigned type = data[q];
            const unsigned kind = type & 0x0F;
            // The order matters: b places the table id and c places the body, so each must be
            // nonzero before the next read.
            if (length >= 3 && q + length <= data.size() && kind >= 11 && kind <= 14 &&
                (b = MuchCompressed(data, q + 1, undo)) &&
                (c = MuchCompressed(data, q + 1 + b, table)) && 1 + b + c <= length && table != 0 &&
                (kind != 11 || type == 11) && BodyFits(data, q + 1 + b + c, q + length, kind)) {
                UndoCounts& n = counts[table];
                if (kind == 11)
                    ++n.inserts;
                else if (kind == 14)
                    ++n.deletes;
                else
                    ++n.updates;
                p = q + length;
                continue;
            }
        }
        ++p;
    }
    return counts;
}
