// Writer and checked reader of the general-log working files. See
// general_working_files.h.
#include "genlog/general_working_files.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds that no genuine entry reaches; a larger count means damage.
constexpr std::uint32_t kMaxText = 16 * 1024 * 1024;
constexpr std::uint32_t kMaxColumns = 65535;
constexpr std::uint32_t kMaxTables = 1u << 30;

constexpr char kMagic[4] = {'Q', 'G', 'T', 'I'};
constexpr std::uint32_t kFormat = 2;
// The fixed head of the index: magic, format, entry count, entries per block and table count, 24
// bytes in all. The first table name's byte count starts right after it.
constexpr std::size_t kIndexHead = 4 + 4 + 8 + 4 + 4;

using namespace general_entry_head;
using general_entry_head::PutVarint;  // beside the appending one below

// These numbers go straight into the low three bits of the head byte, so they are part of the file
// format: a new one must stay below 7, which is taken by kOtherKind, and renumbering would make
// existing files read wrongly.
enum Kind : int {
    kNone = 0,
    kInsert = static_cast<int>(GeneralTableInfoWriter::StatementKind::Insert),
    kUpdate = static_cast<int>(GeneralTableInfoWriter::StatementKind::Update),
    kDelete = static_cast<int>(GeneralTableInfoWriter::StatementKind::Delete),
    kCreate = 4,
    kAlter = 5,
    kExists = 6,
};
// Indexed by the kind's number; the bound of 5 in KindText must follow the length of this table.
constexpr std::string_view kKindTexts[] = {"", "insert", "update", "delete", "CREATE"};

// The match is exact, case included: "INSERT" is not "insert" and becomes kOtherKind, whose text
// is then stored in the entry itself.
int KindOf(std::string_view kind) {
    if (kind.empty()) return kNone;
    if (kind == "insert") return kInsert;
    if (kind == "update") return kUpdate;
    if (kind == "delete") return kDelete;
    if (kind == "CREATE") return kCreate;
    if (kind == kAlterKind) return kAlter;
    if (kind == kExistingTableKind) return kExists;
    return kOtherKind;
}

// The inverse of KindOf for the numbered kinds. For kOtherKind it gives an empty text, so Decode
// reads that text from the entry instead of calling this.
std::string_view KindText(int kind) {
    switch (kind) {
        case kAlter:
            return kAlterKind;
        case kExists:
            return kExistingTableKind;
        default:
            return kind >= 0 && kind < 5 ? kKindTexts[kind] : std::string_view();
    }
}

// Room for a head, a kind code, four varints and a time.
constexpr std::size_t kMaxHeadBytes = 1 + 5 + 10 + 10 + 5 + 1 + kTimeBytes;

// Ten bytes are enough because 64 bits fill nine groups of seven with one bit left over. For
// example, 300 becomes AC 02 (hex): the low seven bits, 44, with the continuation bit set, then 2.
void PutVarint(std::string& out, std::uint64_t v) {
    char b[10];
    out.append(b, static_cast<std::size_t>(PutVarint(b, v) - b));
}
// A longer text is cut to kMaxText, the limit Decode gives ReadText for column texts; stored
// whole, it would make the reader report the entry as damaged.
void PutText(std::string& out, std::string_view text) {
    const std::size_t n = std::min<std::size_t>(text.size(), kMaxText);
    PutVarint(out, n);
    out.append(text.data(), n);
}
void PutLE(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The bytes are taken from the highest down, so the result does not depend on the machine's byte
// order. The cast to unsigned keeps a byte of 0x80 or more from being sign-extended over the rest
// of the number.
std::uint64_t GetLE(const char* from, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(from[i]);
    return v;
}

// A time as kept: at most 19 bytes, without the blanks that end it (how an
// unknown time used to be padded).
}  // namespace

bool GeneralTableInfoWriter::Open(const std::filesystem::path& entryPath,
                                  const std::filesystem::path& indexPath, std::string& error) {
    // Entries are laid out in place in a buffer of a fixed size: room for a
    // block and one more entry's head.
    // Not cleared: only bytes written are ever read.
    entryBlock_ =
        std::make_unique_for_overwrite<char[]>(kBlockBytes + kEntriesPerBlock * kMaxHeadBytes);
    // Past kBlockBytes (131,072) the buffer has 512 * 51 = 26,112 bytes more. The short way does
    // not test for room, so lowering kMaxHeadBytes or raising kEntriesPerBlock without this
    // product would let it write past the end.
    used_ = 0;
    appendError_.clear();
    written_ = 0;
    // A count of 0 also makes the first entry start a block, and StartBlock then clears end_, log_
    // and the time; that is why they are not reset here.
    count_ = 0;
    blockOffsets_.clear();
    tables_.clear();
    tableNumbers_.clear();
    indexPath_ = indexPath;
    if (!entries_.Open(entryPath, platform::WriteFile::Mode::Truncate)) {
        error = entries_.LastError();
        return false;
    }
    // Created now, so that a scan that cannot write it fails at once.
    if (!index_.Open(indexPath, platform::WriteFile::Mode::Truncate)) {
        // The entry file is closed again on this path because IsOpen looks only at that file, and
        // the writer would otherwise appear usable without an index.
        error = index_.LastError();
        (void)entries_.Close();
        return false;
    }
    return true;
}

// Numbers are handed out from 0 in the order pairs are first seen, and they serve as positions in
// the index's table list. They hold until the next Open, which clears both containers.
std::uint32_t GeneralTableInfoWriter::Table(std::string_view databaseName,
                                            std::string_view tableName) {
    key_.assign(databaseName);
    // The zero byte keeps pairs apart that would join to the same text, such as ("ab", "c") and
    // ("a", "bc").
    key_.push_back('\0');
    key_.append(tableName);
    // The size before the insertion is the new pair's number, so the pair must be appended to
    // tables_ right afterwards to land at that position.
    const auto [at, added] =
        tableNumbers_.try_emplace(key_, static_cast<std::uint32_t>(tables_.size()));
    if (added) tables_.emplace_back(std::string(databaseName), std::string(tableName));
    return at->second;
}

void GeneralTableInfoWriter::StartBlock() {
    // The offset counts the bytes still waiting in the buffer too: with 131,080 written and 40
    // gathered, the block starts at 131,120. This must run before the block's first head byte is
    // put down.
    blockOffsets_.push_back(written_ + used_);
    // The reader sets the same starting state at each block. As log 0 and an empty time are that
    // state, a first entry that has them stores neither.
    end_ = 0;
    log_ = 0;
    timeLength_ = 0;
    timeSerial_ = kNoSerial;
}

// Both sides are compared in their kept form, cut and without trailing blanks, so a time that
// differs only in its padding is not stored again.
bool GeneralTableInfoWriter::NewTime(std::string_view time) const {
    time = KeptTime(time);
    if (time.size() != timeLength_) return true;
    if (time.size() == kTimeBytes) {
        // The common case, compared a word at a time.
        std::uint64_t a0, a1, b0, b1;
        std::uint32_t a2, b2;
        std::memcpy(&a0, time.data(), 8);
        std::memcpy(&b0, time_, 8);
        std::memcpy(&a1, time.data() + 8, 8);
        std::memcpy(&b1, time_ + 8, 8);
        // The last word starts at byte 15, not 16: bytes 0-7, 8-15 and 15-18 cover all 19, and the
        // overlap avoids reading past the end of either text.
        std::memcpy(&a2, time.data() + 15, 4);
        std::memcpy(&b2, time_ + 15, 4);
        return ((a0 ^ b0) | (a1 ^ b1) | (a2 ^ b2)) != 0;
    }
    return std::memcmp(time.data(), time_, time.size()) != 0;
}

void GeneralTableInfoWriter::PutKindText(std::string_view kindText) {
    // Rare: the kind's text follows the head.
    std::string text;
    // Decode accepts at most 64 bytes here, so the cut must match its limit. PutHead has already
    // counted the head byte in used_, and it works out its write position anew afterwards, since
    // Append may empty the buffer.
    PutText(text, kindText.substr(0, std::min<std::size_t>(kindText.size(), 64)));
    Append(text);
}

void GeneralTableInfoWriter::Append(std::string_view bytes) {
    // Only kBlockBytes is tested, not the buffer's full size, because the room beyond is kept for
    // the heads that follow unchecked. A flush here may split an entry between two writes, which
    // is harmless as the file is continuous.
    if (used_ + bytes.size() > kBlockBytes) {
        std::string error;
        // This method returns nothing, so the first failure is kept for EndEntry or Close to
        // report; later ones do not replace it.
        if (!FlushBlocks(error) && appendError_.empty()) appendError_ = error;
    }
    // Such a text has also met the condition above, so the buffer is empty by now and the direct
    // write keeps the bytes in order.
    if (bytes.size() > kBlockBytes) {
        // Larger than the buffer: written as it stands.
        if (!entries_.Write(bytes) && appendError_.empty()) appendError_ = entries_.LastError();
        written_ += bytes.size();
        return;
    }
    std::memcpy(entryBlock_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

bool GeneralTableInfoWriter::Write(const GeneralTableEntry& entry, std::string& error) {
    const bool named = !entry.databaseName.empty() || !entry.tableName.empty();
    const int kind = KindOf(entry.kind);
    // The serial 0 makes PutHead compare the time by its text. It also leaves no number behind, so
    // a numbered statement that comes next takes the whole way once.
    PutHead(kind, entry.kind, named ? Table(entry.databaseName, entry.tableName) : kNoTable,
            !entry.columns.empty(), entry.time, entry.position, entry.length, entry.logNumber, 0);
    if (!entry.columns.empty()) {
        std::string out;
        // The order of these fields is the file format and must match the reads in Decode.
        PutVarint(out, entry.columns.size());
        for (const GeneralColumn& c : entry.columns) {
            PutText(out, c.name);
            PutText(out, c.type);
            PutText(out, c.length);
            PutText(out, c.nullText);
            PutText(out, c.defaultText);
            // The cast keeps a negative flag within 32 bits: -1 is stored as 4294967295 and Decode
            // turns it back into -1. Widened directly to 64 bits, it would exceed the limit Decode
            // checks.
            PutVarint(out, static_cast<std::uint32_t>(c.autoIncrement));
            PutVarint(out, c.defaultKind);
        }
        Append(out);
    }
    return EndEntry(error);
}

bool GeneralTableInfoWriter::WriteStatement(std::uint32_t table, std::string_view kind,
                                            std::string_view time, std::uint64_t position,
                                            std::uint32_t length, std::uint32_t logNumber,
                                            std::string& error, std::uint64_t timeSerial) {
    PutHead(KindOf(kind), kind, table, false, time, position, length, logNumber, timeSerial);
    return EndEntry(error);
}

bool GeneralTableInfoWriter::WriteAfresh(int kind, std::uint32_t table, std::string_view time,
                                         std::uint64_t position, std::uint32_t length,
                                         std::uint32_t logNumber, std::string& error,
                                         std::uint64_t timeSerial) {
    // The kind's text is left empty because it is used only for kOtherKind, and the callers in the
    // class pass 0 to 3.
    PutHead(kind, {}, table, false, time, position, length, logNumber, timeSerial);
    return EndEntry(error);
}

bool GeneralTableInfoWriter::FlushBlocks(std::string& error) {
    if (used_ == 0) return true;
    const bool ok = entries_.Write(std::string_view(entryBlock_.get(), used_));
    if (!ok) {
        error = entries_.LastError();
        timeSerial_ = kNoSerial;  // no entry takes the short way after it
    }
    // Offsets follow what was meant to be written, so that a failure shows
    // as one, not as entries that point elsewhere.
    written_ += used_;
    // The buffer is emptied even after a failure. Its bytes are given up, but later entries still
    // find the room they count on.
    used_ = 0;
    return ok;
}

bool GeneralTableInfoWriter::Close(std::string& error) {
    bool ok = true;
    if (entries_.IsOpen() && index_.IsOpen()) {
        ok = FlushBlocks(error);
        // A failure kept by Append need not show in the last flush, so it is looked at separately
        // before the index is written.
        if (ok && !appendError_.empty()) {
            error = appendError_;
            ok = false;
        }
        // The index is written only when the entries went out. Otherwise it stays as Open
        // truncated it, and the reader refuses a file shorter than the index head.
        if (ok) {
            std::string index(kMagic, sizeof kMagic);
            PutLE(index, kFormat, 4);
            PutLE(index, count_, 8);
            PutLE(index, kEntriesPerBlock, 4);
            PutLE(index, tables_.size(), 4);
            for (const auto& [database, table] : tables_) {
                PutLE(index, database.size(), 4);
                index += database;
                PutLE(index, table.size(), 4);
                index += table;
            }
            for (const std::uint64_t offset : blockOffsets_) PutLE(index, offset, 8);
            if (!index_.Write(index)) {
                error = index_.LastError();
                ok = false;
            }
        }
    }
    used_ = 0;
    if (entries_.IsOpen() && !entries_.Close()) {
        // The first error is the one the caller sees; a failing close after it changes only what
        // is already false.
        if (ok) error = entries_.LastError();
        ok = false;
    }
    if (index_.IsOpen() && !index_.Close()) {
        if (ok) error = index_.LastError();
        ok = false;
    }
    return ok;
}

bool GeneralTableInfoReader::Open(const std::filesystem::path& entryPath,
                                  const std::filesystem::path& indexPath, std::string& error) {
    count_ = 0;
    perBlock_ = 1;
    tables_.clear();
    blockOffsets_.clear();
    next_ = decoded_ = 0;
    positioned_ = false;
    windowSize_ = 0;
    windowStart_ = 0;
    readAhead_ = kFirstReadAhead;
    platform::ReadOnlyFile index;
    // This handle serves to report a missing or unreadable index with the system's own error; the
    // content is read by path further down.
    if (!index.Open(indexPath)) {
        error = index.LastError();
        return false;
    }
    if (!entries_.Open(entryPath)) {
        error = entries_.LastError();
        return false;
    }
    auto damaged = [&](const char* what) {
        error.assign(1, '"');
        error += indexPath.string();
        error += "\" is damaged (";
        error += what;
        error += ')';
        return false;
    };
    std::string bytes;
    if (!platform::ReadWholeFile(indexPath, bytes)) return damaged("it cannot be read");
    // The size test has to come first, as the comparisons after it read fixed positions in the
    // head.
    if (bytes.size() < kIndexHead || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
        GetLE(bytes.data() + 4, 4) != kFormat)
        return damaged("not an index of this program's working files");
    count_ = GetLE(bytes.data() + 8, 8);
    perBlock_ = static_cast<std::uint32_t>(GetLE(bytes.data() + 16, 4));
    const std::uint64_t tables = GetLE(bytes.data() + 20, 4);
    std::size_t at = kIndexHead;
    // Each table takes at least 8 bytes: checked before allocating.
    if (perBlock_ == 0 || tables > kMaxTables || tables > (bytes.size() - at) / 8)
        return damaged("header");
    tables_.resize(static_cast<std::size_t>(tables));
    for (auto& [database, table] : tables_) {
        for (std::string* name : {&database, &table}) {
            // What is left is compared, rather than at + 4 with the size: at does not pass the
            // size, so the subtraction cannot wrap, whatever length a damaged file gives.
            if (bytes.size() - at < 4) return damaged("table names");
            const std::uint64_t n = GetLE(bytes.data() + at, 4);
            at += 4;
            if (n > bytes.size() - at) return damaged("table names");
            name->assign(bytes, at, static_cast<std::size_t>(n));
            at += static_cast<std::size_t>(n);
        }
    }
    // Rounded up without adding to count_, which could overflow on a damaged count. 1025 entries
    // in blocks of 512 give 2 + 1 = 3 blocks.
    const std::uint64_t blocks = count_ / perBlock_ + (count_ % perBlock_ != 0 ? 1 : 0);
    // The offsets must fill the rest of the file exactly. This also ties the count to the file's
    // real size before the vector is sized from it.
    if ((bytes.size() - at) % 8 != 0 || (bytes.size() - at) / 8 != blocks)
        return damaged("block offsets");
    blockOffsets_.resize(static_cast<std::size_t>(blocks));
    for (std::uint64_t& offset : blockOffsets_) {
        offset = GetLE(bytes.data() + at, 8);
        at += 8;
        if (offset >= entries_.Length()) return damaged("block offset beyond the entries");
    }
    return true;
}

bool GeneralTableInfoReader::Ensure(std::uint64_t at, std::uint64_t count) {
    const std::uint64_t size = entries_.Length();
    // Written as a subtraction so that a huge count cannot wrap at + count round to a small
    // number. The window test below relies on the same form.
    if (at > size || count > size - at) return false;
    if (at >= windowStart_ && count <= windowSize_ && at - windowStart_ <= windowSize_ - count)
        return true;
    // Entries are read in file order: one large read serves many of them.
    // After a jump the read is small (the entries of a few blocks are often
    // all that is wanted there) and grows with each read that follows.
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(count, readAhead_), size - at));
    readAhead_ = std::min(readAhead_ * 2, kMostReadAhead);
    if (want > windowRoom_) {
        // Not cleared: only the bytes read into it are looked at.
        window_ = std::make_unique_for_overwrite<char[]>(want);
        windowRoom_ = want;
    }
    // Until the read succeeds the window counts as empty, so that a failed read does not leave old
    // bytes passing for those at the new offset.
    windowSize_ = 0;
    entries_.Seek(at);
    windowStart_ = at;
    if (entries_.Read({reinterpret_cast<std::uint8_t*>(window_.get()), want}) != want) return false;
    windowSize_ = want;
    return true;
}

// Advances at_ past the number. On failure at_ and out may be left partly moved or filled, so the
// callers give up on the entry.
bool GeneralTableInfoReader::ReadVarint(std::uint64_t& out) {
    out = 0;
    if (at_ >= windowStart_ && at_ - windowStart_ + 10 <= windowSize_) {
        // The common case: all ten bytes a number can take are at hand.
        const char* from = window_.get() + (at_ - windowStart_);
        for (int i = 0; i < 10; ++i) {
            const auto b = static_cast<unsigned char>(from[i]);
            out |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) {
                at_ += static_cast<std::uint64_t>(i) + 1;
                return i < 9 || b <= 1;  // a tenth byte holds one bit at most
            }
        }
        return false;
    }
    // Near the end of the window the bytes are taken one at a time, and Ensure may load a new
    // window in the middle of a number. Both ways must accept the same encodings.
    for (int shift = 0; shift < 64; shift += 7) {
        if (!Ensure(at_, 1)) return false;
        const auto b =
            static_cast<unsigned char>(window_[static_cast<std::size_t>(at_ - windowStart_)]);
        ++at_;
        out |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return shift < 63 || b <= 1;
    }
    return false;
}

bool GeneralTableInfoReader::ReadText(std::string& out, std::uint64_t limit) {
    std::uint64_t n = 0;
    // The limit is tested before Ensure, so a damaged count does not cause a large read. The
    // text's address is worked out only afterwards, because Ensure may replace the window.
    if (!ReadVarint(n) || n > limit || !Ensure(at_, n)) return false;
    out.assign(window_.get() + (at_ - windowStart_), static_cast<std::size_t>(n));
    at_ += n;
    return true;
}

bool GeneralTableInfoReader::Decode(GeneralTableEntry& entry, const char*& damage) {
    // Fields are reset rather than the entry replaced, so that its texts keep
    // their capacity over a walk of many entries.
    entry.databaseName.clear();
    entry.tableName.clear();
    entry.columns.clear();
    entry.isQuery = true;
    entry.kind.clear();
    entry.position = 0;
    entry.length = 0;
    // Set ahead of each group of fields, so that when a read fails Next can name the part that was
    // being decoded.
    damage = "head";
    if (!Ensure(at_, 1)) return false;
    const auto head =
        static_cast<std::uint8_t>(window_[static_cast<std::size_t>(at_ - windowStart_)]);
    ++at_;
    if (head & 0x80) return false;
    const int kind = head & kKindMask;
    if (kind == kOtherKind) {
        damage = "kind";
        if (!ReadText(entry.kind, 64)) return false;
    } else {
        entry.kind.assign(KindText(kind));
    }
    std::uint64_t v = 0;
    if (head & kTableFollows) {
        damage = "table number";
        if (!ReadVarint(v) || v >= tables_.size()) return false;
        entry.databaseName = tables_[static_cast<std::size_t>(v)].first;
        entry.tableName = tables_[static_cast<std::size_t>(v)].second;
    }
    if (head & kLogFollows) {
        damage = "log number";
        if (!ReadVarint(v) || v > UINT32_MAX) return false;
        // Kept in log_ because later entries of the block leave it out while it stays the same.
        log_ = static_cast<std::uint32_t>(v);
    }
    damage = "statement place";
    std::uint64_t length = 0;
    if (!ReadVarint(v) || !ReadVarint(length) || length > UINT32_MAX) return false;
    // Undoes the zigzag coding: an even v is half of itself, an odd one has its bits inverted. A
    // step of -5 is stored as 9; 9 >> 1 is 4, and 4 with all bits inverted is -5. After an end of
    // 1000 the position is 995, the unsigned addition wrapping as intended.
    const std::uint64_t delta = (v >> 1) ^ (~(v & 1) + 1);
    entry.position = end_ + delta;
    entry.length = static_cast<std::uint32_t>(length);
    entry.logNumber = log_;
    end_ = entry.position + length;
    if (head & kTimeFollows) {
        damage = "time";
        // An empty text is valid here: it records a change from a known time to an unknown one.
        if (!ReadText(time_, kTimeBytes)) return false;
    }
    entry.time = time_;
    if (head & kColumnsFollow) {
        damage = "column count";
        // A column takes at least 7 bytes: checked before allocating.
        if (!ReadVarint(v) || v > kMaxColumns || v > (entries_.Length() - at_) / 7) return false;
        entry.columns.resize(static_cast<std::size_t>(v));
        damage = "column definition";
        for (GeneralColumn& c : entry.columns) {
            std::uint64_t autoIncrement = 0, defaultKind = 0;
            if (!ReadText(c.name, kMaxText) || !ReadText(c.type, kMaxText) ||
                !ReadText(c.length, kMaxText) || !ReadText(c.nullText, kMaxText) ||
                !ReadText(c.defaultText, kMaxText) || !ReadVarint(autoIncrement) ||
                !ReadVarint(defaultKind) || autoIncrement > UINT32_MAX || defaultKind > UINT32_MAX)
                return false;
            c.autoIncrement = static_cast<std::int32_t>(autoIncrement);
            c.defaultKind = static_cast<std::uint32_t>(defaultKind);
        }
    }
    return true;
}

bool GeneralTableInfoReader::Next(GeneralTableEntry& entry, std::string& error) {
    // Cleared first, since an empty error is how the caller tells the end of the entries from
    // damage.
    error.clear();
    if (next_ >= count_) return false;
    const char* damage = nullptr;
    auto damaged = [&](std::uint64_t n) {
        positioned_ = false;
        next_ = count_;  // nothing past damage is read
        error = "entry " + std::to_string(n + 1) + " is damaged (" + damage + ")";
        return false;
    };
    // True at the first read and after SeekEntry has moved next_. With 512 per block, entry 1300
    // lies in block 2, so decoding starts at entry 1024 and passes over 276 entries, using the
    // caller's entry as scratch space.
    if (!positioned_ || decoded_ != next_) {
        // Entries are told against the ones before them in their block: start
        // at the block's first and decode up to the one asked for.
        const std::uint64_t block = next_ / perBlock_;
        at_ = blockOffsets_[static_cast<std::size_t>(block)];
        end_ = 0;
        log_ = 0;
        time_.clear();
        decoded_ = block * perBlock_;
        positioned_ = true;
        while (decoded_ < next_) {
            if (!Decode(entry, damage)) return damaged(decoded_);
            ++decoded_;
        }
    } else if (decoded_ % perBlock_ == 0) {
        // The next block: its own offset says where it starts.
        const std::uint64_t start = blockOffsets_[static_cast<std::size_t>(decoded_ / perBlock_)];
        // Reading straight on, the last block must end exactly where the next begins; a difference
        // means that either the offsets or the entries are wrong.
        if (start != at_) {
            damage = "block offset";
            return damaged(decoded_);
        }
        // The same reset as in StartBlock; without it the first entry's position would be added to
        // the end of the previous block.
        end_ = 0;
        log_ = 0;
        time_.clear();
    }
    if (!Decode(entry, damage)) return damaged(decoded_);
    ++decoded_;
    ++next_;
    return true;
}
