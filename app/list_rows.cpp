#include "app/list_rows.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace quandrel {

namespace {

// Rows are written into blocks of this size; a row larger than a block gets a
// block of its own, of its size.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// Texts kept once: short ones only, and no more than this many and this many
// bytes of them, so a column whose texts never repeat (times far apart, a
// log of statements that share no beginning) costs little more than its
// bytes.
constexpr std::size_t kSharedLength = 64;
constexpr std::size_t kSharedCount = std::size_t{1} << 16;
constexpr std::size_t kSharedBytes = std::size_t{4} << 20;
// A statement's beginning is kept once when it is this long, up to the
// longest.
constexpr std::size_t kShortestBeginning = 8;
constexpr std::size_t kLongestBeginning = 255;

// How a cell's tag (a number before its bytes) says it is kept: in its two
// low bits, the rest being its length or the shared text's number.
constexpr std::uint64_t kTagBytes = 0, kTagShared = 1, kTagBeginning = 2;

// A statement's beginning up to its first literal.
std::size_t BeginningLength(std::string_view text) {
    const std::size_t n = std::min(text.size(), kLongestBeginning);
    std::size_t i = 0;
    while (i < n && text[i] != '\'' && text[i] != '"' && (text[i] < '0' || text[i] > '9')) ++i;
    return i;
}

std::size_t NumberBytes(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

char* PutNumber(char* out, std::uint64_t v) {
    while (v >= 0x80) {
        *out++ = static_cast<char>(static_cast<std::uint8_t>(v) | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<char>(v);
    return out;
}

std::uint64_t TakeNumber(const char*& in) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<std::uint8_t>(*in++);
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return v;
    }
}

}  // namespace

std::uint32_t ListRowStore::SharedNumber(std::string_view text, std::size_t longest) {
    const auto found = sharedIndex_.find(text);
    if (found != sharedIndex_.end()) return found->second;
    if (text.size() > longest || shared_.size() >= kSharedCount || sharedBytes_ >= kSharedBytes)
        return UINT32_MAX;
    const auto number = static_cast<std::uint32_t>(shared_.size());
    shared_.emplace_back(text);
    sharedIndex_.emplace(shared_.back(), number);
    sharedBytes_ += text.size();
    return number;
}

char* ListRowStore::Reserve(std::size_t bytes, std::uint32_t& offset) {
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes) {
        Block block;
        block.size = std::max(bytes, kBlockBytes);
        block.data = std::make_unique_for_overwrite<char[]>(block.size);
        block.firstRow = offsets_.size();
        blocks_.push_back(std::move(block));
    }
    Block& block = blocks_.back();
    // A block's rows start below its default size, or at 0 in a block of one
    // large row: always within 32 bits.
    offset = static_cast<std::uint32_t>(block.used);
    char* at = block.data.get() + block.used;
    block.used += bytes;
    return at;
}

const char* ListRowStore::RowData(std::size_t row) const {
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), row,
                         [](std::size_t r, const Block& block) { return r < block.firstRow; });
    return std::prev(after)->data.get() + offsets_[row];
}

void ListRowStore::Add(std::uint8_t image, const std::vector<std::string_view>& cells,
                       const std::vector<Keep>& keep) {
    const std::size_t count = std::min<std::size_t>(cells.size(), 255);
    // Per cell: its tag, and the bytes that follow it.
    std::vector<std::uint64_t> tags(count);
    std::vector<std::string_view> rest(count);
    std::size_t bytes = 2;
    for (std::size_t i = 0; i < count; ++i) {
        const Keep how = i < keep.size() ? keep[i] : Keep::kBytes;
        const std::string_view cell = cells[i];
        std::uint32_t number = UINT32_MAX;
        if (how == Keep::kShared) {
            number = SharedNumber(cell, kSharedLength);
            if (number != UINT32_MAX)
                tags[i] = (static_cast<std::uint64_t>(number) << 2) | kTagShared;
        } else if (how == Keep::kStatement) {
            const std::size_t length = BeginningLength(cell);
            if (length >= kShortestBeginning)
                number = SharedNumber(cell.substr(0, length), kLongestBeginning);
            if (number != UINT32_MAX) {
                tags[i] = (static_cast<std::uint64_t>(number) << 2) | kTagBeginning;
                rest[i] = cell.substr(length);
                bytes += NumberBytes(rest[i].size());
            }
        }
        if (number == UINT32_MAX) {
            tags[i] = (static_cast<std::uint64_t>(cell.size()) << 2) | kTagBytes;
            rest[i] = cell;
        }
        bytes += NumberBytes(tags[i]) + rest[i].size();
    }
    std::uint32_t offset = 0;
    char* out = Reserve(bytes, offset);
    *out++ = static_cast<char>(image);
    *out++ = static_cast<char>(count);
    for (std::size_t i = 0; i < count; ++i) {
        out = PutNumber(out, tags[i]);
        if ((tags[i] & 3) == kTagBeginning) out = PutNumber(out, rest[i].size());
        if (!rest[i].empty()) {
            std::memcpy(out, rest[i].data(), rest[i].size());
            out += rest[i].size();
        }
    }
    offsets_.push_back(offset);
}

void ListRowStore::Clear() {
    offsets_.clear();
    offsets_.shrink_to_fit();
    blocks_.clear();
    blocks_.shrink_to_fit();
    sharedIndex_.clear();
    sharedIndex_.rehash(0);
    shared_.clear();
    shared_.shrink_to_fit();
    sharedBytes_ = 0;
}

std::uint8_t ListRowStore::Image(std::size_t row) const {
    if (row >= offsets_.size()) return 0;
    return static_cast<std::uint8_t>(*RowData(row));
}

std::string_view ListRowStore::Cell(std::size_t row, std::size_t column,
                                    std::string& scratch) const {
    if (row >= offsets_.size()) return {};
    const char* in = RowData(row) + 1;
    const std::size_t count = static_cast<std::uint8_t>(*in++);
    if (column >= count) return {};
    for (std::size_t i = 0;; ++i) {
        const std::uint64_t tag = TakeNumber(in);
        const auto value = static_cast<std::size_t>(tag >> 2);
        switch (tag & 3) {
            case kTagShared:
                if (i == column) return shared_[value];
                break;
            case kTagBeginning: {
                const auto length = static_cast<std::size_t>(TakeNumber(in));
                if (i == column) {
                    scratch.assign(shared_[value]);
                    scratch.append(in, length);
                    return scratch;
                }
                in += length;
                break;
            }
            default:
                if (i == column) return {in, value};
                in += value;
                break;
        }
    }
}

std::size_t ListRowStore::Bytes() const {
    std::size_t bytes =
        offsets_.capacity() * sizeof(std::uint32_t) + blocks_.capacity() * sizeof(Block);
    for (const Block& b : blocks_) bytes += b.used;
    for (const std::string& s : shared_)
        bytes += sizeof(std::string) + (s.capacity() > 15 ? s.capacity() + 1 : 0);
    // A node of the map: its key, its number and the link, and a bucket.
    bytes += sharedIndex_.size() * (sizeof(std::string_view) + 2 * sizeof(void*)) +
             sharedIndex_.bucket_count() * sizeof(void*);
    return bytes;
}

}  // namespace quandrel
