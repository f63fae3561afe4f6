#include "binlog/binlog_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "binlog/binlog_events.h"
#include "binlog/binlog_file.h"
#include "binlog/binlog_index.h"
#include "binlog/binlog_time.h"
#include "binlog/definition_file.h"
#include "binlog/event_blocks.h"
#include "binlog/logged_definition.h"
#include "binlog/rows_decode.h"
#include "binlog/statement_names.h"
#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "engine/table_names.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "statements/sql_lexer.h"
#include "statements/sql_statements.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxProblemLinesPerFile = 20;
constexpr std::size_t kTablesReserved = 4096;

bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}
bool IsFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool IsSystemDatabase(std::string_view database) {
    return platform::CompareNoCase(database, "mysql") == 0;
}

// The logs' base name: "mysql-bin" of "mysql-bin.index" or "mysql-bin.000001".
std::string BaseName(const fs::path& p) {
    return p.stem().string();
}

class FileScan {
  public:
    FileScan(CLogEngine& engine, const fs::path& path) : engine_(engine), path_(path) {}

    void Run() {
        std::string error;
        if (!reader_.Open(path_, error)) {
            engine_.LogFailure("Binary log: " + error);
            return;
        }
        BinlogWork& w = engine_.binlog;
        w.m_currentLogPath = path_;
        engine_.m_binaryTotalSize += static_cast<std::int64_t>(reader_.Length());
        const FormatDescription& fde = reader_.Description();
        engine_.m_serverVersion = fde.MajorMinor();
        w.m_serverVersionText = fde.serverVersion;
        checksumLength_ = fde.ChecksumLength();
        mapIdWidth_ = TableIdWidth(fde, kTableMapEvent);

        const std::uint64_t length = reader_.Length();
        const std::uint64_t first = reader_.NextEventStart();
        blocks_.SetNamesIgnoreCase(w.m_namesIgnoreCase);
        blocks_.Start(reader_.TakeFile(), fde, first, length);
        while (const EventBlock* block = blocks_.Next()) {
            if (!RecordBlock(*block)) break;
            if (block->end == BinlogFileReader::Step::kEvent) continue;
            if (engine_.StopRequested()) break;
            if (block->end == BinlogFileReader::Step::kTruncated) {
                engine_.LogLine("Binary log \"" + path_.string() + "\": " + block->message +
                                "; the scan of this file ends there.");
            } else if (block->end == BinlogFileReader::Step::kDamaged) {
                Problem(block->message + "; the rest of this file cannot be read");
            }
            break;
        }
        blocks_.Stop();
        for (std::size_t type = 0; type < passedOver_.size(); ++type)
            if (passedOver_[type] != 0)
                w.m_passedOver[static_cast<std::uint8_t>(type)] += passedOver_[type];
        if (problems_ > kMaxProblemLinesPerFile)
            engine_.LogLine(
                platform::Format("Binary log \"%s\": %d further problems were not listed.",
                                 path_.string().c_str(), problems_ - kMaxProblemLinesPerFile));
    }

  private:
    // One event of a block: its header, its start in the file, its bytes
    // (only the first of a rows event cut at the block's end) and what the
    // reading found wrong with it, if anything.
    struct Event {
        EventHeader header;
        std::uint64_t start = 0;
        std::span<const std::uint8_t> bytes;
        const std::string* problem = nullptr;
        // Of a table map, MapBodyHash of its body after the table id, when
        // the reading made it.
        bool mapHashed = false;
        std::size_t mapHash = 0;

        // The body without the checksum; whole events only.
        ByteReader Body(std::size_t checksumLength) const {
            return ByteReader(bytes.subspan(kEventHeaderLength,
                                            header.eventSize - kEventHeaderLength - checksumLength),
                              start + kEventHeaderLength);
        }
    };

    // A rows event whose note says all the scan needs of it.
    static bool RowsByNote(const EventBlock::Note& note) {
        return IsRowsEvent(static_cast<std::uint8_t>(note.type)) &&
               (note.flags & (EventBlock::kTableId | EventBlock::kProblem)) == EventBlock::kTableId;
    }
    // Whether the scan reads the event's bytes, not its note alone: all but
    // such rows events and table maps most likely seen before.
    static bool NeedsBytes(const EventBlock::Note& note) {
        if (note.type == kTableMapEvent) return (note.flags & EventBlock::kSameMap) == 0;
        return !RowsByNote(note);
    }

    // The event of a note, in the block's bytes.
    static Event EventOf(const EventBlock::Note& note, std::uint64_t start,
                         std::span<const std::uint8_t> bytes) {
        Event e;
        e.header = EventHeaderAt(bytes.data() + note.offset);
        e.start = start;
        e.bytes = bytes.subspan(
            note.offset, std::min<std::size_t>(e.header.eventSize, bytes.size() - note.offset));
        return e;
    }

    // False when a stop was asked for.
    bool RecordBlock(const EventBlock& block) {
        const std::span<const std::uint8_t> bytes = block.Bytes();
        std::size_t nextProblem = 0;
        // The reading's notes spare the scan the bytes of most events. Those
        // of the others were read last by another thread: they are fetched a
        // few notes ahead, so that their first bytes are here when needed.
        constexpr std::size_t kAhead = 8;
        const std::vector<EventBlock::Note>& notes = block.notes;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const EventBlock::Note& note = notes[i];
            if (i + kAhead < notes.size() && NeedsBytes(notes[i + kAhead])) {
                const std::uint8_t* later = bytes.data() + notes[i + kAhead].offset;
                __builtin_prefetch(later);
                __builtin_prefetch(later + 64);
            }
            // The engine's own test, read inline: it runs for every event.
            if (engine_.m_app.StopRequested()) return false;
            const std::uint64_t start = block.start + note.offset;
            const auto flags = static_cast<std::uint8_t>(note.flags);
            if ((flags & EventBlock::kAfterBegin) != 0) afterBegin_ = true;  // as HandleQuery does
            if ((flags & EventBlock::kSameMap) != 0 &&
                SameMapAgain(note.tableId, block.start + note.sameAs, start))
                continue;
            if (RowsByNote(note)) {
                RecordRows(static_cast<std::uint8_t>(note.type), note.timestamp, note.size, start,
                           note.tableId);
                continue;
            }
            // A query the reading has read needs its event's bytes only now
            // and then. (A query whose checksum failed has no kQuery.)
            if ((flags & (EventBlock::kQuery | EventBlock::kProblem)) == EventBlock::kQuery &&
                note.sameAs < block.queries.size()) {
                HandleReadQuery(note, start, block.queries[note.sameAs], block);
                continue;
            }
            Event e = EventOf(note, start, bytes);
            if ((flags & EventBlock::kProblem) != 0 && nextProblem < block.problems.size())
                e.problem = &block.problems[nextProblem++].message;
            if ((flags & EventBlock::kMapHash) != 0) {
                e.mapHashed = true;
                e.mapHash = static_cast<std::size_t>(note.mapHash);
            }
            HandleEvent(e);
        }
        if (block.endsAfterBegin) afterBegin_ = true;
        // The events without a note: those of kinds not read, and those only
        // checked (whose checksums matched).
        for (std::size_t word = 0; word < block.otherTypes.size(); ++word) {
            for (std::uint64_t bits = block.otherTypes[word]; bits != 0; bits &= bits - 1) {
                const std::size_t type =
                    64 * word + static_cast<std::size_t>(__builtin_ctzll(bits));
                PassedOver(type, block.others[type]);
            }
        }
        return true;
    }

    // `count` events of a kind without a note: counted unless the scan
    // reads that kind.
    void PassedOver(std::size_t type, std::uint32_t count) {
        switch (type) {
            case kFormatDescriptionEvent:
            case kStartEventV3:
            case kXidEvent:
            case kIntvarEvent:
                break;
            default:
                passedOver_[type] += count;
                break;
        }
    }

    void Problem(const std::string& what) {
        ++problems_;
        if (problems_ <= kMaxProblemLinesPerFile) {
            engine_.LogFailure("Binary log \"" + path_.string() + "\": " + what);
        } else {
            engine_.m_app.failureCount.fetch_add(1, std::memory_order_relaxed);
        }
    }

    void HandleEvent(const Event& e) {
        switch (e.header.type) {
            case kQueryEvent:
                HandleQuery(e);
                break;
            case kTableMapEvent:
                HandleTableMap(e);
                break;
            case kWriteRowsEventV1:
            case kUpdateRowsEventV1:
            case kDeleteRowsEventV1:
            case kWriteRowsEvent:
            case kUpdateRowsEvent:
            case kDeleteRowsEvent:
                HandleRows(e);
                break;
            case kFormatDescriptionEvent:
            case kStartEventV3:
            case kXidEvent:
            case kIntvarEvent:
                Verify(e);
                break;
            default:
                ++passedOver_[e.header.type];
                Verify(e);
                break;
        }
    }

    // Events the scan does not decode are still checked against their
    // checksum (by the block reader), so that damage which turned one kind
    // into another is seen. (Rows events are checked when their rows are read.)
    void Verify(const Event& e) {
        if (e.problem != nullptr) Problem(*e.problem);
    }

    void FirstEventOfTransaction(bool tableMap) {
        if (!afterBegin_) return;
        afterBegin_ = false;
        engine_.m_app.rowFormatFlag = tableMap ? 1 : 0;
    }

    void HandleQuery(const Event& e) {
        if (e.problem != nullptr) {
            Problem(*e.problem);
            return;
        }
        const EventHeader& h = e.header;
        QueryEventView view;
        const BinlogStatus status =
            DecodeQueryEventView(reader_.Description(), h, e.Body(checksumLength_).rest(),
                                 e.start + kEventHeaderLength, e.start, view);
        if (!status.ok) {
            Problem(status.message);
            return;
        }
        // Every transaction of row-based logging opens with this one.
        if (view.statement == "BEGIN") {
            afterBegin_ = true;
            return;
        }
        // The statement is read where it lies; the database name is kept in
        // a text of its own, reused, for the name parsers.
        const std::string_view statement = view.statement;
        const std::uint32_t statementSize = static_cast<std::uint32_t>(statement.size());
        std::string& defaultDatabase = defaultDatabase_;
        defaultDatabase.assign(view.database);
        const std::string verb = StatementVerb(statement);
        if (platform::CompareNoCase(verb, "BEGIN") == 0) {
            afterBegin_ = true;
            return;
        }
        FirstEventOfTransaction(false);
        // Kept between statements, with their room.
        std::string& database = database_;
        std::string& table = table_;
        std::string& kind = kind_;
        if (platform::CompareNoCase(verb, "CREATE") == 0) {
            if (!ParseCreateTableName(statement, defaultDatabase, database, table)) return;
            if (IsSystemDatabase(database)) return;
            const StructBinTableInfo* known = FindBinlogTable(engine_, database, table);
            if (known != nullptr && known->created) return;  // already defined in this scan
            ResolveBinlogTable(engine_, database, table, TimeText(h.timestamp),
                               view.statementOffset, statementSize, "STATEMENT", "CREATE", nullptr,
                               0, statement);
            return;
        }
        if (platform::CompareNoCase(verb, "ALTER") == 0 ||
            platform::CompareNoCase(verb, "RENAME") == 0) {
            DefinitionChange(statement, defaultDatabase, h.timestamp, view.statementOffset,
                             statementSize, StatementHash(statement));
            return;
        }
        if (!ParseStatementTarget(statement, defaultDatabase, kind, database, table)) return;
        if (IsSystemDatabase(database)) return;
        ResolveBinlogTable(engine_, database, table, TimeText(h.timestamp), view.statementOffset,
                           statementSize, "STATEMENT", kind);
        BinlogWork& w = engine_.binlog;
        if (kind == "insert")
            ++w.m_insertCount;
        else if (kind == "delete")
            ++w.m_deleteCount;
        else
            ++w.m_updateCount;
    }

    // A query event whose statement the reading has read (EventBlock::Query):
    // what HandleQuery does, from what was found there. A CREATE TABLE of a
    // table not yet created in this scan, and ALTER and RENAME statements,
    // are read here again, by HandleQuery.
    void HandleReadQuery(const EventBlock::Note& note, std::uint64_t start,
                         const EventBlock::Query& q, const EventBlock& block) {
        const std::string& names = block.names;
        using Query = EventBlock::Query;
        if (q.verb == Query::kBegin) {
            afterBegin_ = true;
            return;
        }
        FirstEventOfTransaction(false);
        if (q.verb == Query::kChange) {
            // The statement is taken where it lies, with the default
            // database the reading found.
            defaultDatabase_.assign(q.Database(names));
            const std::string_view statement(reinterpret_cast<const char*>(block.Bytes().data()) +
                                                 note.offset + q.statementOffset,
                                             q.statementSize);
            DefinitionChange(statement, defaultDatabase_, note.timestamp, start + q.statementOffset,
                             q.statementSize, q.namesHash);
            return;
        }
        if (!q.named) return;
        // The names are read where the reading left them; they are copied
        // only for a table the scan has not met.
        const std::string_view database = q.Database(names);
        const std::string_view table = q.Table(names);
        if (q.system) return;
        // The names' hash was made by the reading, as the scan makes it.
        const StructBinTableInfo* known = nullptr;
        if (block.namesIgnoreCase == engine_.binlog.m_namesIgnoreCase) {
            known = FindTableByHash(database, table, q.namesHash);
        } else {
            database_.assign(database);
            table_.assign(table);
            known = FindBinlogTable(engine_, database_, table_);
        }
        if (q.verb == Query::kCreate) {
            if (known != nullptr && known->created) return;
            if (block.namesIgnoreCase != engine_.binlog.m_namesIgnoreCase) {
                HandleQuery(EventOf(note, start, block.Bytes()));
                return;
            }
            // As HandleQuery records it, from the names the reading found and
            // the lookup made above.
            const std::size_t index =
                known != nullptr
                    ? static_cast<std::size_t>(known - engine_.binlog.m_binlogTables.data())
                    : AddNewBinlogTable(engine_, database, table, q.namesHash);
            const std::string_view statement(reinterpret_cast<const char*>(block.Bytes().data()) +
                                                 note.offset + q.statementOffset,
                                             q.statementSize);
            static const std::string kCreate = "CREATE";
            const std::size_t statementHash = static_cast<std::size_t>(q.statementHash);
            ResolveBinlogTableAt(engine_, index, TimeText(note.timestamp),
                                 start + q.statementOffset, q.statementSize, "STATEMENT", kCreate,
                                 nullptr, 0, statement, &statementHash);
            return;
        }
        BinlogWork& w = engine_.binlog;
        const char* kind = "update";
        if (q.verb == Query::kInsert) {
            kind = "insert";
            ++w.m_insertCount;
        } else if (q.verb == Query::kDelete) {
            kind = "delete";
            ++w.m_deleteCount;
        } else {
            ++w.m_updateCount;
        }
        kind_.assign(kind);
        // As ResolveBinlogTable, with the table looked up already.
        std::size_t index = 0;
        if (known != nullptr) {
            index = static_cast<std::size_t>(known - engine_.binlog.m_binlogTables.data());
        } else {
            database_.assign(database);
            table_.assign(table);
            index = FindOrAddBinlogTable(engine_, database_, table_);
        }
        ResolveBinlogTableAt(engine_, index, TimeText(note.timestamp), start + q.statementOffset,
                             q.statementSize, "STATEMENT", kind_);
    }

    // FindBinlogTable with the names' hash made beforehand. The names are
    // mostly written as the list holds them: the first entry of that hash
    // is compared byte for byte here, without a call; names written
    // otherwise are looked up as the list compares them.
    StructBinTableInfo* FindTableByHash(std::string_view database, std::string_view table,
                                        std::uint64_t hash) {
        BinlogWork& w = engine_.binlog;
        const std::vector<BinlogTableIndex::Slot>& slots = w.m_binlogTableIndex.slots;
        if (slots.empty()) return nullptr;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const BinlogTableIndex::Slot& slot = slots[i];
            if (slot.position == 0) return nullptr;
            if (slot.hash != hash || slot.position > w.m_binlogTables.size()) continue;
            StructBinTableInfo& entry = w.m_binlogTables[slot.position - 1];
            if (entry.databaseName.size() == database.size() &&
                entry.tableName.size() == table.size() &&
                SameNameBytes(entry.databaseName.data(), database.data(), database.size()) &&
                SameNameBytes(entry.tableName.data(), table.data(), table.size())) {
                w.m_lastFoundTable = slot.position - 1;  // as FindBinlogTable keeps it
                return &entry;
            }
            break;
        }
        return FindBinlogTable(engine_, database, table, hash);
    }

    // The columns the logged statements built for the table; none when they
    // built none.
    static std::shared_ptr<const std::vector<DefinitionColumn>> LoggedColumns(
        const StructBinTableInfo& t) {
        return t.loggedDefinition ? t.loggedColumns : nullptr;
    }

    // ALTER TABLE and RENAME TABLE of a table the scan knows: listed with its
    // transactions, and followed for a definition the logged statements built.
    void DefinitionChange(std::string_view statement, const std::string& defaultDatabase,
                          std::uint32_t timestamp, std::uint64_t position, std::uint32_t size,
                          std::size_t statementHash) {
        std::vector<std::pair<sql::QualifiedName, sql::QualifiedName>> renames;
        std::string error;
        const sql::AlterTableStatement* parsed = ParsedAlter(statement, statementHash, error);
        const bool isAlter = parsed != nullptr;
        if (!isAlter) {
            if (!sql::ParseRenameTable(statement, renames)) {
                // An ALTER of something else (a database, a view ...) or one
                // this reader cannot follow.
                sql::AlterTableStatement named;
                std::string ignored;
                if (!error.empty() && StatementNamesTable(statement, named))
                    Unfollowed(named.table, defaultDatabase, error, position);
                return;
            }
        }
        auto resolve = [&](const sql::QualifiedName& n, std::string& database) {
            database = n.database.empty() ? defaultDatabase : n.database;
            return n.table;
        };
        if (isAlter) {
            const sql::AlterTableStatement& alter = *parsed;
            std::string database;
            const std::string table = resolve(alter.table, database);
            if (IsSystemDatabase(database)) return;
            StructBinTableInfo* known = FindBinlogTable(engine_, database, table);
            if (known == nullptr) return;
            std::size_t index =
                static_cast<std::size_t>(known - engine_.binlog.m_binlogTables.data());
            // An ALTER of keys or options alone leaves the columns as they
            // are; one that changes them makes a new list (the old one may be
            // shared with other tables).
            if (known->loggedDefinition && known->loggedColumns && !alter.items.empty()) {
                std::vector<DefinitionColumn> columns = *known->loggedColumns;
                if (ApplyAlterTable(alter, columns, error)) {
                    known->loggedColumns =
                        std::make_shared<const std::vector<DefinitionColumn>>(std::move(columns));
                } else {
                    Unfollowed(alter.table, defaultDatabase, error, position);
                    known->loggedDefinition = false;
                    known->loggedColumns.reset();
                }
            }
            RecordDefinitionChange(engine_, index, LoggedColumns(*known), timestamp, position,
                                   size);
            if (alter.renamed) {
                renames.emplace_back(alter.table, alter.newTable);
            }
        }
        for (const auto& [from, to] : renames) {
            std::string fromDatabase, toDatabase;
            const std::string fromTable = resolve(from, fromDatabase);
            const std::string toTable = resolve(to, toDatabase);
            if (IsSystemDatabase(fromDatabase) || IsSystemDatabase(toDatabase)) continue;
            StructBinTableInfo* known = FindBinlogTable(engine_, fromDatabase, fromTable);
            if (known == nullptr) continue;
            const bool logged = known->loggedDefinition;
            std::shared_ptr<const std::vector<DefinitionColumn>> columns =
                std::move(known->loggedColumns);
            known->loggedDefinition = false;
            known->loggedColumns.reset();
            if (!isAlter) {
                RecordDefinitionChange(
                    engine_, static_cast<std::size_t>(known - engine_.binlog.m_binlogTables.data()),
                    nullptr, timestamp, position, size);
            }
            // Under its new name the table goes on with the definition it had.
            const std::size_t index = FindOrAddBinlogTable(engine_, toDatabase, toTable);
            StructBinTableInfo& renamed = engine_.binlog.m_binlogTables[index];
            renamed.created = true;
            renamed.loggedDefinition = logged;
            renamed.loggedColumns = columns;
            RecordDefinitionChange(engine_, index, columns, timestamp, position, size);
        }
    }

    // The ALTER TABLE `statement` is, or null (with `error` when it names a
    // table but cannot be followed). A log repeats its ALTER texts (a dump's
    // DISABLE KEYS and ENABLE KEYS for every table, in every database it is
    // loaded into): each text that parses is parsed once, its result kept,
    // up to kMaxAlterBytes of texts, as CreateStatementColumns keeps its own.
    // `hash` is StatementHash(statement).
    const sql::AlterTableStatement* ParsedAlter(std::string_view statement, std::size_t hash,
                                                std::string& error) {
        if (const auto found = alters_.find(HashedText{statement, hash}); found != alters_.end())
            return &found->second;
        sql::AlterTableStatement alter;
        if (!sql::ParseAlterTable(statement, alter, error)) return nullptr;
        if (alterBytes_ + statement.size() > kMaxAlterBytes) {
            alters_.clear();
            alterBytes_ = 0;
        }
        alterBytes_ += statement.size();
        return &alters_.emplace(std::string(statement), std::move(alter)).first->second;
    }

    // The table an ALTER TABLE names, when the statement cannot be read
    // through.
    static bool StatementNamesTable(std::string_view statement, sql::AlterTableStatement& out) {
        sql::Lexer lex(statement);
        if (!lex.Next().IsWord("alter")) return false;
        for (int i = 0; i < 4; ++i) {
            const sql::Token t = lex.Next();
            if (!t.IsWord("table")) continue;
            sql::Token name = lex.Next();
            if (name.IsWord("if")) {
                lex.Next();
                name = lex.Next();
            }
            if (name.kind != sql::TokenKind::Word && name.kind != sql::TokenKind::QuotedName)
                return false;
            out.table.table = name.text;
            if (lex.Peek().IsOp(".")) {
                lex.Next();
                out.table.database = out.table.table;
                out.table.table = lex.Next().text;
            }
            return true;
        }
        return false;
    }

    // An ALTER TABLE that cannot be followed ends the definition the logged
    // statements built: the table's later rows are named by what fits.
    void Unfollowed(const sql::QualifiedName& name, const std::string& defaultDatabase,
                    const std::string& error, std::uint64_t position) {
        const std::string database = name.database.empty() ? defaultDatabase : name.database;
        StructBinTableInfo* known = FindBinlogTable(engine_, database, name.table);
        if (known == nullptr || !known->loggedDefinition) return;
        known->loggedDefinition = false;
        known->loggedColumns.reset();
        engine_.LogLine("Binary log \"" + path_.string() + "\": the ALTER TABLE of " +
                        platform::DisplayText(database) + "." + platform::DisplayText(name.table) +
                        " at offset " + std::to_string(position) + " cannot be followed (" + error +
                        "); its later rows are named by the columns that fit them.");
    }

    // A table map decoded, with the scan's table its names name. Shared by
    // every table id mapped with the same bytes (all but the id): `map.tableId`
    // is that of the first.
    struct DecodedMap {
        TableMap map;
        bool system = false;
        std::size_t index = 0;  // in the scan's list of tables, unless `system`
    };
    struct MappedTable {
        std::shared_ptr<const DecodedMap> decoded;  // null until a map decoded
        std::vector<std::uint8_t> body;             // of the map event decoded
        std::uint64_t position = 0;                 // of the table-map event
        // The event whose bytes `body` equals, the last one found so.
        std::uint64_t bodyFrom = ~std::uint64_t{0};
    };
    // The maps decoded, by their bytes after the table id. A server gives a
    // table a new id each time it opens it again, and a log written by
    // several servers, or a table dropped and created again, maps one table
    // under many ids: each such map is decoded, and its table looked up, once.
    // The kept bytes are bounded as CreateStatementColumns bounds its texts.
    static constexpr std::size_t kMaxDecodedMapBytes = 4 * 1024 * 1024;

    // The entry of a table id, or null; the last one found is kept, as rows
    // events follow their map.
    MappedTable* FindMapped(std::uint64_t tableId) {
        if (lastMapped_ != nullptr && lastMappedId_ == tableId) return lastMapped_;
        const auto found = maps_.find(tableId);
        if (found == maps_.end()) return nullptr;
        lastMappedId_ = tableId;
        lastMapped_ = &found->second;
        return lastMapped_;
    }

    // A table map whose body the reading found equal to that of the map at
    // `earlier` of the same block: when the map held for its table id was
    // taken from those very bytes, it is this one's too.
    bool SameMapAgain(std::uint64_t tableId, std::uint64_t earlier, std::uint64_t start) {
        FirstEventOfTransaction(true);
        MappedTable* held = FindMapped(tableId);
        if (held == nullptr || !held->decoded || held->bodyFrom != earlier) return false;
        held->position = start;
        held->bodyFrom = start;
        return true;
    }

    void HandleTableMap(const Event& e) {
        FirstEventOfTransaction(true);
        if (e.problem != nullptr) {
            Problem(*e.problem);
            return;
        }
        const ByteReader body = e.Body(checksumLength_);
        const std::span<const std::uint8_t> bytes = body.rest();
        // A table id is mapped again before every statement, mostly with the
        // same bytes: those decode to the map already held.
        if (bytes.size() >= mapIdWidth_) {
            MappedTable* held = FindMapped(LittleEndianAt(bytes.data(), mapIdWidth_));
            if (held != nullptr && held->decoded && held->body.size() == bytes.size() &&
                std::memcmp(held->body.data(), bytes.data(), bytes.size()) == 0) {
                held->position = e.start;
                held->bodyFrom = e.start;
                return;
            }
        }
        std::shared_ptr<const DecodedMap> decoded;
        const std::string_view afterId =
            bytes.size() >= mapIdWidth_
                ? std::string_view(reinterpret_cast<const char*>(bytes.data()) + mapIdWidth_,
                                   bytes.size() - mapIdWidth_)
                : std::string_view();
        const HashedText key{afterId, e.mapHashed ? e.mapHash : MapBodyHash(afterId)};
        if (const auto found = decodedMaps_.find(key); found != decodedMaps_.end()) {
            decoded = found->second;
        } else {
            auto made = std::make_shared<DecodedMap>();
            const BinlogStatus status =
                DecodeTableMapEvent(reader_.Description(), e.header, body, e.start, made->map);
            if (!status.ok) {
                Problem(status.message);
                return;
            }
            made->system = IsSystemDatabase(made->map.database);
            if (!made->system)
                made->index = FindOrAddBinlogTable(engine_, made->map.database, made->map.table);
            if (decodedMapBytes_ + afterId.size() > kMaxDecodedMapBytes) {
                decodedMaps_.clear();
                decodedMapBytes_ = 0;
            }
            decodedMapBytes_ += afterId.size();
            decodedMaps_.emplace(std::string(afterId), made);
            decoded = std::move(made);
        }
        // A map that decoded has its table id.
        MappedTable& mapped = maps_[LittleEndianAt(bytes.data(), mapIdWidth_)];
        mapped.decoded = std::move(decoded);
        mapped.body.assign(bytes.begin(), bytes.end());
        mapped.bodyFrom = e.start;
        mapped.position = e.start;
    }

    const std::string& TimeText(std::uint32_t timestamp) { return times_.Text(timestamp); }

    // A rows event whose note has no table id: one too short to hold it (the
    // reading notes every other one), reported as the decoder says.
    void HandleRows(const Event& e) {
        const EventHeader& h = e.header;
        // Only the table id is needed now; the rows are read when the table is opened.
        const std::size_t bodyLength = h.eventSize - kEventHeaderLength - checksumLength_;
        const ByteReader prefix(
            e.bytes.subspan(kEventHeaderLength, std::min<std::size_t>(8, bodyLength)),
            e.start + kEventHeaderLength);
        std::uint64_t tableId = 0;
        const BinlogStatus status =
            DecodeRowsTableId(reader_.Description(), h, prefix, e.start, tableId);
        if (!status.ok) {
            Problem(status.message);
            return;
        }
        RecordRows(h.type, h.timestamp, h.eventSize, e.start, tableId);
    }

    void RecordRows(std::uint8_t type, std::uint32_t timestamp, std::uint32_t size,
                    std::uint64_t start, std::uint64_t tableId) {
        const MappedTable* mapped = FindMapped(tableId);
        if (mapped == nullptr || !mapped->decoded) {
            Problem(
                EventError(type, start, "no table map for table id " + std::to_string(tableId)));
            return;
        }
        const DecodedMap& decoded = *mapped->decoded;
        if (decoded.system) return;
        // Counted per rows event, as the statements of a statement-based log are.
        BinlogWork& w = engine_.binlog;
        const RowsKind rows = RowsKindOf(type);
        std::string_view kind;
        if (rows == RowsKind::kInsert) {
            ++w.m_insertCount;
            kind = "INSERT";
        } else if (rows == RowsKind::kDelete) {
            ++w.m_deleteCount;
            kind = "DELETE";
        } else if (rows == RowsKind::kUpdate) {
            ++w.m_updateCount;
            kind = "UPDATE";
        }
        if (!AppendRowsRecord(engine_, decoded.index, timestamp, start, size, kind,
                              mapped->position))
            ResolveBinlogTableAt(engine_, decoded.index, TimeText(timestamp), start, size, "ROW",
                                 std::string(kind), &decoded.map, mapped->position);
    }

    CLogEngine& engine_;
    fs::path path_;
    BinlogFileReader reader_;  // the file's start and description
    EventBlockReader blocks_;  // the events after them
    std::size_t checksumLength_ = 0;
    std::size_t mapIdWidth_ = 6;
    std::unordered_map<std::uint64_t, MappedTable> maps_;
    MappedTable* lastMapped_ = nullptr;
    std::uint64_t lastMappedId_ = 0;
    std::string defaultDatabase_;
    std::string database_, table_, kind_;  // of the statement being read
    std::unordered_map<std::string, std::shared_ptr<const DecodedMap>, HashedTextHash,
                       HashedTextEqual>
        decodedMaps_;
    std::size_t decodedMapBytes_ = 0;
    static constexpr std::size_t kMaxAlterBytes = 4 * 1024 * 1024;
    std::unordered_map<std::string, sql::AlterTableStatement, HashedTextHash, HashedTextEqual>
        alters_;
    std::size_t alterBytes_ = 0;
    EventTimeTexts times_;
    // Events of kinds the analysis does not read, per type, added to the
    // scan's counts when the file is done.
    std::array<std::uint64_t, 256> passedOver_{};
    bool afterBegin_ = false;
    int problems_ = 0;
};

void ReportPassedOver(CLogEngine& engine) {
    std::uint64_t total = 0;
    std::string detail;
    for (const auto& [type, count] : engine.binlog.m_passedOver) {
        total += count;
        detail += (detail.empty() ? "" : ", ") + EventTypeName(type) + " " + std::to_string(count);
    }
    if (total == 0) return;
    engine.LogLine("Binary logs: " + std::to_string(total) +
                   " events of kinds not read were passed over (" + detail + ").");
}

}  // namespace

namespace {

// The logs a scan of `binaryLogPath` reads; `index` gets the index they come
// from, if any.
BinaryLogSeries ChooseBinaryLogs(CLogEngine& engine, const fs::path& binaryLogPath,
                                 fs::path& index) {
    BinaryLogSeries series;
    const auto& found = engine.m_app.foundFiles[kBinary];
    if (!found.empty()) {
        series.files = found;
        return series;
    }
    if (IsFile(binaryLogPath)) {
        if (binaryLogPath.extension() != ".index") {
            series.files = {binaryLogPath};  // one log picked by hand
            return series;
        }
        index = binaryLogPath;
    } else if (!engine.m_app.binaryIndexPath.empty()) {
        index = engine.m_app.binaryIndexPath;
    } else if (IsFolder(binaryLogPath)) {
        std::vector<fs::path> indexes;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(binaryLogPath, ec))
            if (entry.path().extension() == ".index" && IsFile(entry.path()))
                indexes.push_back(entry.path());
        std::sort(indexes.begin(), indexes.end());
        if (indexes.empty()) return FindFolderLogSeries(binaryLogPath);
        index = indexes.front();
    }
    if (index.empty()) return series;
    return FindBinaryLogSeries(index);
}

// A list of names for one line of the log pane: the first few, and how many
// more there are.
std::string NameList(const std::vector<std::string>& names) {
    constexpr std::size_t kShown = 20;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i)
        text += (i == 0 ? "\"" : ", \"") + platform::DisplayText(names[i]) + "\"";
    if (names.size() > kShown) text += platform::Format(" and %zu more", names.size() - kShown);
    return text;
}

// Says where the logs of the scan come from when it is not simply the index
// naming logs that are all here.
void ReportSeries(CLogEngine& engine, const fs::path& binaryLogPath, const fs::path& index,
                  const BinaryLogSeries& series) {
    constexpr int kMissingLines = 20;
    int lines = 0;
    for (const std::string& entry : series.missing) {
        if (++lines > kMissingLines) continue;
        engine.LogFailure("Binary log \"" + platform::DisplayText(entry) + "\", listed in \"" +
                          index.string() + "\", is not there; its transactions cannot be read.");
    }
    if (lines > kMissingLines)
        engine.LogLine(platform::Format("%d further logs the index lists are not there either.",
                                        lines - kMissingLines));
    if (!series.unlisted.empty()) {
        std::vector<std::string> names;
        for (const fs::path& p : series.unlisted) names.push_back(p.filename().string());
        engine.LogLine("Binary logs " + NameList(names) + " lie beside the index \"" +
                       index.string() + "\", which does not list them; they are not read.");
    }
    if (series.files.empty()) {
        engine.LogLine("No binary log was found at \"" + binaryLogPath.string() + "\".");
        return;
    }
    if (series.indexed) return;
    std::vector<std::string> bases;
    for (const fs::path& p : series.files) {
        const std::string base = BaseName(p);
        if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
    }
    const std::string what = platform::Format("%zu binary logs of ", series.files.size()) +
                             NameList(bases) + " are read in number order";
    if (index.empty()) {
        // A log picked by hand, or the data-folder search's list, is read as it is.
        if (!IsFolder(binaryLogPath)) return;
        engine.LogLine("No binary-log index in \"" + binaryLogPath.string() + "\": the " + what +
                       ".");
    } else if (series.indexUnusable) {
        engine.LogLine("The binary-log index \"" + index.string() +
                       "\" names no log that is there: the " + what + ".");
    }
}

}  // namespace

std::vector<fs::path> BinaryLogFileList(CLogEngine& engine, const fs::path& binaryLogPath) {
    fs::path index;
    return ChooseBinaryLogs(engine, binaryLogPath, index).files;
}

void ScanBinaryLogs(CLogEngine& engine, const fs::path& binaryLogPath) {
    AppState& app = engine.m_app;
    BinlogWork& w = engine.binlog;
    w.m_lastResolvedDatabase.clear();
    w.m_lastResolvedTable.clear();
    w.m_insertCount = w.m_deleteCount = w.m_updateCount = 0;
    w.m_passedOver.clear();
    w.m_tablesFromLoggedCreate = 0;
    w.m_createColumns->Clear();
    w.m_namesIgnoreCase = FolderStoresLowerCaseNames(app.dataFolder);
    // The logs may have grown or changed since rows were last decoded.
    w.m_tableMaps.reset();
    app.binaryTablesFlag = 0;
    app.counters.binaryCreates = 0;
    app.rowFormatFlag = 0;

    fs::path index;
    const BinaryLogSeries series = ChooseBinaryLogs(engine, binaryLogPath, index);
    const std::vector<fs::path>& files = series.files;
    ReportSeries(engine, binaryLogPath, index, series);
    engine.SendToFrame(UWM_PROGRESS, kProgressCreate, static_cast<std::intptr_t>(files.size()));
    if (!files.empty()) {
        w.m_logBaseName = BaseName(files.front());
        if (engine.m_binaryLogName.empty())
            engine.m_binaryLogName =
                (files.front().parent_path() / w.m_logBaseName).string() + ".00000(BINARY LOGS)";
    }

    // Working files go into the analysis's own folder, never beside the logs.
    bool ready = true;
    if (engine.m_workFolder.empty()) {
        std::string error;
        if (!platform::MakeAnalysisWorkFolder(engine.m_workFolder, error)) {
            engine.LogFailure("Cannot make a work folder for the binary-log scan: " + error);
            ready = false;
        }
    }
    const fs::path tmp = engine.m_workFolder / "tmp";
    for (const fs::path& file : files) {
        if (ready && platform::IsInsideFolder(tmp, file.parent_path())) {
            engine.LogFailure(
                "The work folder \"" + engine.m_workFolder.string() +
                "\" lies inside the folder of the binary logs; nothing is written there.");
            ready = false;
            break;
        }
    }
    if (ready) {
        std::error_code ec;
        fs::remove_all(tmp, ec);
        fs::create_directories(tmp, ec);
        if (ec) {
            engine.LogFailure("Cannot make the folder \"" + tmp.string() + "\": " + ec.message());
            ready = false;
        }
    }
    w.m_tmpFolder = tmp;
    w.m_binlogTables.clear();
    // Room for the tables of a large log, made once: grown table by table,
    // the list would be moved, and its fresh pages faulted in, over and over
    // while the scan meets the tables. The pages of room not used cost nothing.
    w.m_binlogTables.reserve(kTablesReserved);
    w.m_binlogTableIndex.clear();
    engine.m_binaryTotalSize = 0;

    for (std::size_t i = 0; ready && i < files.size() && !engine.StopRequested(); ++i) {
        FileScan(engine, files[i]).Run();
        engine.SendToFrame(UWM_PROGRESS, kProgressStep, 0);
        app.scanEndTimes[kBinary] = std::time(nullptr);
    }

    FlushDefinitionFiles(engine);
    app.binaryTables.clear();
    engine.m_currentBinlogTable = nullptr;
    engine.schema.m_binlogColumns.clear();
    w.m_binlogTables.clear();
    w.m_binlogTableIndex.clear();
    engine.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
    app.counters.binaryInserts = static_cast<std::int32_t>(w.m_insertCount);
    app.counters.binaryDeletes = static_cast<std::int32_t>(w.m_deleteCount);
    app.counters.binaryUpdates = static_cast<std::int32_t>(w.m_updateCount);
    ReportPassedOver(engine);
    if (w.m_tablesFromLoggedCreate != 0)
        engine.LogLine(platform::Format(
            "Binary logs: %u tables have no definition in the data folder; their columns are "
            "taken from their CREATE TABLE in the logs.",
            w.m_tablesFromLoggedCreate));
}
