// Writer and checked reader of the general-log working files. See
// general_working_files.h.
#include "genlog/general_working_files.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds that no genuine entry reaches; a larger count means damage.
constexpr std::uint32_t kMaxText = 16 * 1024 * 1024;
constexpr std::uint32_t kMaxColumns = 65535;

constexpr std::size_t kBlockBytes = 1024 * 1024;

void PutU32(std::string& out, std::uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, sizeof b);
}
void PutU64(std::string& out, std::uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, sizeof b);
}
void PutText(std::string& out, std::string_view text) {
    PutU32(out, static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kMaxText)));
    out.append(text.data(), std::min<std::size_t>(text.size(), kMaxText));
}
// The text cut or blank-padded to `width` bytes.
void PutFixed(std::string& out, std::string_view text, std::size_t width) {
    const std::size_t n = std::min(text.size(), width);
    out.append(text.data(), n);
    out.append(width - n, ' ');
}

}  // namespace

bool GeneralTableInfoWriter::Open(const std::filesystem::path& entryPath,
                                  const std::filesystem::path& indexPath, std::string& error) {
    entryBlock_.clear();
    indexBlock_.clear();
    written_ = 0;
    if (!entries_.Open(entryPath, platform::WriteFile::Mode::Truncate)) {
        error = entries_.LastError();
        return false;
    }
    if (!index_.Open(indexPath, platform::WriteFile::Mode::Truncate)) {
        error = index_.LastError();
        (void)entries_.Close();
        return false;
    }
    return true;
}

bool GeneralTableInfoWriter::Write(const GeneralTableEntry& entry, std::string& error) {
    // Entries are gathered in large blocks: one file write per entry costs more
    // than building the entry itself.
    PutU64(indexBlock_, written_ + entryBlock_.size());
    std::string& out = entryBlock_;
    PutText(out, entry.databaseName);
    PutText(out, entry.tableName);
    PutU32(out, static_cast<std::uint32_t>(entry.columns.size()));
    for (const GeneralColumn& c : entry.columns) {
        PutText(out, c.name);
        PutText(out, c.type);
        PutText(out, c.length);
        PutText(out, c.nullText);
        PutText(out, c.defaultText);
        PutU32(out, static_cast<std::uint32_t>(c.autoIncrement));
        PutU32(out, c.defaultKind);
    }
    return PutTail(entry.kind, entry.time, entry.position, entry.length, entry.logNumber, error);
}

bool GeneralTableInfoWriter::WriteStatement(std::string_view databaseName,
                                            std::string_view tableName, std::string_view kind,
                                            std::string_view time, std::uint64_t position,
                                            std::uint32_t length, std::uint32_t logNumber,
                                            std::string& error) {
    // Most entries of a scan are these: laid out in place, in the same bytes
    // as Write's.
    PutU64(indexBlock_, written_ + entryBlock_.size());
    const std::size_t database = std::min<std::size_t>(databaseName.size(), kMaxText);
    const std::size_t table = std::min<std::size_t>(tableName.size(), kMaxText);
    const std::size_t at = entryBlock_.size();
    entryBlock_.resize(at + 4 + database + 4 + table + 4 + 5 + 6 + 19 + 8 + 4 + 4, ' ');
    char* to = entryBlock_.data() + at;
    auto put = [&to](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) *to++ = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto text = [&to](std::string_view t, std::size_t n) {
        std::memcpy(to, t.data(), n);
        to += n;
    };
    put(database, 4);
    text(databaseName, database);
    put(table, 4);
    text(tableName, table);
    put(0, 4);
    text("Query", 5);
    std::memcpy(to, kind.data(), std::min<std::size_t>(kind.size(), 6));  // blank-padded
    to += 6;
    std::memcpy(to, time.data(), std::min<std::size_t>(time.size(), 19));
    to += 19;
    put(position, 8);
    put(length, 4);
    put(logNumber, 4);
    if (entryBlock_.size() >= kBlockBytes || indexBlock_.size() >= kBlockBytes)
        return FlushBlocks(error);
    return true;
}

bool GeneralTableInfoWriter::PutTail(std::string_view kind, std::string_view time,
                                     std::uint64_t position, std::uint32_t length,
                                     std::uint32_t logNumber, std::string& error) {
    std::string& out = entryBlock_;
    out += "Query";
    PutFixed(out, kind, 6);
    PutFixed(out, time, 19);
    PutU64(out, position);
    PutU32(out, length);
    PutU32(out, logNumber);
    if (entryBlock_.size() >= kBlockBytes || indexBlock_.size() >= kBlockBytes)
        return FlushBlocks(error);
    return true;
}

bool GeneralTableInfoWriter::FlushBlocks(std::string& error) {
    bool ok = true;
    if (!entryBlock_.empty()) {
        if (entries_.Write(entryBlock_)) {
            written_ += entryBlock_.size();
        } else {
            error = entries_.LastError();
            ok = false;
        }
    }
    if (ok && !indexBlock_.empty() && !index_.Write(indexBlock_)) {
        error = index_.LastError();
        ok = false;
    }
    entryBlock_.clear();
    indexBlock_.clear();
    return ok;
}

bool GeneralTableInfoWriter::Close(std::string& error) {
    bool ok = true;
    if (entries_.IsOpen() && index_.IsOpen()) ok = FlushBlocks(error);
    entryBlock_.clear();
    indexBlock_.clear();
    if (entries_.IsOpen() && !entries_.Close()) {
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
    next_ = 0;
    indexBlock_.clear();
    indexFirst_ = 0;
    window_.clear();
    windowStart_ = 0;
    if (!index_.Open(indexPath)) {
        error = index_.LastError();
        return false;
    }
    if (!entries_.Open(entryPath)) {
        error = entries_.LastError();
        return false;
    }
    indexLength_ = index_.Length();
    if (indexLength_ % 8 != 0) {
        error.assign(1, '"');
        error += indexPath.string();
        error += "\" is not a whole number of entry offsets";
        return false;
    }
    return true;
}

bool GeneralTableInfoReader::Ensure(std::uint64_t at, std::uint64_t count) {
    const std::uint64_t size = entries_.Length();
    if (at > size || count > size - at) return false;
    if (at >= windowStart_ && count <= window_.size() &&
        at - windowStart_ <= window_.size() - count)
        return true;
    // Entries are read in file order: one large read serves many of them.
    const std::uint64_t want =
        std::min<std::uint64_t>(std::max<std::uint64_t>(count, 1 << 20), size - at);
    window_.resize(static_cast<std::size_t>(want));
    entries_.Seek(at);
    windowStart_ = at;
    if (entries_.Read({reinterpret_cast<std::uint8_t*>(window_.data()), window_.size()}) !=
        window_.size()) {
        window_.clear();
        return false;
    }
    return true;
}

bool GeneralTableInfoReader::ReadBytes(std::uint64_t& at, std::uint64_t count, std::string& out) {
    if (!Ensure(at, count)) return false;
    out.assign(window_, static_cast<std::size_t>(at - windowStart_),
               static_cast<std::size_t>(count));
    at += count;
    return true;
}

bool GeneralTableInfoReader::ReadU32(std::uint64_t& at, std::uint32_t& out) {
    if (!Ensure(at, 4)) return false;
    const char* b = window_.data() + (at - windowStart_);
    out = 0;
    for (int i = 3; i >= 0; --i) out = (out << 8) | static_cast<unsigned char>(b[i]);
    at += 4;
    return true;
}

bool GeneralTableInfoReader::ReadU64(std::uint64_t& at, std::uint64_t& out) {
    if (!Ensure(at, 8)) return false;
    const char* b = window_.data() + (at - windowStart_);
    out = 0;
    for (int i = 7; i >= 0; --i) out = (out << 8) | static_cast<unsigned char>(b[i]);
    at += 8;
    return true;
}

bool GeneralTableInfoReader::ReadText(std::uint64_t& at, std::string& out) {
    std::uint32_t n = 0;
    if (!ReadU32(at, n) || n > kMaxText) return false;
    return ReadBytes(at, n, out);
}

bool GeneralTableInfoReader::Next(GeneralTableEntry& entry, std::string& error) {
    error.clear();
    if (next_ >= indexLength_ / 8) return false;
    if (next_ < indexFirst_ || next_ - indexFirst_ >= indexBlock_.size() / 8) {
        // Entries are read in index order: one read serves thousands of them.
        const std::uint64_t count = std::min<std::uint64_t>(indexLength_ / 8 - next_, 8192);
        indexBlock_.resize(static_cast<std::size_t>(count * 8));
        indexFirst_ = next_;
        index_.Seek(next_ * 8);
        if (index_.Read(indexBlock_) != indexBlock_.size()) {
            indexBlock_.clear();
            error = "the index ends early";
            return false;
        }
    }
    const std::uint8_t* raw = indexBlock_.data() + (next_ - indexFirst_) * 8;
    std::uint64_t at = 0;
    for (int i = 7; i >= 0; --i) at = (at << 8) | raw[i];
    const std::uint64_t entryNumber = next_++;
    auto damaged = [&](const char* field) {
        error = "entry " + std::to_string(entryNumber + 1) + " is damaged (" + field + ")";
        return false;
    };
    if (at >= entries_.Length()) return damaged("offset beyond the end of the file");
    // Fields are reset rather than the entry replaced, so that its texts keep
    // their capacity over a walk of many entries.
    entry.databaseName.clear();
    entry.tableName.clear();
    entry.columns.clear();
    entry.isQuery = false;
    entry.kind.clear();
    entry.time.clear();
    entry.position = 0;
    entry.length = 0;
    entry.logNumber = 0;
    if (!ReadText(at, entry.databaseName)) return damaged("database name");
    if (!ReadText(at, entry.tableName)) return damaged("table name");
    std::uint32_t n = 0;
    if (!ReadU32(at, n)) return damaged("column count");
    // A column group takes at least 7 * 4 bytes: check before allocating.
    if (n > kMaxColumns || n > (entries_.Length() - at) / 28) return damaged("column count");
    entry.columns.resize(n);
    for (GeneralColumn& c : entry.columns) {
        std::uint32_t autoIncrement = 0;
        if (!ReadText(at, c.name) || !ReadText(at, c.type) || !ReadText(at, c.length) ||
            !ReadText(at, c.nullText) || !ReadText(at, c.defaultText) ||
            !ReadU32(at, autoIncrement) || !ReadU32(at, c.defaultKind))
            return damaged("column definition");
        c.autoIncrement = static_cast<std::int32_t>(autoIncrement);
    }
    if (!Ensure(at, 5)) return damaged("marker");
    entry.isQuery =
        std::string_view(window_).substr(static_cast<std::size_t>(at - windowStart_), 5) == "Query";
    at += 5;
    if (!entry.isQuery) return true;  // an entry of another kind: nothing more in it is read
    if (!ReadBytes(at, 6, entry.kind) || !ReadBytes(at, 19, entry.time) ||
        !ReadU64(at, entry.position) || !ReadU32(at, entry.length) || !ReadU32(at, entry.logNumber))
        return damaged("statement fields");
    while (!entry.kind.empty() && entry.kind.back() == ' ') entry.kind.pop_back();
    while (!entry.time.empty() && entry.time.back() == ' ') entry.time.pop_back();
    return true;
}
