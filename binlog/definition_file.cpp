#include "binlog/definition_file.h"

#include "binlog/logged_definition.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "binlog/binlog_events.h"
#include "binlog/binlog_time.h"
#include "binlog/value_format.h"
#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "engine/table_names.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "schema/schema_api.h"

namespace fs = std::filesystem;

namespace {

// Work-file names longer than this are cut and given a hash (WorkFileName).
constexpr std::size_t kLongestWorkFileName = 128;

// The definition files are spread over this many folders of the scan's
// folder, by a hash of their names, so that making and removing thousands of
// them does not queue on one folder's lock.
constexpr std::uint32_t kDefinitionFolders = 64;

// Appends the name of the folder that holds the definition file `name`, and
// a slash: two hex digits of a hash of the name folded to lower case, so that
// names a file system may take for one share their folder as well.
void AppendDefinitionFolder(std::string& path, std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) {
        h ^= static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        h *= 16777619u;
    }
    const std::uint32_t folder = (h ^ (h >> 16)) % kDefinitionFolders;
    constexpr char kHex[] = "0123456789abcdef";
    path += kHex[folder >> 4];
    path += kHex[folder & 15];
    path += '/';
}

// Makes the folder of a definition file, which the first file to go into it
// needs; the scan's folder itself must be there already.
bool MakeFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    std::error_code ec;
    fs::create_directory(fs::path(path.substr(0, slash)), ec);
    return !ec;
}

// --- encoding --------------------------------------------------------------

void PutLE(std::string& out, std::uint64_t value, int bytes) {
    char raw[8];
    for (int i = 0; i < bytes; ++i) raw[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    out.append(raw, static_cast<std::size_t>(bytes));
}

void PutText(std::string& out, std::string_view text, int lengthBytes) {
    const std::uint64_t limit = lengthBytes >= 4 ? 0xFFFFFFFFull : (1ull << (8 * lengthBytes)) - 1;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), limit));
    PutLE(out, n, lengthBytes);
    out.append(text.data(), n);
}

// --- reading ---------------------------------------------------------------

// Fields of a working file, read in pieces of up to 64 KiB at the reader's own
// offset, each piece no longer than what the file has left (a small file is
// read with one call); a field that would reach past the end fails and leaves
// the reader at the end.
class FieldReader {
  public:
    bool Open(const fs::path& path) {
        held_.clear();
        at_ = 0;
        offset_ = 0;
        file_.Close();
        // A file shorter than a piece, as nearly all are, is read whole in
        // one go, without a look at its length first; a longer one's first
        // piece is kept.
        thread_local std::unique_ptr<std::uint8_t[]> room;
        if (!room) room.reset(new std::uint8_t[kAhead]);
        std::size_t length = 0;
        std::string error;
        switch (platform::ReadShortFile(path, std::span<std::uint8_t>(room.get(), kAhead), length,
                                        error)) {
            case platform::ShortFileRead::kWhole:
                held_.assign(room.get(), room.get() + length);
                length_ = left_ = offset_ = length;
                return true;
            case platform::ShortFileRead::kFailed:
                return false;
            case platform::ShortFileRead::kLonger:
                break;
        }
        if (!file_.Open(path)) return false;
        length_ = left_ = file_.Length();
        // A longer file begins with the piece just read (a working file only
        // grows): the reads go on after it.
        if (length_ >= kAhead) {
            held_.assign(room.get(), room.get() + kAhead);
            offset_ = kAhead;
        }
        return true;
    }
    std::uint64_t Left() const { return left_; }
    std::uint64_t Length() const { return length_; }
    // Leaves the reader at the end, as a field cut short does.
    void Skip() { left_ = 0; }
    // Fields that lie whole in the piece read ahead (nearly all) are taken
    // where they lie; the piece never holds bytes past the file's length.
    // (Inlined: a field's width is mostly a constant where it is read.)
    [[gnu::always_inline]] bool LE(int bytes, std::uint64_t& out) {
        const auto n = static_cast<std::size_t>(bytes);
        std::uint8_t raw[8] = {};
        const std::uint8_t* p = raw;
        if (n <= held_.size() - at_) {
            p = held_.data() + at_;
            at_ += n;
            left_ -= n;
        } else if (!Bytes(raw, n)) {
            return false;
        }
        out = 0;
        for (std::size_t i = 0; i < n; ++i) out |= std::uint64_t{p[i]} << (8 * i);
        return true;
    }
    [[gnu::always_inline]] bool Text(int lengthBytes, std::string& out) {
        std::uint64_t n = 0;
        if (!LE(lengthBytes, n) || n > left_) {
            left_ = 0;
            return false;
        }
        if (n <= held_.size() - at_) {
            // Copied into the text's room as it is (the bytes never lie in it).
            out.clear();
            out.append(reinterpret_cast<const char*>(held_.data() + at_),
                       static_cast<std::size_t>(n));
            at_ += static_cast<std::size_t>(n);
            left_ -= n;
            return true;
        }
        out.resize(static_cast<std::size_t>(n));
        return Bytes(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
    }
    bool Fixed(std::size_t n, std::string& out) {
        out.resize(n);
        return Bytes(reinterpret_cast<std::uint8_t*>(out.data()), n);
    }

  private:
    bool Bytes(std::uint8_t* data, std::size_t n) {
        if (n > left_) {
            left_ = 0;
            return false;
        }
        // Fields are a few bytes each: they are taken from a piece of the
        // file read ahead, not read one by one.
        if (n <= held_.size() - at_) {
            if (n != 0) std::memcpy(data, held_.data() + at_, n);
            at_ += n;
            left_ -= n;
            return true;
        }
        const std::size_t first = held_.size() - at_;
        if (first != 0) std::memcpy(data, held_.data() + at_, first);
        at_ = held_.size();
        const std::size_t rest = n - first;
        if (rest >= kAhead) {
            if (!ReadPiece(data + first, rest)) {
                left_ = 0;
                return false;
            }
        } else {
            const auto piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(kAhead, left_ - first));
            held_.resize(piece);
            if (!ReadPiece(held_.data(), piece)) {
                left_ = 0;
                return false;
            }
            std::memcpy(data + first, held_.data(), rest);
            at_ = rest;
        }
        left_ -= n;
        return true;
    }
    // The next `n` bytes of the file, all of them, into `data`.
    bool ReadPiece(std::uint8_t* data, std::size_t n) {
        std::string error;
        if (file_.ReadAt(offset_, std::span<std::uint8_t>(data, n), error) != n) return false;
        offset_ += n;
        return true;
    }
    static constexpr std::size_t kAhead = 64 * 1024;
    platform::ReadOnlyFile file_;
    std::uint64_t length_ = 0;        // the file's length when opened
    std::uint64_t left_ = 0;          // bytes of the file not yet taken
    std::uint64_t offset_ = 0;        // where the next piece is read
    std::vector<std::uint8_t> held_;  // read ahead; taken up to at_
    std::size_t at_ = 0;
};

// The scan's tables are known by their names as one key, "db" NUL "table",
// folded to lower case where the server ignores the names' case: kept by a
// hash of that key, made and compared where the names lie, with no key made.
char Folded(char c, bool ignoreCase) {
    return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::uint64_t NamesHash(std::string_view database, std::string_view table, bool ignoreCase) {
    std::uint64_t h = 14695981039346656037ull;
    auto add = [&h, ignoreCase](char c) {
        h ^= static_cast<std::uint8_t>(Folded(c, ignoreCase));
        h *= 1099511628211ull;
    };
    for (char c : database) add(c);
    add('\0');
    for (char c : table) add(c);
    return h;
}

bool SameNames(const StructBinTableInfo& entry, std::string_view database, std::string_view table,
               bool ignoreCase) {
    const std::string_view d = entry.databaseName;
    const std::string_view t = entry.tableName;
    if (d.size() == database.size()) {
        // Names met again are mostly written alike: compared at once.
        if (t.size() == table.size() && SameNameBytes(d.data(), database.data(), d.size()) &&
            SameNameBytes(t.data(), table.data(), t.size()))
            return true;
        return ignoreCase && SameTableName(d, database, true) && SameTableName(t, table, true);
    }
    // Names holding NUL may still make the same key.
    if (d.size() + t.size() != database.size() + table.size()) return false;
    auto at = [](std::string_view first, std::string_view second, std::size_t i) {
        return i < first.size()    ? first[i]
               : i == first.size() ? '\0'
                                   : second[i - first.size() - 1];
    };
    for (std::size_t i = 0; i < d.size() + 1 + t.size(); ++i)
        if (Folded(at(d, t, i), ignoreCase) != Folded(at(database, table, i), ignoreCase))
            return false;
    return true;
}

// --- definitions -------------------------------------------------------------

MySqlInfo* FindDictionarySchema(CLogEngine& engine, const std::string& database) {
    for (auto& schema : engine.schema.m_dictionarySchemas)
        if (schema && SameTableName(schema->name, database, engine.binlog.m_namesIgnoreCase))
            return schema.get();
    return nullptr;
}

bool DictionaryHasSchema(CLogEngine& engine, const std::string& database) {
    for (const auto& name : engine.schema.m_schemaNames)
        if (SameTableName(name, database, engine.binlog.m_namesIgnoreCase)) return true;
    return FindDictionarySchema(engine, database) != nullptr;
}

TableInfo* FindDictionaryTable(CLogEngine& engine, const std::string& database,
                               const std::string& table) {
    MySqlInfo* schema = FindDictionarySchema(engine, database);
    if (schema == nullptr) return nullptr;
    for (auto& t : schema->tables)
        if (t && SameTableName(t->tableName, table, engine.binlog.m_namesIgnoreCase))
            return t.get();
    return nullptr;
}

std::vector<DefinitionColumn> ColumnsFromDictionary(const TableInfo& t) {
    std::vector<DefinitionColumn> columns;
    std::size_t guard = 0;
    for (const ColumnInfo* c = t.firstColumn; c != nullptr && guard < t.ChainLength();
         c = c->next, ++guard) {
        DefinitionColumn d;
        d.name = c->name;
        d.members = c->members;
        d.typeText = c->typeName;
        d.nullText = c->nullText;
        d.attributeText =
            platform::Find(platform::MakeLower(c->signText), "unsigned") >= 0 ? "unsigned" : "";
        d.typeCode = c->typeCode;
        d.length = c->length;
        d.scale = c->scale;
        d.autoIncrement = c->autoIncrement;
        columns.push_back(std::move(d));
    }
    for (const KeysInformation& key : t.keys) {
        if (platform::CompareNoCase(key.kind, "Primary Key") != 0) continue;
        if (key.columnNumber >= 1 && key.columnNumber <= columns.size())
            columns[key.columnNumber - 1u].primaryKey = true;
    }
    return columns;
}

std::vector<DefinitionColumn> ColumnsFromFrm(CLogEngine& engine) {
    std::vector<DefinitionColumn> columns;
    for (const auto& c : engine.schema.m_binlogColumns) {
        if (!c) continue;
        DefinitionColumn d;
        d.name = c->name;
        d.members = c->members;
        d.typeText = c->typeText;
        d.nullText = c->nullText;
        d.attributeText = platform::Find(platform::MakeLower(c->attributeText), "unsigned") >= 0
                              ? "unsigned"
                              : "";
        d.typeCode = c->typeCode;
        d.length = c->length;
        d.scale = c->scale;
        d.autoIncrement = c->autoIncrement;
        columns.push_back(std::move(d));
    }
    for (const KeysInformationBinLog& key : engine.schema.m_binlogKeys) {
        if (platform::CompareNoCase(key.kind, "Primary Key") != 0) continue;
        if (key.columnNumber >= 1 && key.columnNumber <= columns.size())
            columns[key.columnNumber - 1u].primaryKey = true;
    }
    return columns;
}

std::vector<DefinitionColumn> ColumnsFromMap(const TableMap& map) {
    std::vector<DefinitionColumn> columns;
    for (std::size_t i = 0; i < map.columns.size(); ++i) {
        const ColumnLayout& c = map.columns[i];
        DefinitionColumn d;
        // Without the table's definition the row images give no names: the
        // columns are numbered as the server numbers them, unless a MySQL 8
        // map carries the names.
        d.name = i < map.columnNames.size() ? map.columnNames[i] : platform::Format("@%zu", i + 1);
        d.typeText = TypeTextForLayout(c);
        d.typeCode = TypeCodeForLayout(c);
        LengthAndScaleForLayout(c, d.length, d.scale);
        d.nullText = c.nullable ? "NULL" : "NOT NULL";
        d.attributeText = c.isUnsigned == 1 ? "unsigned" : "";
        if (i < map.enumValues.size()) d.members = map.enumValues[i];
        if (i < map.setValues.size() && !map.setValues[i].empty()) d.members = map.setValues[i];
        columns.push_back(std::move(d));
    }
    for (std::uint32_t k : map.primaryKey)
        if (k < columns.size()) columns[k].primaryKey = true;
    return columns;
}

void FillBinColumn(BinColumnInfo& b, const DefinitionColumn& d) {
    b.name = d.name;
    // Most columns have no members: their list is emptied, not assigned.
    if (d.members.empty())
        b.members.clear();
    else
        b.members = d.members;
    b.typeText = d.typeText;
    b.nullText = d.nullText;
    b.attributeText = d.attributeText;
    b.typeCode = d.typeCode;
    b.length = d.length;
    b.scale = d.scale;
    b.autoIncrement = d.autoIncrement;
    b.primaryKey = d.primaryKey;
}

void WriteFailure(CLogEngine& engine, DefinitionFileCache& cache, const std::string& line) {
    ++cache.failures;
    if (cache.failures <= DefinitionFileCache::kMaxFailureLines) {
        engine.LogFailure(line);
    } else {
        engine.m_app.failureCount.fetch_add(1, std::memory_order_relaxed);
    }
}

void ReportWriteFailures(CLogEngine& engine, DefinitionFileCache& cache,
                         std::vector<std::string>& lines) {
    for (const std::string& line : lines) WriteFailure(engine, cache, line);
    lines.clear();
}

DefinitionFileCache& Cache(CLogEngine& engine) {
    auto& owner = engine.binlog.m_openDefinitionFiles;
    if (!owner) owner = std::make_unique<DefinitionFileCache>();
    return *owner;
}

// The little-endian and text fields of a record, written into room made
// beforehand: a record is built once per transaction, millions of times in a
// scan.
class FieldWriter {
  public:
    explicit FieldWriter(char* at) : p_(at) {}
    static constexpr std::size_t TextSize(std::string_view text, int lengthBytes) {
        return static_cast<std::size_t>(lengthBytes) + Clipped(text, lengthBytes);
    }
    void LE(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) *p_++ = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    void Text(std::string_view text, int lengthBytes) {
        const std::size_t n = Clipped(text, lengthBytes);
        LE(n, lengthBytes);
        Bytes(text.substr(0, n));
    }
    void Bytes(std::string_view bytes) {
        if (!bytes.empty()) std::memcpy(p_, bytes.data(), bytes.size());
        p_ += bytes.size();
    }

  private:
    static constexpr std::size_t Clipped(std::string_view text, int lengthBytes) {
        const std::uint64_t limit =
            lengthBytes >= 4 ? 0xFFFFFFFFull : (1ull << (8 * lengthBytes)) - 1;
        return static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), limit));
    }
    char* p_;
};

// A record's table part after the names: column count and columns. Its size
// is counted first and the fields written into room made once: a record with
// columns is made for every ALTER TABLE a log holds.
void EncodeColumnsPart(std::string& out, const std::vector<DefinitionColumn>& columns) {
    const std::size_t count = std::min<std::size_t>(columns.size(), 0xFFFF);
    std::size_t size = 2;
    for (std::size_t i = 0; i < count; ++i) {
        const DefinitionColumn& c = columns[i];
        const std::size_t members = std::min<std::size_t>(c.members.size(), 0xFFFF);
        size += FieldWriter::TextSize(c.name, 2) + FieldWriter::TextSize(c.typeText, 1) + 1 + 2 +
                2 + FieldWriter::TextSize(c.nullText, 1) + 4 + 2 +
                FieldWriter::TextSize(c.attributeText, 1) + 1;
        for (std::size_t m = 0; m < members; ++m) size += FieldWriter::TextSize(c.members[m], 2);
    }
    const std::size_t at = out.size();
    out.resize(at + size);
    FieldWriter w(out.data() + at);
    w.LE(count, 2);
    for (std::size_t i = 0; i < count; ++i) {
        const DefinitionColumn& c = columns[i];
        w.Text(c.name, 2);
        w.Text(c.typeText, 1);
        w.LE(c.typeCode, 1);
        w.LE(c.length, 2);
        w.LE(c.scale, 2);
        w.Text(c.nullText, 1);
        w.LE(static_cast<std::uint32_t>(c.autoIncrement), 4);
        const std::size_t members = std::min<std::size_t>(c.members.size(), 0xFFFF);
        w.LE(members, 2);
        for (std::size_t m = 0; m < members; ++m) w.Text(c.members[m], 2);
        w.Text(c.attributeText, 1);
        w.LE(c.primaryKey ? 1 : 0, 1);
    }
}

// A record's table part: names, column count and columns; the part after
// the names as EncodeColumnsPart made it, when `encodedColumns` holds it.
void EncodeTablePart(std::string& out, std::string_view database, std::string_view table,
                     const std::vector<DefinitionColumn>& columns,
                     std::string_view encodedColumns = {}) {
    PutText(out, database, 2);
    PutText(out, table, 2);
    if (encodedColumns.empty()) {
        EncodeColumnsPart(out, columns);
    } else {
        out.append(encodedColumns);
    }
}

// The columns part of a list shared by many tables (a logged CREATE TABLE's),
// made once per list and kept with the list.
std::string_view EncodedColumnsOf(
    DefinitionFileCache& cache, const std::shared_ptr<const std::vector<DefinitionColumn>>& list) {
    const auto found = cache.encodedByList.find(list.get());
    if (found != cache.encodedByList.end()) return found->second.bytes;
    if (cache.encodedByList.size() >= DefinitionFileCache::kMaxEncodedLists)
        cache.encodedByList.clear();
    DefinitionFileCache::EncodedList& made = cache.encodedByList[list.get()];
    made.columns = list;
    EncodeColumnsPart(made.bytes, *list);
    return made.bytes;
}

// One record, appended to `out` as EncodeDefinitionRecord lays it out.
void EncodeRecord(std::string& out, std::string_view database, std::string_view table,
                  const std::vector<DefinitionColumn>& columns, std::string_view kind,
                  std::string_view timeText, std::uint64_t position, std::uint32_t size,
                  std::string_view logFilePath, std::string_view logFormat,
                  std::uint64_t tableMapPosition, std::string_view encodedColumns = {}) {
    const std::size_t count = std::min<std::size_t>(columns.size(), 0xFFFF);
    if (count != 0) EncodeTablePart(out, database, table, columns, encodedColumns);
    // The rest in one piece (with the names, for a record without columns,
    // as nearly all are): made on the stack when it is small, which it nearly
    // always is, so that the buffer grows by one append.
    const std::size_t headSize =
        count != 0 ? 0 : FieldWriter::TextSize(database, 2) + FieldWriter::TextSize(table, 2) + 2;
    const std::size_t kindLength = std::min<std::size_t>(kind.size(), 6);
    const std::size_t partSize = headSize + 5 + 6 + FieldWriter::TextSize(timeText, 1) + 8 + 4 +
                                 FieldWriter::TextSize(logFilePath, 4) +
                                 FieldWriter::TextSize(logFormat, 1) + 8;
    auto write = [&](char* at) {
        FieldWriter w(at);
        if (headSize != 0) {
            w.Text(database, 2);
            w.Text(table, 2);
            w.LE(0, 2);
        }
        w.Bytes("Query");
        w.Bytes(kind.substr(0, kindLength));
        w.Bytes(std::string_view("      ", 6 - kindLength));
        w.Text(timeText, 1);
        w.LE(position, 8);
        w.LE(size, 4);
        w.Text(logFilePath, 4);
        w.Text(logFormat, 1);
        w.LE(tableMapPosition, 8);
    };
    char part[1024];
    if (partSize <= sizeof part) {
        write(part);
        out.append(part, partSize);
    } else {
        const std::size_t at = out.size();
        out.resize(at + partSize);
        write(out.data() + at);
    }
}

// A batch's texts lie in its `raw` bytes: offset and length.
struct Span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};
struct Command {
    // kHead and kRows: a rows event's record; kAlterHead and kAlter: an ALTER
    // TABLE's, whose table part carries the columns in force after it.
    enum Type : std::uint8_t { kOpen, kHead, kRecord, kLogPath, kRows, kAlterHead, kAlter };
    std::uint32_t buffer = 0;
    std::uint32_t table = 0;
    Type type = kRows;
    std::uint8_t kindLength = 0;
    char kind[6] = {};
    std::uint32_t timestamp = 0;
    std::uint32_t size = 0;
    std::uint64_t position = 0;
    std::uint64_t tableMapPosition = 0;
    Span a;  // a text: a path, a head or a record
};
struct Batch {
    std::vector<Command> commands;
    std::string raw;
    std::string_view Text(Span s) const { return std::string_view(raw).substr(s.offset, s.length); }
};

// One appender thread and the buffers it owns. Its hand-over side is used by
// the scan's thread alone.
class AppenderShard {
  public:
    AppenderShard(std::size_t maxPending, std::size_t maxOpen)
        : maxPending_(maxPending), maxOpen_(maxOpen) {
        // Until a log path is handed over, the records' path is empty.
        PutText(rowsTail_, "", 4);
        PutText(rowsTail_, "ROW", 1);
        PutText(statementTail_, "", 4);
        PutText(statementTail_, "STATEMENT", 1);
        staged_.reserve(kBatchCommands);
        NewBatch();
    }
    AppenderShard(const AppenderShard&) = delete;
    AppenderShard& operator=(const AppenderShard&) = delete;

    // The caller's side. Commands are made in a list of the caller's own and
    // copied into the batch in one piece when it is handed over: the batch's
    // memory was last read by the thread, and writing a command at a time
    // into it would wait on every line it takes back.
    Command& Add(Command::Type type, std::size_t buffer) {
        Command& c = staged_.emplace_back();
        c.type = type;
        c.buffer = static_cast<std::uint32_t>(buffer);
        if (type == Command::kRows || type == Command::kRecord) ++records_;
        return c;
    }
    Span Raw(std::string_view text) {
        Span s{static_cast<std::uint32_t>(filling_->raw.size()),
               static_cast<std::uint32_t>(text.size())};
        filling_->raw.append(text);
        return s;
    }
    // The log file of the rows records that follow, when it is not the one
    // this shard was told of last.
    void LogPath(std::string_view logPath) {
        if (logPath == sentLogPath_) return;
        sentLogPath_.assign(logPath);
        Command& c = Add(Command::kLogPath, 0);
        c.a = Raw(logPath);
    }
    std::uint64_t Records() const { return records_; }
    void Handed(std::vector<std::string>& failed) {
        if (staged_.size() < kBatchCommands && filling_->raw.size() < kBatchBytes) return;
        Hand();
        std::lock_guard<std::mutex> lock(mutex_);
        TakeFailures(failed);
    }
    void DropRest() { dropRest_ = true; }
    // Hands over what is left and tells the thread to end once it is done.
    void End() {
        Hand();
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        work_.notify_one();
    }
    // Waits for the thread told to End (or writes out here, without one) and
    // adds the lines of the writes that failed to `failed`.
    void Join(std::vector<std::string>& failed) {
        if (thread_.joinable()) {
            thread_.join();
            ending_ = false;
        } else {
            WriteAllAndClose();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        TakeFailures(failed);
    }

  private:
    static constexpr std::uint32_t kNoPiece = 0xFFFFFFFF;
    // A run of one buffer's records in the arena; a buffer's runs are chained
    // in the order they came.
    struct Piece {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t next = kNoPiece;
    };
    struct Buffer {
        std::string path;
        // The file, made when the buffer is opened and kept open until the
        // shard ends; not open for a file opened for each write (past the
        // shard's share of descriptors, or when it could not be opened early).
        platform::AppendFile file;
        std::size_t pending = 0;  // bytes of its records in the arena
        std::uint32_t first = kNoPiece;
        std::uint32_t last = kNoPiece;
        bool listed = false;  // in held_
    };
    // Small enough that the batches of all shards, in flight together, take
    // no more than a megabyte or two.
    static constexpr std::size_t kBatchCommands = 2048;
    static constexpr std::size_t kBatchBytes = 128 * 1024;
    // Room past kBatchBytes for the record that passes it.
    static constexpr std::size_t kBatchSlack = 32 * 1024;
    static constexpr std::size_t kMaxBatches = 4;  // handed over and not yet done

    void NewBatch() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                filling_ = std::move(spare_.back());
                spare_.pop_back();
                return;
            }
        }
        filling_ = MakeBatch(false);
    }
    // A batch with its room made whole at once: grown record by record, it
    // would be copied again and again. `touched`: its pages used once, so
    // that their first faults fall on the thread that makes it.
    static std::unique_ptr<Batch> MakeBatch(bool touched) {
        auto batch = std::make_unique<Batch>();
        if (touched) {
            batch->commands.resize(kBatchCommands);
            batch->commands.clear();
            batch->raw.resize(kBatchBytes + kBatchSlack);
            batch->raw.clear();
        } else {
            batch->commands.reserve(kBatchCommands);
            batch->raw.reserve(kBatchBytes + kBatchSlack);
        }
        return batch;
    }
    // Hands the batch being filled to the thread (started on first use).
    void Hand() {
        if (staged_.empty()) return;
        filling_->commands.assign(staged_.begin(), staged_.end());
        staged_.clear();
        if (!thread_.joinable() && !noThread_) {
            try {
                thread_ = std::thread([this] { Loop(); });
            } catch (...) {
                noThread_ = true;  // the batches are done here and now
            }
        }
        if (noThread_) {
            Do(*filling_);
            filling_->commands.clear();
            filling_->raw.clear();
            return;
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [&] { return queue_.size() < kMaxBatches; });
            queue_.push_back(std::move(filling_));
        }
        work_.notify_one();
        NewBatch();
    }

    void TakeFailures(std::vector<std::string>& failed) {
        for (std::string& line : failures_) failed.push_back(std::move(line));
        failures_.clear();
    }

    void Loop() {
        // The batches the caller fills next are made here first, one by one,
        // while it fills the one it has: their fresh pages would otherwise
        // be faulted in by the scan's thread.
        for (std::size_t i = 0; i < kMaxBatches; ++i) {
            std::unique_ptr<Batch> batch = MakeBatch(true);
            std::lock_guard<std::mutex> lock(mutex_);
            if (spare_.size() >= kMaxBatches) break;
            spare_.push_back(std::move(batch));
        }
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return !queue_.empty() || ending_; });
            if (queue_.empty()) break;  // ending, and every batch done
            std::unique_ptr<Batch> batch = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            Do(*batch);
            batch->commands.clear();
            batch->raw.clear();
            lock.lock();
            if (spare_.size() < kMaxBatches) spare_.push_back(std::move(batch));
            room_.notify_one();
        }
        lock.unlock();
        WriteAllAndClose();
    }

    void Do(const Batch& batch) {
        for (const Command& c : batch.commands) {
            switch (c.type) {
                case Command::kOpen:
                    if (buffers_.size() <= c.buffer) buffers_.resize(c.buffer + 1u);
                    OpenBuffer(buffers_[c.buffer], batch.Text(c.a));
                    break;
                case Command::kHead:
                    if (heads_.size() <= c.table) heads_.resize(c.table + 1u);
                    heads_[c.table].assign(batch.Text(c.a));
                    break;
                case Command::kLogPath:
                    logPath_.assign(batch.Text(c.a));
                    rowsTail_.clear();
                    PutText(rowsTail_, logPath_, 4);
                    PutText(rowsTail_, "ROW", 1);
                    statementTail_.clear();
                    PutText(statementTail_, logPath_, 4);
                    PutText(statementTail_, "STATEMENT", 1);
                    break;
                case Command::kRecord: {
                    if (c.buffer >= buffers_.size()) break;
                    const std::string_view record = batch.Text(c.a);
                    if (char* room = Room(c.buffer, record.size())) {
                        if (!record.empty()) std::memcpy(room, record.data(), record.size());
                        Appended(c.buffer);
                    } else {
                        Write(buffers_[c.buffer], record);
                    }
                    break;
                }
                case Command::kRows:
                    if (c.buffer >= buffers_.size() || c.table >= heads_.size()) break;
                    AppendRowsFields(c.buffer, heads_[c.table], c, TimeText(c.timestamp),
                                     rowsTail_);
                    break;
                case Command::kAlterHead:
                    if (alterHeads_.size() <= c.table) alterHeads_.resize(c.table + 1u);
                    alterHeads_[c.table].assign(batch.Text(c.a));
                    break;
                case Command::kAlter:
                    if (c.buffer >= buffers_.size() || c.table >= alterHeads_.size()) break;
                    AppendRowsFields(c.buffer, alterHeads_[c.table], c, TimeText(c.timestamp),
                                     statementTail_);
                    break;
            }
        }
    }

    // The record EncodeRecord makes of a rows event, from the parts that stay
    // the same kept made: its table part's and its log file's. Made where it
    // is held, in one piece.
    void AppendRowsFields(std::size_t buffer, const std::string& head, const Command& c,
                          const std::string& time, const std::string& tail) {
        const std::size_t timeLength = std::min<std::size_t>(time.size(), 0xFF);
        const std::size_t n = head.size() + 6 + 1 + timeLength + 8 + 4 + tail.size() + 8;
        char* room = Room(buffer, n);
        if (room == nullptr) {
            // Columns, names or a path of many MiB: written as they are made.
            std::string out;
            out.append(head);
            out.append(c.kind, c.kindLength);
            out.append(6u - c.kindLength, ' ');
            PutText(out, time, 1);
            PutLE(out, c.position, 8);
            PutLE(out, c.size, 4);
            out.append(tail);
            PutLE(out, c.tableMapPosition, 8);
            Write(buffers_[buffer], out);
            return;
        }
        char* p = room;
        auto put = [&p](const void* bytes, std::size_t length) {
            if (length != 0) std::memcpy(p, bytes, length);
            p += length;
        };
        auto le = [&p](std::uint64_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) *p++ = static_cast<char>((value >> (8 * i)) & 0xFF);
        };
        put(head.data(), head.size());
        put(c.kind, c.kindLength);
        put("      ", 6u - c.kindLength);
        le(timeLength, 1);
        put(time.data(), timeLength);
        le(c.position, 8);
        le(c.size, 4);
        put(tail.data(), tail.size());
        le(c.tableMapPosition, 8);
        Appended(buffer);
    }

    // The time text of a rows event. Events of several tables interleave,
    // and a log written by several servers goes back and forth between a
    // few seconds: the texts of the seconds met last are kept by second.
    const std::string& TimeText(std::uint32_t seconds) {
        TimeSlot& slot = timeSlots_[seconds % kTimeSlots];
        if (!slot.made || slot.seconds != seconds) {
            slot.text = times_.Text(seconds);
            slot.seconds = seconds;
            slot.made = true;
        }
        return slot.text;
    }

    // Room for `n` more bytes of the buffer's records at the arena's end,
    // made by writing everything out when the arena is full; null for a
    // record too large to hold (or no arena), which the caller writes at once.
    char* Room(std::size_t buffer, std::size_t n) {
        if (!arena_ && !arenaFailed_) {
            arena_ = platform::MakeLargeRoom(maxPending_);
            arenaFailed_ = !arena_;
        }
        if (!arena_ || n > maxPending_ / 4) return nullptr;
        if (arenaUsed_ + n > maxPending_) WriteAll();
        Buffer& b = buffers_[buffer];
        const auto at = static_cast<std::uint32_t>(arenaUsed_);
        if (b.last != kNoPiece && pieces_[b.last].offset + pieces_[b.last].length == at) {
            pieces_[b.last].length += static_cast<std::uint32_t>(n);
        } else {
            const auto piece = static_cast<std::uint32_t>(pieces_.size());
            pieces_.push_back({at, static_cast<std::uint32_t>(n), kNoPiece});
            if (b.last != kNoPiece)
                pieces_[b.last].next = piece;
            else
                b.first = piece;
            b.last = piece;
            if (!b.listed) {
                b.listed = true;
                held_.push_back(static_cast<std::uint32_t>(buffer));
            }
        }
        arenaUsed_ += n;
        b.pending += n;
        return arena_.get() + at;
    }
    // One busy table is written out on its own before it holds much of the
    // arena.
    void Appended(std::size_t buffer) {
        if (buffers_[buffer].pending >= DefinitionFileCache::kMaxPerTable) Write(buffers_[buffer]);
    }
    void WriteAll() {
        for (const std::uint32_t buffer : held_) {
            Write(buffers_[buffer]);
            buffers_[buffer].listed = false;
        }
        held_.clear();
        pieces_.clear();
        arenaUsed_ = 0;
    }
    // A new buffer's file is made at once, while the scan goes on, and kept
    // open for its later writes, up to the shard's share of descriptors: a
    // log of thousands of tables would otherwise open and close every file
    // each time the arena is written out. A file not opened here is opened
    // by each write, which reports what stands in its way.
    void OpenBuffer(Buffer& buffer, std::string_view path) {
        buffer.path.assign(path);
        if (buffer.file.IsOpen() || opened_ >= maxOpen_) return;
        if (buffer.file.Open(buffer.path) ||
            (MakeFolderOf(buffer.path) && buffer.file.Open(buffer.path)))
            ++opened_;
    }
    // The end: the records every buffer holds are written and its file
    // closed (dropped unwritten when the rest is to be dropped). That is a
    // few system calls on a file of its own per table, thousands in a log of
    // thousands of tables, and the scan's other threads are done by now: they
    // are shared out between this thread and a few helpers, each taking every
    // n-th buffer. Their failures are listed share by share.
    void WriteAllAndClose() {
        constexpr std::size_t kBuffersPerHelper = 512;
        constexpr std::size_t kMostHelpers = 2;
        const std::size_t shares = std::min(kMostHelpers, buffers_.size() / kBuffersPerHelper) + 1;
        std::vector<std::vector<std::string>> lines(shares);
        auto endShare = [&](std::size_t share, Scratch& scratch) {
            for (std::size_t b = share; b < buffers_.size(); b += shares) {
                Buffer& buffer = buffers_[b];
                if (!dropRest_) Write(buffer, {}, scratch, &lines[share]);
                buffer.listed = false;
                if (buffer.file.IsOpen() && !buffer.file.Close())
                    lines[share].push_back(FailureLine(buffer, buffer.file.LastError()));
            }
        };
        std::vector<Scratch> helperScratch(shares - 1);
        std::vector<std::thread> helpers;
        for (std::size_t share = 1; share < shares; ++share) {
            try {
                helpers.emplace_back(endShare, share, std::ref(helperScratch[share - 1]));
            } catch (const std::system_error&) {
                endShare(share, helperScratch[share - 1]);  // no thread to be had: done here
            }
        }
        endShare(0, scratch_);
        for (std::thread& helper : helpers) helper.join();
        held_.clear();
        pieces_.clear();
        arenaUsed_ = 0;
        opened_ = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::vector<std::string>& share : lines)
            for (std::string& line : share) failures_.push_back(std::move(line));
    }
    static std::string FailureLine(const Buffer& buffer, const std::string& why) {
        return "Cannot write the definition file \"" + buffer.path + "\": " + why;
    }
    // A write's failure, listed in `lines` when given, else for the caller.
    void Failed(const Buffer& buffer, const std::string& why,
                std::vector<std::string>* lines = nullptr) {
        std::string line = FailureLine(buffer, why);
        if (lines != nullptr) {
            lines->push_back(std::move(line));
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.push_back(std::move(line));
    }
    // What a write uses besides the buffer, kept with its room: a file for a
    // buffer without one kept open, and the buffer's records gathered.
    struct Scratch {
        platform::WriteFile file;
        std::string gathered;
    };
    // Appends the buffer's records held, then `more`, to its file.
    void Write(Buffer& buffer, std::string_view more = {}) {
        Write(buffer, more, scratch_, nullptr);
    }
    void Write(Buffer& buffer, std::string_view more, Scratch& scratch,
               std::vector<std::string>* lines) {
        if (buffer.first == kNoPiece && more.empty()) return;
        if (buffer.file.IsOpen()) {
            // The records lie in many small pieces between other tables':
            // they are gathered first, as the kernel takes one piece much
            // faster than many.
            std::string& gathered = scratch.gathered;
            gathered.clear();
            for (std::uint32_t i = buffer.first; i != kNoPiece; i = pieces_[i].next)
                gathered.append(arena_.get() + pieces_[i].offset, pieces_[i].length);
            gathered.append(more);
            if (!buffer.file.Write(gathered)) Failed(buffer, buffer.file.LastError(), lines);
        } else {
            platform::WriteFile& file = scratch.file;
            constexpr auto kAppend = platform::WriteFile::Mode::Append;
            bool ok = file.Open(buffer.path, kAppend) ||
                      (MakeFolderOf(buffer.path) && file.Open(buffer.path, kAppend));
            for (std::uint32_t i = buffer.first; ok && i != kNoPiece; i = pieces_[i].next)
                ok = file.Write(
                    std::string_view(arena_.get() + pieces_[i].offset, pieces_[i].length));
            if (ok && !more.empty()) ok = file.Write(more);
            if (!file.Close()) ok = false;
            if (!ok) Failed(buffer, file.LastError(), lines);
        }
        // Its pieces stay in the arena, unlinked, until the arena is emptied.
        buffer.first = buffer.last = kNoPiece;
        buffer.pending = 0;
    }

    // The caller's side.
    std::unique_ptr<Batch> filling_;
    std::vector<Command> staged_;  // the batch's commands while it fills
    std::string sentLogPath_;
    std::uint64_t records_ = 0;  // handed over so far
    bool noThread_ = false;
    std::thread thread_;

    // Shared.
    std::mutex mutex_;
    std::condition_variable work_;  // a batch, or the end
    std::condition_variable room_;  // a batch was done
    std::deque<std::unique_ptr<Batch>> queue_;
    std::vector<std::unique_ptr<Batch>> spare_;
    std::vector<std::string> failures_;
    bool ending_ = false;
    bool dropRest_ = false;  // set before the thread is told to end

    // The thread's side (the caller's, when there is no thread). The records
    // not yet written lie in one arena of a fixed size, in the order they
    // came, each buffer's chained through `pieces_`; when it is full every
    // buffer is written out, so memory stays the same however long the log.
    const std::size_t maxPending_;  // this shard's share of the cache's limit: its arena
    const std::size_t maxOpen_;     // its share of the files kept open
    std::size_t opened_ = 0;
    std::vector<Buffer> buffers_;          // by the cache's buffer; only this shard's used
    std::vector<std::string> heads_;       // by the scan's table: a record's fields before its kind
    std::vector<std::string> alterHeads_;  // the same of its ALTER TABLE records
    std::string logPath_;
    std::string rowsTail_;       // the log file's and the format's fields of a rows record
    std::string statementTail_;  // the same of a statement's record
    // Made at the first record, its pages used as it fills: room the system
    // may back with large pages, so that filling it the first time costs a
    // few faults, not one per 4 KiB.
    platform::LargeRoom arena_;
    bool arenaFailed_ = false;  // no memory for it: every record is written at once
    std::size_t arenaUsed_ = 0;
    std::vector<Piece> pieces_;
    std::vector<std::uint32_t> held_;  // buffers with pieces, in the order first met
    Scratch scratch_;
    EventTimeTexts times_;
    struct TimeSlot {
        std::uint32_t seconds = 0;
        bool made = false;
        std::string text;
    };
    static constexpr std::size_t kTimeSlots = 64;
    TimeSlot timeSlots_[kTimeSlots];
};

}  // namespace

// The cache's appender: threads ("shards") that make the records of rows
// events from the few numbers the scan hands over, add every record to its
// table's buffer and write the buffers out. Writing the files is most of the
// appender's work, much of it in the kernel, and one thread alone could not
// keep up with the scan; so each shard owns the buffers of a share of the
// tables, and the scan's thread fills one batch of commands per shard, never
// handing over one command at a time. All of a table's records pass through
// its one shard, which takes its batches in order, so each file grows in scan
// order. A shard's thread is started by its first hand-over and ended by
// Finish, which waits until every byte is written; a shard that cannot have a
// thread does its batches on the caller's thread.
class DefinitionFileWriter {
  public:
    static constexpr std::size_t kShards = 2;

    DefinitionFileWriter() {
        const std::size_t open = FilesKeptOpen() / kShards;
        for (auto& shard : shards_)
            shard =
                std::make_unique<AppenderShard>(DefinitionFileCache::kMaxPending / kShards, open);
    }
    DefinitionFileWriter(const DefinitionFileWriter&) = delete;
    DefinitionFileWriter& operator=(const DefinitionFileWriter&) = delete;
    // What was never flushed is dropped (the records of buffers that filled
    // up are written, as they would have been).
    ~DefinitionFileWriter() {
        for (auto& shard : shards_) shard->DropRest();
        std::vector<std::string> unheard;  // nobody is left to hear of them
        Finish(unheard);
    }

    // A new buffer: the path of its file. It goes to the shard that has been
    // handed the fewest records so far: tables turn up one after another as a
    // log goes on, and the busy ones are busy from the start.
    void Open(std::size_t buffer, const std::string& path, std::vector<std::string>& failed) {
        if (shardOf_.size() <= buffer) shardOf_.resize(buffer + 1u, 0);
        std::size_t chosen = 0;
        for (std::size_t s = 1; s < kShards; ++s)
            if (shards_[s]->Records() < shards_[chosen]->Records()) chosen = s;
        shardOf_[buffer] = static_cast<std::uint8_t>(chosen);
        AppenderShard& shard = *shards_[chosen];
        Command& c = shard.Add(Command::kOpen, buffer);
        c.a = shard.Raw(path);
        shard.Handed(failed);
    }

    // What the records of the scan's table at `table`, kept in `buffer`,
    // carry before their kind: their table part and "Query"; those of its
    // rows events (kHead) or of its ALTER TABLEs (kAlterHead).
    void Head(std::size_t buffer, std::size_t table, std::string_view head,
              std::vector<std::string>& failed, Command::Type type = Command::kHead) {
        AppenderShard& shard = ShardOf(buffer);
        Command& c = shard.Add(type, buffer);
        c.table = static_cast<std::uint32_t>(table);
        c.a = shard.Raw(head);
        shard.Handed(failed);
    }

    // A record made by the caller, as it is.
    void Append(std::size_t buffer, std::string_view record, std::vector<std::string>& failed) {
        AppenderShard& shard = ShardOf(buffer);
        Command& c = shard.Add(Command::kRecord, buffer);
        c.a = shard.Raw(record);
        shard.Handed(failed);
    }

    // A rows event's record without columns, of the table at `table` (its
    // head handed over before) and of the log file `logPath`; or, as kAlter,
    // an ALTER TABLE's record after its kAlterHead.
    void AppendRows(std::size_t buffer, std::size_t table, std::string_view logPath,
                    std::uint32_t timestamp, std::uint64_t position, std::uint32_t size,
                    std::string_view kind, std::uint64_t tableMapPosition,
                    std::vector<std::string>& failed, Command::Type type = Command::kRows) {
        AppenderShard& shard = ShardOf(buffer);
        shard.LogPath(logPath);
        Command& c = shard.Add(type, buffer);
        c.table = static_cast<std::uint32_t>(table);
        c.kindLength = static_cast<std::uint8_t>(std::min<std::size_t>(kind.size(), 6));
        if (c.kindLength == 6)
            std::memcpy(c.kind, kind.data(), 6);  // a rows event's kind: one move
        else
            std::memcpy(c.kind, kind.data(), c.kindLength);
        c.timestamp = timestamp;
        c.position = position;
        c.size = size;
        c.tableMapPosition = tableMapPosition;
        shard.Handed(failed);
    }

    // Writes out everything handed over, waits for the shards to end and adds
    // the lines of the writes that failed to `failed`.
    void Finish(std::vector<std::string>& failed) {
        // Every shard is told first, so that their last writes overlap.
        for (auto& shard : shards_) shard->End();
        for (auto& shard : shards_) shard->Join(failed);
    }

  private:
    // How many definition files the shards keep open between writes, in
    // all: at most half of the descriptors the process may hold, so that the
    // rest of the program keeps plenty, and never more than kMaxFilesOpen.
    static std::size_t FilesKeptOpen() {
        constexpr std::size_t kMaxFilesOpen = 4096;
        const std::size_t limit = platform::OpenFileLimit();
        if (limit == 0) return kMaxFilesOpen;  // no limit
        const std::size_t half = limit / 2;
        return half > 64 ? std::min(half - 64, kMaxFilesOpen) : 0;
    }

    AppenderShard& ShardOf(std::size_t buffer) {
        // Every buffer is opened before its first record is handed over.
        return *shards_[buffer < shardOf_.size() ? shardOf_[buffer] : 0];
    }

    std::unique_ptr<AppenderShard> shards_[kShards];
    std::vector<std::uint8_t> shardOf_;  // by buffer
};

DefinitionFileCache::DefinitionFileCache() : writer(std::make_unique<DefinitionFileWriter>()) {
    // As the scan's list of tables: room for a large log's, made once.
    constexpr std::size_t kFilesReserved = 4096;
    byPath.reserve(kFilesReserved);
}
DefinitionFileCache::~DefinitionFileCache() = default;

namespace {

// DefinitionFilePathText for the scan, which meets the tables of a database
// one after another: the database's safe name is kept from the table before.
std::string ScanDefinitionFilePath(const CLogEngine& engine, DefinitionFileCache& cache,
                                   const std::string& database, const std::string& table) {
    if (!cache.safeDatabaseMade || cache.safeDatabaseOf != database) {
        cache.safeDatabaseOf = database;
        cache.safeDatabase = platform::SafeName(database);
        cache.safeDatabaseMade = true;
    }
    return DefinitionFilePathText(engine, database, table, cache.safeDatabase);
}

// The buffer of the table's definition file: its number, the appender told
// of it the first time.
std::size_t BufferOf(CLogEngine& engine, StructBinTableInfo& entry) {
    DefinitionFileCache& cache = Cache(engine);
    if (entry.buffer >= cache.buffers) {
        std::string path =
            ScanDefinitionFilePath(engine, cache, entry.databaseName, entry.tableName);
        auto [slot, added] = cache.byPath.try_emplace(path, cache.buffers);
        if (added) {
            ++cache.buffers;
            cache.writer->Open(slot->second, path, cache.failed);
            ReportWriteFailures(engine, cache, cache.failed);
        }
        entry.buffer = slot->second;
    }
    return entry.buffer;
}

void FillBinLogInfo(BinLogInfo& info, const std::string& database, const std::string& table,
                    const std::vector<DefinitionColumn>& columns) {
    info.databaseName = database;
    info.tableName = table;
    info.columns.reserve(columns.size());
    for (const DefinitionColumn& d : columns) {
        BinColumnInfo& column = info.AppendColumn();
        FillBinColumn(column, d);
        info.columns.push_back(&column);
    }
}

std::unique_ptr<BinLogInfo> MakeBinLogInfoOf(const std::string& database, const std::string& table,
                                             const std::vector<DefinitionColumn>& columns) {
    auto info = std::make_unique<BinLogInfo>();
    FillBinLogInfo(*info, database, table, columns);
    return info;
}

// The columns are read where they lie: a table's list may be shared with
// other tables (the logged CREATE TABLE's), and is not copied to be shown.
// The record sent is taken back afterwards and refilled for the next table
// (a scan announces thousands), unless the window kept it or filled more of it.
// A record of a shared list (`shared`, when given, holds `columns`) is kept
// for that list and sent again with the next table's names alone.
void Announce(CLogEngine& engine, const std::string& database, const std::string& table,
              const std::vector<DefinitionColumn>& columns, std::uint8_t listedFlag,
              const std::shared_ptr<const std::vector<DefinitionColumn>>* shared = nullptr) {
    AppState& app = engine.m_app;
    DefinitionFileCache& cache = Cache(engine);
    if (shared != nullptr && shared->get() != &columns) shared = nullptr;
    std::unique_ptr<BinLogInfo> info;
    if (shared != nullptr) {
        // The list is held with its record, so no other list can lie where it lies.
        const auto found = cache.announcedByList.find(&columns);
        if (found != cache.announcedByList.end() && found->second.info &&
            found->second.info->columns.size() == columns.size())
            info = std::move(found->second.info);
    }
    if (info) {
        info->databaseName = database;
        info->tableName = table;
    } else {
        info = std::move(cache.announced);
        if (info) {
            info->ClearColumns();
        } else {
            info = std::make_unique<BinLogInfo>();
        }
        FillBinLogInfo(*info, database, table, columns);
    }
    info->listedFlag = listedFlag;
    const BinLogInfo* sent = info.get();
    engine.m_currentBinlogTable = info.get();
    app.binaryTables.push_back(std::move(info));
    if (app.serverMajorVersion == 8) {
        engine.binlog.m_lastResolvedDatabase = database;
        engine.binlog.m_lastResolvedTable = table;
    }
    // The tree handler copies what it shows while the worker waits here.
    engine.SendToFrame(UWM_FILL_TREE, 0, 0);
    if (app.binaryTables.size() == 1 && app.binaryTables.front().get() == sent) {
        BinLogInfo& back = *app.binaryTables.front();
        if (back.logFormat.empty() && back.timeTexts.empty() && back.positions.empty() &&
            back.tableMapPositions.empty() && back.sizes.empty() && back.logFilePaths.empty() &&
            !back.keptRecords) {
            if (shared != nullptr) {
                if (cache.announcedByList.size() >= DefinitionFileCache::kMaxAnnouncedLists &&
                    cache.announcedByList.find(&columns) == cache.announcedByList.end())
                    cache.announcedByList.clear();
                DefinitionFileCache::AnnouncedList& kept = cache.announcedByList[&columns];
                kept.columns = *shared;
                kept.info = std::move(app.binaryTables.front());
            } else {
                cache.announced = std::move(app.binaryTables.front());
            }
        }
    }
    app.binaryTables.clear();
    engine.m_currentBinlogTable = nullptr;
}

bool ReadPositionRecord(FieldReader& in, PositionRecord& r) {
    std::uint64_t v = 0;
    if (!in.LE(4, v)) return false;
    r.number = static_cast<std::uint32_t>(v);
    return in.LE(8, r.position) && in.Text(4, r.logFilePath) && in.Text(4, r.logFormat) &&
           in.LE(8, r.size) && in.Text(4, r.timeText);
}

}  // namespace

std::unique_ptr<BinLogInfo> MakeBinLogInfo(const DefinitionRecord& record) {
    return MakeBinLogInfoOf(record.databaseName, record.tableName, record.columns);
}

// --- records -----------------------------------------------------------------

std::string EncodeDefinitionRecord(const DefinitionRecord& r) {
    std::string out;
    EncodeRecord(out, r.databaseName, r.tableName, r.columns, r.kind, r.timeText, r.position,
                 r.size, r.logFilePath, r.logFormat, r.tableMapPosition);
    return out;
}

struct DefinitionFileReader::Impl {
    FieldReader in;
    std::shared_ptr<KeptDefinitionRecords> kept;  // handed out in place of the file's
    std::size_t keptAt = 0;
};

DefinitionFileReader::DefinitionFileReader() : impl_(std::make_unique<Impl>()) {}
DefinitionFileReader::~DefinitionFileReader() = default;

bool DefinitionFileReader::Open(const fs::path& path) {
    return Open(path, nullptr);
}

bool DefinitionFileReader::Open(const fs::path& path, std::shared_ptr<KeptDefinitionRecords> kept) {
    impl_->kept.reset();
    impl_->keptAt = 0;
    // Definition files only grow: records read at the same length are the
    // records the file holds now, and the file need not be opened for them.
    if (kept && kept->path.native() == path.native()) {
        std::error_code ec;
        const std::uintmax_t length = fs::file_size(path, ec);
        if (!ec && length == kept->length) {
            impl_->in = FieldReader();
            impl_->kept = std::move(kept);
            return true;
        }
    }
    return impl_->in.Open(path);
}

std::uint64_t DefinitionFileReader::Length() const {
    return impl_->kept ? impl_->kept->length : impl_->in.Length();
}

const DefinitionRecord* DefinitionFileReader::NextRecord(DefinitionRecord& room) {
    if (impl_->kept) {
        const std::vector<DefinitionRecord>& records = impl_->kept->records;
        return impl_->keptAt < records.size() ? &records[impl_->keptAt++] : nullptr;
    }
    return Next(room) ? &room : nullptr;
}

bool DefinitionFileReader::Next(DefinitionRecord& r) {
    if (impl_->kept) {
        const DefinitionRecord* kept = NextRecord(r);
        if (kept == nullptr) return false;
        r = *kept;
        return true;
    }
    FieldReader& in = impl_->in;
    if (in.Left() == 0) return false;
    // Every field is read again below; the texts keep their room, those of
    // the columns too.
    std::uint64_t v = 0;
    if (!in.Text(2, r.databaseName) || !in.Text(2, r.tableName) || !in.LE(2, v)) return false;
    const std::size_t count = static_cast<std::size_t>(v);
    // Each column takes at least its fixed fields and its texts' lengths.
    constexpr std::uint64_t kLeastColumnBytes = 17;
    if (count * kLeastColumnBytes > in.Left()) {
        in.Skip();
        return false;
    }
    r.columns.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        DefinitionColumn& c = r.columns[i];
        std::uint64_t typeCode = 0, length = 0, scale = 0, autoIncrement = 0, members = 0, key = 0;
        if (!in.Text(2, c.name) || !in.Text(1, c.typeText) || !in.LE(1, typeCode) ||
            !in.LE(2, length) || !in.LE(2, scale) || !in.Text(1, c.nullText) ||
            !in.LE(4, autoIncrement) || !in.LE(2, members))
            return false;
        // Each member takes at least its length field.
        if (members * 2 > in.Left()) return false;
        c.members.clear();
        for (std::uint64_t m = 0; m < members; ++m) {
            std::string member;
            if (!in.Text(2, member)) return false;
            c.members.push_back(std::move(member));
        }
        if (!in.Text(1, c.attributeText) || !in.LE(1, key)) return false;
        c.typeCode = static_cast<std::uint8_t>(typeCode);
        c.length = static_cast<std::uint16_t>(length);
        c.scale = static_cast<std::uint16_t>(scale);
        c.autoIncrement = static_cast<std::int32_t>(autoIncrement);
        c.primaryKey = key != 0;
    }
    std::string marker;
    if (!in.Fixed(5, marker) || platform::CompareNoCase(marker, "Query") != 0) return false;
    std::uint64_t size = 0;
    if (!in.Fixed(6, r.kind) || !in.Text(1, r.timeText) || !in.LE(8, r.position) ||
        !in.LE(4, size) || !in.Text(4, r.logFilePath) || !in.Text(1, r.logFormat) ||
        !in.LE(8, r.tableMapPosition))
        return false;
    r.kind = platform::TrimRight(r.kind, ' ');
    r.size = static_cast<std::uint32_t>(size);
    return true;
}

std::string WorkFileName(std::string name, std::string_view key) {
    // File systems take 255 bytes for a name (Windows 255 UTF-16 units, never
    // more than the bytes); a pair of names near the server's limits, made
    // safe, passes that.
    constexpr std::size_t kKept = 100;
    if (name.size() <= kLongestWorkFileName) return name;
    std::uint64_t h = 14695981039346656037ull;
    for (char c : key) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 1099511628211ull;
    }
    // The front, for whoever looks into the folder, cut where no UTF-8
    // character is split; the hash of the whole key keeps it unique.
    std::size_t cut = kKept;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name + platform::Format("~%016llx", static_cast<unsigned long long>(h));
}

namespace {

// The name of (database, table)'s definition file in the folder, `name`
// being the database's platform::SafeName.
std::string DefinitionFileName(const std::string& database, const std::string& table,
                               std::string name) {
    name += '@';
    name += platform::SafeName(table);
    if (name.size() <= kLongestWorkFileName) return name;  // WorkFileName's key is not needed
    std::string key = database;
    key += '\0';
    key += table;
    return WorkFileName(std::move(name), key);
}
std::string DefinitionFileName(const std::string& database, const std::string& table) {
    return DefinitionFileName(database, table, platform::SafeName(database));
}

}  // namespace

fs::path DefinitionFilePath(const CLogEngine& engine, const std::string& database,
                            const std::string& table) {
    // The scan's folder, as it mostly is, is joined as text (as `/` joins it).
    const std::string& scanFolder = engine.binlog.m_tmpFolder.native();
    if (!scanFolder.empty() && scanFolder.back() != '/')
        return fs::path(DefinitionFilePathText(engine, database, table));
    const fs::path folder =
        engine.binlog.m_tmpFolder.empty() ? engine.m_workFolder / "tmp" : engine.binlog.m_tmpFolder;
    const std::string name = DefinitionFileName(database, table);
    std::string inner;
    AppendDefinitionFolder(inner, name);
    inner += name;
    return folder / inner;
}

std::string DefinitionFilePathText(const CLogEngine& engine, const std::string& database,
                                   const std::string& table) {
    return DefinitionFilePathText(engine, database, table, platform::SafeName(database));
}

std::string DefinitionFilePathText(const CLogEngine& engine, const std::string& database,
                                   const std::string& table, const std::string& safeDatabase) {
    // The scan's folder joined as `/` joins it, without making paths.
    const std::string& folder = engine.binlog.m_tmpFolder.native();
    if (folder.empty() || folder.back() == '/')
        return DefinitionFilePath(engine, database, table).native();
    std::string path;
    const std::string name = DefinitionFileName(database, table, safeDatabase);
    path.reserve(folder.size() + 4 + name.size());
    path.append(folder);
    path += '/';
    AppendDefinitionFolder(path, name);
    path.append(name);
    return path;
}

bool SameBinlogTable(const CLogEngine& engine, std::string_view a, std::string_view b) {
    return SameTableName(a, b, engine.binlog.m_namesIgnoreCase);
}

StructBinTableInfo* FindBinlogTable(CLogEngine& engine, const std::string& database,
                                    const std::string& table) {
    auto& w = engine.binlog;
    // The table found last is met again and again, by the very same names.
    if (w.m_lastFoundTable < w.m_binlogTables.size()) {
        StructBinTableInfo& last = w.m_binlogTables[w.m_lastFoundTable];
        if (last.databaseName == database && last.tableName == table) return &last;
    }
    if (w.m_binlogTableIndex.slots.empty()) return nullptr;
    return FindBinlogTable(engine, database, table,
                           NamesHash(database, table, w.m_namesIgnoreCase));
}

std::uint64_t BinlogNamesHash(std::string_view database, std::string_view table, bool ignoreCase) {
    return NamesHash(database, table, ignoreCase);
}

StructBinTableInfo* FindBinlogTable(CLogEngine& engine, std::string_view database,
                                    std::string_view table, std::uint64_t hash) {
    auto& w = engine.binlog;
    const BinlogTableIndex& index = w.m_binlogTableIndex;
    if (index.slots.empty()) return nullptr;
    const bool ignoreCase = w.m_namesIgnoreCase;
    const std::size_t mask = index.slots.size() - 1;
    // Never full, so a free slot ends every search.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const BinlogTableIndex::Slot& slot = index.slots[i];
        if (slot.position == 0) return nullptr;
        if (slot.hash != hash || slot.position > w.m_binlogTables.size()) continue;
        StructBinTableInfo& entry = w.m_binlogTables[slot.position - 1];
        if (!SameNames(entry, database, table, ignoreCase)) continue;
        w.m_lastFoundTable = slot.position - 1;
        return &entry;
    }
}

namespace {

void PlaceInIndex(std::vector<BinlogTableIndex::Slot>& slots, std::uint64_t hash,
                  std::size_t slotPosition) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = hash & mask;
    while (slots[i].position != 0) i = (i + 1) & mask;
    slots[i] = {hash, slotPosition};
}

void AddToIndex(BinlogTableIndex& index, std::uint64_t hash, std::size_t position) {
    if (2 * (index.count + 1) > index.slots.size()) {
        std::vector<BinlogTableIndex::Slot> old = std::move(index.slots);
        index.slots.assign(std::max<std::size_t>(64, 2 * old.size()), {});
        for (const BinlogTableIndex::Slot& slot : old)
            if (slot.position != 0) PlaceInIndex(index.slots, slot.hash, slot.position);
    }
    PlaceInIndex(index.slots, hash, position + 1);
    ++index.count;
}

}  // namespace

StructBinTableInfo& AddBinlogTable(CLogEngine& engine, const std::string& database,
                                   const std::string& table) {
    if (StructBinTableInfo* known = FindBinlogTable(engine, database, table)) return *known;
    auto& w = engine.binlog;
    AddToIndex(w.m_binlogTableIndex, NamesHash(database, table, w.m_namesIgnoreCase),
               w.m_binlogTables.size());
    StructBinTableInfo entry;
    entry.databaseName = database;
    entry.tableName = table;
    w.m_binlogTables.push_back(std::move(entry));
    return w.m_binlogTables.back();
}

std::size_t AddNewBinlogTable(CLogEngine& engine, std::string_view database, std::string_view table,
                              std::uint64_t hash) {
    auto& w = engine.binlog;
    const std::size_t index = w.m_binlogTables.size();
    AddToIndex(w.m_binlogTableIndex, hash, index);
    StructBinTableInfo& entry = w.m_binlogTables.emplace_back();
    entry.databaseName.assign(database);
    entry.tableName.assign(table);
    return index;
}

std::size_t FindOrAddBinlogTable(CLogEngine& engine, const std::string& database,
                                 const std::string& table) {
    const StructBinTableInfo& entry = AddBinlogTable(engine, database, table);
    return static_cast<std::size_t>(&entry - engine.binlog.m_binlogTables.data());
}

void ResolveBinlogTable(CLogEngine& engine, const std::string& database, const std::string& table,
                        const std::string& timeText, std::uint64_t position, std::uint32_t size,
                        const std::string& logFormat, const std::string& kind, const TableMap* map,
                        std::uint64_t tableMapPosition, std::string_view createStatement) {
    // Every table met is listed, so that the columns a table map describes are
    // written once per table, and a CREATE TABLE is known for the rest of the scan.
    const std::size_t index = FindOrAddBinlogTable(engine, database, table);
    ResolveBinlogTableAt(engine, index, timeText, position, size, logFormat, kind, map,
                         tableMapPosition, createStatement);
}

void ResolveBinlogTableAt(CLogEngine& engine, std::size_t index, const std::string& timeText,
                          std::uint64_t position, std::uint32_t size, const std::string& logFormat,
                          const std::string& kind, const TableMap* map,
                          std::uint64_t tableMapPosition, std::string_view createStatement,
                          const std::size_t* createStatementHash) {
    AppState& app = engine.m_app;
    if (index >= engine.binlog.m_binlogTables.size()) return;
    // The entry is read again after calls that may add to the list.
    auto entry = [&]() -> StructBinTableInfo& { return engine.binlog.m_binlogTables[index]; };
    const std::string& database = entry().databaseName;
    const std::string& table = entry().tableName;
    const bool create = platform::CompareNoCase(kind, "CREATE") == 0;
    const bool mysql8 = app.serverMajorVersion == 8;

    TableInfo* dictionaryTable = nullptr;
    if (mysql8) {
        if (app.dictionaryLoaded == 0) LoadDictionary80(engine);
        dictionaryTable = FindDictionaryTable(engine, database, table);
        if (app.dictionaryLoaded != 0) {
            entry().dictionaryChecked = true;
            entry().inDictionary = dictionaryTable != nullptr;
        }
    }
    std::vector<DefinitionColumn> columns;
    // The columns recorded: `columns`, or the logged statement's, shared.
    const std::vector<DefinitionColumn>* recorded = &columns;
    std::shared_ptr<const std::vector<DefinitionColumn>> logged;
    bool counted = false;
    if (create) {
        engine.schema.m_binlogColumns.clear();
        engine.schema.m_binlogKeys.clear();
        if (mysql8) {
            counted = DictionaryHasSchema(engine, database);
        } else {
            counted = !ReadBinlogFrmDefinition(engine, database, table).empty();
        }
        if (counted) ++app.counters.binaryCreates;
        entry().created = true;
    }
    std::uint8_t listedFlag = 0;
    if (dictionaryTable != nullptr) {
        columns = ColumnsFromDictionary(*dictionaryTable);
        listedFlag = dictionaryTable->definitionWritten;
        dictionaryTable->definitionWritten = 1;
    } else if (create && !engine.schema.m_binlogColumns.empty()) {
        columns = ColumnsFromFrm(engine);
    } else if (create && !(logged = createStatementHash != nullptr
                                        ? engine.binlog.m_createColumns->Columns(
                                              createStatement, *createStatementHash)
                                        : engine.binlog.m_createColumns->Columns(createStatement))
                              ->empty()) {
        // No definition in the data folder (none chosen, or the table dropped
        // since): the statement the log holds gives the columns.
        ++engine.binlog.m_tablesFromLoggedCreate;
        if (!counted) ++app.counters.binaryCreates;
        entry().loggedDefinition = true;
        entry().loggedColumns = logged;
        recorded = logged.get();
    } else if (map != nullptr && !entry().columnsWritten) {
        columns = ColumnsFromMap(*map);
    }
    if (create) engine.schema.m_binlogColumns.clear();

    const std::size_t buffer = BufferOf(engine, entry());
    // Made here (these carry columns, or are rare) and handed over as they are.
    DefinitionFileCache& cache = Cache(engine);
    std::string& out = cache.record;
    out.clear();
    // A logged CREATE TABLE's columns are encoded once for all its tables.
    const std::string_view encodedColumns = logged && recorded == logged.get() && !logged->empty()
                                                ? EncodedColumnsOf(cache, logged)
                                                : std::string_view();
    EncodeRecord(out, database, table, *recorded, kind, timeText, position, size,
                 engine.binlog.m_currentLogPath.native(), logFormat, tableMapPosition,
                 encodedColumns);
    cache.writer->Append(buffer, out, cache.failed);
    ReportWriteFailures(engine, cache, cache.failed);
    if (!recorded->empty()) entry().columnsWritten = true;
    // A table the tree lists already is not sent to it again: every record of
    // a table of the MySQL 8 dictionary carries its columns, and the tree
    // would only be asked, once per event, to do nothing.
    if (!recorded->empty() && listedFlag == 0)
        Announce(engine, database, table, *recorded, 0, logged ? &logged : nullptr);
}

void RecordDefinitionChange(CLogEngine& engine, std::size_t index,
                            const std::shared_ptr<const std::vector<DefinitionColumn>>& columns,
                            std::uint32_t timestamp, std::uint64_t position, std::uint32_t size) {
    if (index >= engine.binlog.m_binlogTables.size()) return;
    StructBinTableInfo& entry = engine.binlog.m_binlogTables[index];
    const bool known = columns && !columns->empty();
    const bool announce = known && !entry.columnsWritten;
    const std::size_t buffer = BufferOf(engine, entry);
    DefinitionFileCache& cache = Cache(engine);
    // The table part is handed over when its columns are not those of the
    // table's last ALTER record (the list itself is kept, so it cannot be
    // another list made where a freed one lay).
    if (!entry.alterHeadHanded || entry.alterHeadColumns != columns) {
        std::string& out = cache.record;
        out.clear();
        static const std::vector<DefinitionColumn> kNone;
        EncodeTablePart(out, entry.databaseName, entry.tableName, columns ? *columns : kNone);
        out.append("Query");
        cache.writer->Head(buffer, index, out, cache.failed, Command::kAlterHead);
        entry.alterHeadHanded = true;
        entry.alterHeadColumns = columns;
    }
    cache.writer->AppendRows(buffer, index, engine.binlog.m_currentLogPath.native(), timestamp,
                             position, size, "ALTER", 0, cache.failed, Command::kAlter);
    ReportWriteFailures(engine, cache, cache.failed);
    if (!known) return;
    entry.columnsWritten = true;
    if (announce) Announce(engine, entry.databaseName, entry.tableName, *columns, 0, &columns);
}

bool AppendRowsRecord(CLogEngine& engine, std::size_t index, std::uint32_t timestamp,
                      std::uint64_t position, std::uint32_t size, std::string_view kind,
                      std::uint64_t tableMapPosition) {
    // A table's first record carries the columns of its map; on MySQL 8 every
    // record of a table of the dictionary carries the dictionary's, which the
    // first record found.
    auto& tables = engine.binlog.m_binlogTables;
    if (index >= tables.size() || !tables[index].columnsWritten) return false;
    StructBinTableInfo& entry = tables[index];
    const bool fromDictionary = engine.m_app.serverMajorVersion == 8 && entry.inDictionary;
    if (engine.m_app.serverMajorVersion == 8 && !entry.dictionaryChecked) return false;
    DefinitionFileCache& cache = Cache(engine);
    // The table's file is mostly told of already.
    const std::size_t buffer =
        entry.buffer < cache.buffers ? entry.buffer : BufferOf(engine, entry);
    std::vector<std::string>& failed = cache.failed;
    if (!entry.headHanded) {
        std::vector<DefinitionColumn> columns;
        if (fromDictionary) {
            const TableInfo* t = FindDictionaryTable(engine, entry.databaseName, entry.tableName);
            if (t == nullptr) return false;
            columns = ColumnsFromDictionary(*t);
        }
        std::string& head = cache.record;
        head.clear();
        EncodeTablePart(head, entry.databaseName, entry.tableName, columns);
        head.append("Query");
        cache.writer->Head(buffer, index, head, failed);
        entry.headHanded = true;
    }
    cache.writer->AppendRows(buffer, index, engine.binlog.m_currentLogPath.native(), timestamp,
                             position, size, kind, tableMapPosition, failed);
    if (!failed.empty()) ReportWriteFailures(engine, cache, failed);
    return true;
}

void FlushDefinitionFiles(CLogEngine& engine) {
    auto& owner = engine.binlog.m_openDefinitionFiles;
    if (!owner) return;
    DefinitionFileCache& cache = *owner;
    std::vector<std::string> failed;
    cache.writer->Finish(failed);
    ReportWriteFailures(engine, cache, failed);
    if (cache.failures > DefinitionFileCache::kMaxFailureLines) {
        engine.LogLine(platform::Format("%d further definition-file failures were not listed.",
                                        cache.failures - DefinitionFileCache::kMaxFailureLines));
    }
    cache.failures = 0;
}

namespace {

bool SameColumns(const std::vector<DefinitionColumn>& a, const std::vector<DefinitionColumn>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].typeText != b[i].typeText ||
            a[i].nullText != b[i].nullText || a[i].length != b[i].length ||
            a[i].scale != b[i].scale || a[i].members != b[i].members)
            return false;
    return true;
}

void AddColumnVersion(std::vector<DefinitionColumn>& all,
                      const std::vector<DefinitionColumn>& version, bool first) {
    auto isNull = [](const DefinitionColumn& c) {
        return platform::MakeLower(c.nullText).find("not") == std::string::npos;
    };
    auto find = [&](const std::string& name) {
        return std::find_if(all.begin(), all.end(), [&](const DefinitionColumn& c) {
            return platform::CompareNoCase(c.name, name) == 0;
        });
    };
    if (!first) {
        // A column the version does not have holds no value in its rows.
        for (DefinitionColumn& c : all) {
            const bool kept = std::any_of(version.begin(), version.end(), [&](const auto& v) {
                return platform::CompareNoCase(v.name, c.name) == 0;
            });
            if (!kept && !isNull(c)) {
                c.nullText = "NULL";
                c.primaryKey = false;
                c.autoIncrement = 0;
            }
        }
    }
    std::size_t after = 0;  // where the version's next new column goes
    for (const DefinitionColumn& v : version) {
        const auto found = find(v.name);
        if (found != all.end()) {
            // The later definition holds for the type; NULL stays allowed
            // once any version allowed it.
            const bool nullable = isNull(*found) || isNull(v);
            const bool key = found->primaryKey && v.primaryKey;
            *found = v;
            if (nullable) found->nullText = "NULL";
            found->primaryKey = key && !nullable;
            after = static_cast<std::size_t>(found - all.begin()) + 1;
            continue;
        }
        DefinitionColumn added = v;
        if (!first) {
            added.nullText = "NULL";  // the earlier rows have no value for it
            added.primaryKey = false;
            added.autoIncrement = 0;
        }
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(after), std::move(added));
        ++after;
    }
}

}  // namespace

bool ColumnNamedByPosition(std::string_view name, std::size_t index) {
    // Checked where the name lies, no name made.
    char expected[24] = {'@'};
    const auto end = std::to_chars(expected + 1, expected + sizeof expected, index + 1).ptr;
    const auto n = static_cast<std::size_t>(end - expected);
    return name.size() == n && std::memcmp(name.data(), expected, n) == 0;
}

bool ColumnsNamedByPosition(const std::vector<DefinitionColumn>& columns) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!ColumnNamedByPosition(columns[i].name, i)) return false;
    return true;
}

std::vector<DefinitionColumn> AllColumnVersions(
    const std::vector<std::vector<DefinitionColumn>>& versions) {
    std::vector<DefinitionColumn> all;
    for (std::size_t i = 0; i < versions.size(); ++i) AddColumnVersion(all, versions[i], i == 0);
    return all;
}

bool LoadBinlogTableColumns(CLogEngine& engine, const std::string& database,
                            const std::string& table) {
    FlushDefinitionFiles(engine);
    DefinitionFileReader reader;
    fs::path path = DefinitionFilePath(engine, database, table);
    if (!reader.Open(path)) return false;
    // A small file's records are kept for the walk that follows, which would
    // otherwise read and decode the file again.
    constexpr std::uint64_t kKeptBytes = 1024 * 1024;
    std::shared_ptr<KeptDefinitionRecords> kept;
    if (reader.Length() <= kKeptBytes) {
        // The last load's records are read into again when no table holds
        // them any more.
        std::shared_ptr<KeptDefinitionRecords>& room = engine.binlog.m_keptRecordsRoom;
        if (!room || room.use_count() != 1) room = std::make_shared<KeptDefinitionRecords>();
        kept = room;
        kept->path = std::move(path);
        kept->databaseName = database;
        kept->tableName = table;
        kept->length = reader.Length();
        // A guess at the count (a record without columns takes about a hundred
        // bytes); the list grows past it when it must.
        kept->records.reserve(static_cast<std::size_t>(reader.Length() / 128));
    }
    std::size_t keptCount = 0;  // records read into the kept list
    // The records that decide the table's columns are noted by their place:
    // in the kept list, or, when the file is too large to keep, among copies
    // of just those records.
    DefinitionRecord read;
    std::deque<DefinitionRecord> copies;
    const auto noted = [&](std::size_t i) -> const DefinitionRecord& {
        return kept ? kept->records[i] : copies[i];
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t described = kNone;
    std::vector<std::size_t> versions;
    while (!engine.StopRequested()) {
        // Kept records are read where they are kept, into the records of
        // the last load first.
        DefinitionRecord* at = &read;
        if (kept) {
            at = keptCount < kept->records.size() ? &kept->records[keptCount]
                                                  : &kept->records.emplace_back();
        }
        if (!reader.Next(*at)) break;
        if (kept) ++keptCount;
        const DefinitionRecord& record = *at;
        if (record.columns.empty() || !SameBinlogTable(engine, record.databaseName, database) ||
            !SameBinlogTable(engine, record.tableName, table))
            continue;
        const auto note = [&]() {
            if (kept) return keptCount - 1;
            copies.push_back(record);
            return copies.size() - 1;
        };
        // Columns a table map described (on a first rows event, for want of
        // a definition) are the table's only when no definition follows.
        if (ColumnsNamedByPosition(record.columns)) {
            if (described == kNone) described = note();
            continue;
        }
        if (!versions.empty() && SameColumns(noted(versions.back()).columns, record.columns))
            continue;
        versions.push_back(note());
    }
    if (kept) kept->records.resize(keptCount);
    // Records of a load cut short are not the whole file.
    const bool cutShort = engine.StopRequested();
    if (versions.empty() && described == kNone) return false;
    const DefinitionRecord& first = noted(versions.empty() ? described : versions.front());
    std::unique_ptr<BinLogInfo> info;
    if (versions.size() > 1) {
        // Every version of the table's definition: a table made from it takes
        // the rows of each.
        std::vector<std::vector<DefinitionColumn>> all;
        all.reserve(versions.size());
        for (const std::size_t i : versions) all.push_back(noted(i).columns);
        info = MakeBinLogInfoOf(first.databaseName, first.tableName, AllColumnVersions(all));
    } else {
        info = MakeBinLogInfoOf(first.databaseName, first.tableName, first.columns);
    }
    if (!cutShort) info->keptRecords = std::move(kept);
    engine.m_currentBinlogTable = info.get();
    engine.m_app.binaryTables.push_back(std::move(info));
    return true;
}

void ReloadBinlogTables(CLogEngine& engine, std::size_t index, const std::string& database,
                        const std::string& table) {
    FlushDefinitionFiles(engine);
    AppState& app = engine.m_app;
    engine.SendToFrame(UWM_PROGRESS, kProgressCreate,
                       static_cast<std::intptr_t>(app.binaryTables.size()));
    for (auto& info : app.binaryTables) {
        engine.SendToFrame(UWM_PROGRESS, kProgressStep, 0);
        if (!info) continue;
        info->positions.clear();
        info->tableMapPositions.clear();
        info->sizes.clear();
        info->timeTexts.clear();
        info->logFilePaths.clear();
    }
    engine.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);

    DefinitionFileReader reader;
    if (!reader.Open(DefinitionFilePath(engine, database, table))) return;
    BinLogInfo* target = index < app.binaryTables.size() ? app.binaryTables[index].get() : nullptr;
    DefinitionRecord record;
    while (!engine.StopRequested() && reader.Next(record)) {
        if (target == nullptr ||
            !SameBinlogTable(engine, target->databaseName, record.databaseName) ||
            !SameBinlogTable(engine, target->tableName, record.tableName))
            continue;
        target->timeTexts.push_back(record.timeText);
        target->positions.push_back(record.position);
        target->tableMapPositions.push_back(record.tableMapPosition);
        target->sizes.push_back(static_cast<std::int32_t>(record.size));
        target->logFilePaths.push_back(record.logFilePath);
        target->logFormat = record.logFormat;
    }
}

fs::path BinlogPositionFilePath(const CLogEngine& engine) {
    const std::string& base = engine.binlog.m_logBaseName;
    return engine.m_workFolder / WorkFileName(platform::SafeName(base) + "Position_binary", base);
}

std::string EncodePositionRecord(const PositionRecord& r) {
    std::string out;
    AppendEncodedPositionRecord(out, r);
    return out;
}

void AppendEncodedPositionRecord(std::string& out, const PositionRecord& r) {
    // A listing writes one a row: its fields are written into room made once.
    const auto length = [](const std::string& text) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), 0xFFFFFFFFull));
    };
    const std::size_t path = length(r.logFilePath), format = length(r.logFormat),
                      time = length(r.timeText);
    const std::size_t total = 4 + 8 + 4 + path + 4 + format + 8 + 4 + time;
    // Mostly a few dozen bytes: the room is on the stack, appended with one
    // copy, so that the record's room in `out` is not cleared first.
    char small[512];
    const std::size_t start = out.size();
    if (total > sizeof small) out.resize(start + total);
    char* const begin = total > sizeof small ? out.data() + start : small;
    char* p = begin;
    const auto le = [&p](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) *p++ = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const auto text = [&p, &le](const std::string& t, std::size_t n) {
        le(n, 4);
        std::memcpy(p, t.data(), n);
        p += n;
    };
    le(r.number, 4);
    le(r.position, 8);
    text(r.logFilePath, path);
    text(r.logFormat, format);
    le(r.size, 8);
    text(r.timeText, time);
    if (begin == small) out.append(small, total);
}

bool AppendPositionRecord(const fs::path& path, const PositionRecord& record, std::string& error) {
    platform::WriteFile file;
    if (!file.Open(path, platform::WriteFile::Mode::Append) ||
        !file.Write(EncodePositionRecord(record)) || !file.Close()) {
        error = file.LastError();
        return false;
    }
    return true;
}

void LoadTransactionStatements(CLogEngine& engine, std::size_t index, std::uint32_t number) {
    FieldReader in;
    if (!in.Open(BinlogPositionFilePath(engine))) return;
    AppState& app = engine.m_app;
    PositionRecord record;
    while (in.Left() > 0 && !engine.StopRequested() && ReadPositionRecord(in, record)) {
        if (index < app.binaryTables.size() && app.binaryTables[index]) {
            BinLogInfo& target = *app.binaryTables[index];
            target.positions.push_back(record.position);
            target.tableMapPositions.push_back(0);
            target.sizes.push_back(static_cast<std::int32_t>(record.size & 0xFFFFFFFFu));
            target.logFilePaths.push_back(record.logFilePath);
            target.timeTexts.push_back(record.timeText);
        }
        if (record.number == number) break;
    }
}
