// The general-log tables as the window lists them, read back from the scan's
// working files: the records of the tables, the statements of one table, the
// statements of no table a stretch at a time, and a statement's text from its
// log. See general_log.h.
#include <algorithm>
#include <unordered_set>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "genlog/general_log.h"
#include "genlog/general_working_files.h"
#include "genlog/genlog_records.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

// Ignores case. It serves for column names and statement kinds, while the names of databases and
// tables are compared exactly in this code.
bool SameName(std::string_view a, std::string_view b) {
    return platform::CompareNoCase(a, b) == 0;
}

// A (database, table) pair as one key, the names as they stand.
std::string NameKey(std::string_view database, std::string_view table) {
    std::string key(database);
    // The zero byte keeps pairs apart that would otherwise run together: "ab" with "c" and "a"
    // with "bc" would both give "abc".
    key.push_back('\0');
    key += table;
    return key;
}

// "\"FILE\" what detail", built by appending (GCC 12 warns wrongly on the
// same text built with +).
std::string FileMessage(const std::filesystem::path& file, std::string_view what,
                        std::string_view detail) {
    std::string text(1, '"');
    text += file.string();
    // With an empty `what` the colon follows the quoted name directly, as the read loop below
    // needs, since it has only the reader's own text to add.
    text += what.empty() ? "\": " : "\" ";
    text += what;
    text += detail;
    return text;
}

}  // namespace

// The unit is picked by decimal limits but the number is worked out with 1024, so a size just over
// a limit can show less than one: 1000 bytes give "0.97 KB" (0 whole, 1000 * 100 / 1024 = 97) and
// 1536 give "1.50 KB".
std::string GeneralLogSizeText(std::uint64_t bytes) {
    if (bytes >= 1000000000ULL)
        return platform::Format("%2.2f GB", static_cast<double>((bytes / 1024) / 1024) / 1024.0);
    if (bytes >= 1000000ULL)
        return platform::Format("%llu MB", static_cast<unsigned long long>(bytes / 1024 / 1024));
    if (bytes >= 1000ULL) {
        // Whole kilobytes and hundredths of one.
        return platform::Format("%llu.%02llu KB", static_cast<unsigned long long>(bytes / 1024),
                                static_cast<unsigned long long>((bytes % 1024) * 100 / 1024));
    }
    if (bytes >= 1ULL) return platform::Format("%llu BYTE", static_cast<unsigned long long>(bytes));
    return "0 BYTE";
}

// Replaces the record's four statement lists, which run in parallel, with entries `first` to
// `first + count - 1`. A start at or past the end is no failure: it returns true with the lists
// empty. When an entry fails to read, the entries before it stay in the lists although the result
// is false.
bool LoadOtherStatements(OtherTransactionGeneral& record, std::uint64_t first, std::uint64_t count,
                         std::string& error) {
    record.statementPositions.clear();
    record.statementLengths.clear();
    record.statementTimes.clear();
    record.statementLogs.clear();
    if (first >= record.m_statementCount) return true;
    // The check above keeps the subtraction from wrapping, and the sum `first + count` below can't
    // overflow after it. With 1000 statements, asking for 500 from 900 gives 100.
    count = std::min(count, record.m_statementCount - first);
    const std::filesystem::path index =
        record.m_indexFile.empty()
            ? std::filesystem::path(record.m_statementFile.string() + "_index")
            : record.m_indexFile;
    GeneralTableInfoReader reader;
    if (!reader.Open(record.m_statementFile, index, error)) {
        error = FileMessage(record.m_statementFile, "cannot be read: ", error);
        return false;
    }
    // The count in the record and the working file can disagree, so this is checked before seeking
    // to an entry that may not be there.
    if (reader.EntryCount() < first + count) {
        error = FileMessage(record.m_statementFile, "holds fewer statements than recorded", "");
        return false;
    }
    reader.SeekEntry(first);
    GeneralTableEntry e;
    for (std::uint64_t n = 0; n < count; ++n) {
        // The entry count has promised this entry, so here even an end of file counts as a
        // failure.
        if (!reader.Next(e, error)) {
            error = FileMessage(record.m_statementFile, "", error);
            return false;
        }
        record.statementPositions.push_back(e.position);
        record.statementLengths.push_back(static_cast<std::int32_t>(e.length));
        record.statementLogs.push_back(e.logNumber);
        record.statementTimes.push_back(e.time);
    }
    return true;
}

// The reader is kept in the engine's general work and stays open between calls, so statements read
// one after another from the same log open it once. The text is empty whenever the result is
// false.
bool ReadGeneralStatement(CLogEngine& engine, std::uint32_t logNumber, std::uint64_t position,
                          std::int32_t length, std::string& text) {
    GeneralWork& g = engine.general;
    text.clear();
    // A negative length has to be turned away here, as the casts below would make it a huge size.
    if (length < 0 || logNumber >= g.m_scannedLogs.size()) return false;
    if (!g.m_statementReader.IsOpen() || g.m_statementReaderLog != logNumber) {
        if (!g.m_statementReader.Open(g.m_scannedLogs[logNumber])) return false;
        // Noted only once the open has succeeded, so a log that failed to open is not taken for
        // the current one.
        g.m_statementReaderLog = logNumber;
    }
    const std::uint64_t size = g.m_statementReader.Length();
    // Compared by subtraction because `position + length` could wrap. In a log of 1000 bytes,
    // position 990 with length 20 fails, as 20 is more than the 10 left.
    if (position > size || static_cast<std::uint64_t>(length) > size - position) return false;
    text.resize(static_cast<std::size_t>(length));
    g.m_statementReader.Seek(position);
    if (g.m_statementReader.Read({reinterpret_cast<std::uint8_t*>(text.data()), text.size()}) !=
        text.size()) {
        text.clear();
        return false;
    }
    return true;
}

namespace {

// A table's columns are those of every version of its definition: a column
// that one version lacks or allows NULL in allows NULL, so the recovered
// table accepts every row. A column keeps its latest type.
void UniteColumns(GeneralLogInfo& record, const std::vector<GeneralColumn>& version) {
    // Without this, an entry that carries no columns would count as a version lacking them all,
    // and the loop at the end would make every column allow NULL.
    if (version.empty()) return;
    std::vector<bool> seen(record.columnNames.size(), false);
    for (const GeneralColumn& c : version) {
        std::size_t at = 0;
        while (at < record.columnNames.size() && !SameName(record.columnNames[at], c.name)) ++at;
        // A text without "not" in any case, an empty one included, counts as allowing NULL.
        const bool allowsNull = platform::MakeLower(c.nullText).find("not") == std::string::npos;
        if (at == record.columnNames.size()) {
            record.columnNames.push_back(c.name);
            record.columnTypes.push_back(c.type);
            record.columnLengths.push_back(c.length);
            // The versions before this one lacked the column, so it allows NULL whatever its own
            // text says.
            record.columnNullTexts.push_back("NULL");
            record.columnAutoIncrement.push_back(c.autoIncrement);
            record.columnDefaults.push_back(c.defaultText);
            record.columnDefaultKinds.push_back(static_cast<std::uint8_t>(c.defaultKind));
            seen.push_back(true);
            continue;
        }
        // Type and length follow the newest version, while the default and auto-increment stay as
        // first recorded. NULL is only ever widened: a later NOT NULL doesn't take it back.
        seen[at] = true;
        if (at < record.columnTypes.size()) record.columnTypes[at] = c.type;
        if (at < record.columnLengths.size()) record.columnLengths[at] = c.length;
        if (allowsNull && at < record.columnNullTexts.size()) record.columnNullTexts[at] = "NULL";
    }
    // Columns this version no longer has. With id and a both NOT NULL on record, a version of id
    // NOT NULL and b leaves id as it is, turns a to NULL and adds b as NULL.
    for (std::size_t i = 0; i < seen.size() && i < record.columnNullTexts.size(); ++i)
        if (!seen[i]) record.columnNullTexts[i] = "NULL";
}

}  // namespace

// Goes through the entries in order and adds to the tables already listed. An entry with columns,
// or one for an existing table, makes a record; an ALTER widens the records already made; a table
// known only from INSERTs gets a record without columns. With `only`, just the entries of those
// numbers are read, in the order given.
void LoadGeneralTableInfo(CLogEngine& engine, const std::filesystem::path& indexPath,
                          const std::filesystem::path& entryPath,
                          const std::vector<std::uint64_t>* only) {
    AppState& app = engine.m_app;
    GeneralTableInfoReader reader;
    std::string error;
    if (!reader.Open(entryPath, indexPath, error)) {
        engine.LogFailure("General log: its working files cannot be read: " + error);
        return;
    }
    GeneralTableEntry e;
    std::unordered_set<std::string> made;  // tables that have a record
    // Entries carry the names of the scan's own table records, so names
    // compare exactly here.
    for (const auto& t : app.generalTables) made.insert(NameKey(t->databaseName, t->tableName));
    // The (database, table) bytes of every INSERT entry already looked at: its
    // table has a record since, so further INSERTs of it (most entries) are
    // passed over without the case folding of a name key.
    std::unordered_set<std::string> looked;
    std::string raw;
    // Stop keeps the records loaded so far.
    std::size_t picked = 0;
    auto next = [&]() {
        if (only == nullptr) return reader.Next(e, error);
        // Running out of picks leaves `error` empty, so it ends the loop like an ordinary end of
        // file and logs nothing.
        if (picked >= only->size()) return false;
        reader.SeekEntry((*only)[picked++]);
        return reader.Next(e, error);
    };
    while (!engine.StopRequested() && next()) {
        if (!e.isQuery) continue;
        if (e.kind == kAlterKind) {
            // An ALTER of a table that has no record yet changes nothing.
            for (auto& t : app.generalTables)
                if (t->databaseName == e.databaseName && t->tableName == e.tableName)
                    UniteColumns(*t, e.columns);
            continue;
        }
        const bool existing = e.kind == kExistingTableKind;
        if (e.columns.empty() && !existing) {
            if (!SameName(e.kind, "insert")) continue;
            raw.assign(e.databaseName);
            raw.push_back('\0');
            raw.append(e.tableName);
            if (!looked.insert(raw).second) continue;
        }
        if (!e.columns.empty() || existing) {
            // The insert stands first so that the name is noted for CREATE entries too, and later
            // INSERTs find it. Only an existing-table entry is dropped for a known name; an entry
            // of another kind with columns adds a further record.
            if (!made.insert(NameKey(e.databaseName, e.tableName)).second && existing) continue;
            auto record = std::make_unique<GeneralLogInfo>();
            // Points at the record itself, not at its owner, so it still holds after the move into
            // the list. It is reset when the loop ends.
            engine.m_loadingGeneralTable = record.get();
            record->databaseName = e.databaseName;
            record->tableName = e.tableName;
            for (const GeneralColumn& c : e.columns) {
                record->columnNames.push_back(c.name);
                record->columnTypes.push_back(c.type);
                record->columnLengths.push_back(c.length);
                record->columnNullTexts.push_back(c.nullText);
                record->columnAutoIncrement.push_back(c.autoIncrement);
                record->columnDefaults.push_back(c.defaultText);
                record->columnDefaultKinds.push_back(static_cast<std::uint8_t>(c.defaultKind));
            }
            app.generalTables.push_back(std::move(record));
            continue;
        }
        if (SameName(e.kind, "insert") &&
            made.insert(NameKey(e.databaseName, e.tableName)).second) {
            auto record = std::make_unique<GeneralLogInfo>();
            engine.m_loadingGeneralTable = record.get();
            record->databaseName = e.databaseName;
            record->tableName = e.tableName;
            // With no columns to show, the record keeps the time and place of the table's first
            // INSERT.
            record->statementTimes.push_back(e.time);
            record->statementPositions.push_back(e.position);
            record->statementLengths.push_back(static_cast<std::int32_t>(e.length));
            record->statementLogs.push_back(e.logNumber);
            app.generalTables.push_back(std::move(record));
        }
    }
    engine.m_loadingGeneralTable = nullptr;
    if (!error.empty())
        engine.LogFailure("General log: its working file \"" + entryPath.string() + "\": " + error);
}

// Copies the names out of the record but keeps only a pointer to the engine, which must outlive
// the reader. `quiet` silences the log messages; the result still tells of the failure.
bool GeneralStatementReader::Open(CLogEngine& engine, const GeneralLogInfo& record, bool quiet) {
    engine_ = &engine;
    quiet_ = quiet;
    databaseName_ = record.databaseName;
    tableName_ = record.tableName;
    const GeneralWork& g = engine.general;
    entryPath_ = g.m_entryPath;
    std::string error;
    open_ = !g.m_entryPath.empty() && reader_.Open(g.m_entryPath, g.m_indexPath, error);
    if (!open_ && !quiet_)
        engine.LogFailure("General log: the statements of " + databaseName_ + "." + tableName_ +
                          " cannot be listed: its working files cannot be read" +
                          (error.empty() ? "" : ": " + error));
    return open_;
}

// Gives the table's next statement in the order of the entries. Once it has returned false, be it
// for the end, a stop or an error, it does so until Open is called again.
bool GeneralStatementReader::Next(GeneralStatement& statement) {
    if (!open_) return false;
    std::string error;
    GeneralTableEntry& e = entry_;
    // Stop is asked at every entry: a table of a few statements in a long log
    // has many entries of other tables between its own.
    while (!engine_->StopRequested() && reader_.Next(e, error)) {
        if (!e.isQuery || e.kind == kExistingTableKind) continue;
        if (e.databaseName != databaseName_ || e.tableName != tableName_) continue;
        statement.time = e.time;
        statement.position = e.position;
        statement.length = static_cast<std::int32_t>(e.length);
        statement.logNumber = e.logNumber;
        // CREATE and ALTER entries carry the columns in force from them on.
        if (!e.columns.empty() && (e.kind == kAlterKind || e.kind == "CREATE"))
            statement.columns = std::move(e.columns);
        else
            statement.columns.clear();
        return true;
    }
    open_ = false;
    if (!error.empty() && !quiet_)
        engine_->LogFailure("General log: its working file \"" + entryPath_.string() +
                            "\": " + error);
    return false;
}

// Empties the statement lists of every table first, so that only the chosen one holds its
// statements in memory. An index outside the list, such as -1, does just the emptying. The tables'
// columns are left alone.
void ReloadGeneralTableInfo(CLogEngine& engine, std::int32_t recordIndex) {
    AppState& app = engine.m_app;
    for (auto& t : app.generalTables) {
        t->statementTimes.clear();
        t->statementPositions.clear();
        t->statementLengths.clear();
        t->statementLogs.clear();
        t->statementVersions.clear();
        t->versions.clear();
    }
    if (recordIndex < 0 || static_cast<std::size_t>(recordIndex) >= app.generalTables.size())
        return;
    GeneralLogInfo& record = *app.generalTables[static_cast<std::size_t>(recordIndex)];
    GeneralStatementReader statements;
    if (!statements.Open(engine, record)) return;
    GeneralStatement s;
    while (statements.Next(s)) {
        record.statementTimes.push_back(s.time);
        record.statementPositions.push_back(s.position);
        record.statementLengths.push_back(s.length);
        record.statementLogs.push_back(s.logNumber);
        // Each statement gets an entry: the index of the column version it brings in, or -1 if it
        // brings none. CREATE, INSERT, ALTER, INSERT give 0, -1, 1, -1 when the CREATE and the
        // ALTER carry columns.
        std::int32_t version = -1;
        if (!s.columns.empty()) {
            version = static_cast<std::int32_t>(record.versions.size());
            record.versions.push_back(std::move(s.columns));
        }
        record.statementVersions.push_back(version);
    }
}
