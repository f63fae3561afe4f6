/*
 * Runs up to three passes over the checked tables: redo, binary log, general log. A pass takes one
 * source database at a time, makes its recovered database, creates the checked tables in it and
 * then saves the rows of those that were created. SaveTable hands the rows to the callback in
 * engine.server, which finds its target through the current names and counters set just before the
 * call. CreateRecoveredDatabase leaves its "use" statement in the engine, where it must name the
 * right database before a connection is reopened. Stop or a lost connection ends the loops between
 * steps.
 */
#include "server/recovered_tables.h"

#include <map>
#include <vector>

#include "binlog/definition_file.h"
#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "resources/strings.h"
#include "server/create_table.h"
#include "server/live_connection.h"
#include "server/recovered_names.h"

namespace {

// Bounds the search for a free name: the plain name and the numbers 1 to 9999 are tried, then the
// search gives up.
constexpr int kMaxNumberedNames = 10000;

bool Ieq(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Asked before each new piece of work in the loops below; what was already created or saved by
// then stays on the server.
bool Ended(CLogEngine& engine) { return engine.StopRequested() || engine.server.m_connectionLost; }

// Whether the server already has a schema of that name.
std::optional<bool> SchemaExists(CLogEngine& engine, const std::string& name, platform::OdbcError& error) {
    // The name is bound as a parameter, so quotes or other special characters in it need no
    // escaping. No value means the question could not be answered, which callers must keep apart
    // from false, the answer that the name is free.
    platform::OdbcCommand query(*engine.server.m_connection);
    query.SetText("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?");
    query.AddBinary(name);
    std::vector<platform::OdbcRow> rows;
    if (!query.Execute(&rows)) {
        error = engine.server.m_connection->LastError();
        if (platform::ClassifyOdbcError(error) != platform::OdbcErrorClass::LostConnection) return std::nullopt;
        // Asked again on a new connection.
        CloseServerConnection(engine);
        // One retry only. If it fails too, the error passed back is still the one that reported
        // the lost connection.
        if (!ReconnectServer(engine) || !query.Execute(&rows)) return std::nullopt;
    }
    return !rows.empty();
}

// The CREATE TABLE attempts: MyISAM, InnoDB, MyISAM once more; after three
// failures the connection is opened afresh and the failure is logged.
bool CreateTable(CLogEngine& engine, const CreateTableText& text, const std::string& label) {
    // A definition the builder could not turn into a statement is refused before anything is sent,
    // so it costs no attempts and no reconnect.
    if (!text.error.empty()) {
        engine.LogFailure("Table " + label + " cannot be created: " + text.error);
        return false;
    }
    if (text.noColumns) {
        engine.LogFailure("Table " + label + " cannot be created: its definition has no columns.");
        return false;
    }
    const std::string charset = std::string(" default charset=") + kRecoveredCharacterSet;
    // The builder leaves the column list open, so each attempt adds the closing parenthesis
    // itself. The third also drops engineLead and puts the engine clause straight after the
    // parenthesis, so its text is not simply a repeat of the first.
    const std::string attempts[] = {text.statement + ")" + text.engineLead + "myisam" + charset,
                                    text.statement + ")" + text.engineLead + "innodb" + charset,
                                    text.statement + ")" + "engine=myisam" + charset};
    platform::OdbcError error;
    for (const std::string& sql : attempts) {
        if (Ended(engine)) return false;
        if (ExecuteServerText(engine, sql, &error)) return true;
    }
    // After Stop or a lost connection the table is not reported as refused. Otherwise the reason
    // sits in a local variable, so reopening the connection before the log line cannot replace it.
    if (!Ended(engine)) {
        CloseServerConnection(engine);
        (void)ReconnectServer(engine);
        engine.LogFailure("Table " + label + " could not be created: " + error.description);
    }
    return false;
}

// The match is exact, upper and lower case included, and gives the position in the list of that
// kind, or -1. Kinds count from 0 here and in TableToSave, while app.currentKind counts the same
// passes from 1.
int SelectionIndex(const AppState& app, int kind, const std::string& table, const std::string& database) {
    const auto& list = app.selections[static_cast<std::size_t>(kind)];
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].tableName == table && list[i].databaseName == database) return static_cast<int>(i);
    return -1;
}

// A failed statement is logged and the next one still runs, because by now the table and its rows
// exist and one unadjusted column is no reason to give them up.
void RunFixups(CLogEngine& engine, const std::vector<std::string>& statements, const std::string& label) {
    platform::OdbcError error;
    for (const std::string& sql : statements) {
        if (Ended(engine)) return;
        if (!ExecuteServerText(engine, sql, &error))
            engine.LogFailure("Table " + label + ": a column could not be adjusted: " + error.description);
    }
}

// What SaveTable needs for one created table. The index is a position in the table list of its
// pass, so that list must not change before the save ends; for the binary log this means the
// definitions loaded for the current selection entry. columnCount serves only the log line.
struct TableToSave {
    int kind;
    std::size_t index;
    std::string table;
    std::string database;
    std::string recovered;
    std::size_t columnCount;
    std::vector<std::string> fixups;
};

// Saves the rows of one created table and unchecks it in the tree.
void SaveTable(CLogEngine& engine, const TableToSave& t) {
    AppState& app = engine.m_app;
    ServerWork& w = engine.server;
    app.currentDatabaseName = t.database;
    const std::string label = QuoteName(t.recovered) + "." + QuoteName(t.table);
    engine.LogLine(resources::LoadString(resources::IDS_SAVING_TABLE) + t.table);
    engine.LogLine("Total columns present: " + std::to_string(t.columnCount));
    // Every table gets a fresh connection, on which its database is selected.
    CloseServerConnection(engine);
    // Without a connection the table keeps its check mark and its rows are not written, so it can
    // be chosen again.
    if (!ReconnectServer(engine)) return;
    // The counters belong to one table: the row writer adds to them and the summary lines below
    // read them, so they must be cleared before the rows are written. The first error has to be
    // emptied as well, since a later one is stored only while it is empty.
    w.m_recordsSaved = 0;
    w.m_rowsRetried = 0;
    w.m_rowsFailed = 0;
    w.m_firstRowError.clear();
    app.recordCount = 0;
    engine.SendToFrame(UWM_RECORD_COUNT, 0, 0);
    engine.m_currentDatabaseName = t.database;
    engine.m_currentTableName = t.table;
    // The row code builds its INSERT from this database name, and in part from m_currentTableName,
    // so both must be set before the callback runs.
    w.m_recoveredDatabase = t.recovered;
    if (w.m_saveTableRows) {
        w.m_saveTableRows(engine, t.kind, t.index);
    } else {
        engine.LogFailure("Table " + label + ": its rows cannot be saved by this build.");
    }
    // Runs after the rows, so the inserts meet the columns exactly as CREATE TABLE made them.
    RunFixups(engine, t.fixups, label);
    // Each refused row was written to the log pane with the server's reason
    // (the first ones of a long run); the table's count follows.
    if (w.m_rowsFailed > 0)
        engine.LogLine("Table " + label + ": " + std::to_string(w.m_rowsFailed) +
                       " row(s) could not be saved; the first failure: " + w.m_firstRowError);
    if (w.m_rowsRetried > 0)
        engine.LogLine("Table " + label + ": " + std::to_string(w.m_rowsRetried) +
                       " statement(s) were run again after the connection was lost; a row the server had "
                       "already written may appear twice.");
    engine.LogLine(resources::LoadString(resources::IDS_SERVER_RECORDS_SAVED) + std::string("  ") +
                   std::to_string(w.m_recordsSaved));
    engine.LogLine(resources::LoadString(resources::IDS_SEPARATOR_LINE));
    // The position is looked up only now, from the names, since the index in the table list and
    // the index in the selection list are different things. A table is unchecked even when some of
    // its rows were refused, but not after Stop.
    const int selection = SelectionIndex(app, t.kind, t.table, t.database);
    if (selection >= 0 && !engine.StopRequested()) engine.SendToFrame(UWM_UNCHECK_LOG_FILE, 0, selection);
}

void LogDatabaseHeading(CLogEngine& engine, const std::string& database) {
    engine.LogLine(resources::LoadString(resources::IDS_DATABASE_LABEL) + std::string("  ") + database);
    engine.LogLine(resources::LoadString(resources::IDS_SEPARATOR_LINE));
}

// The outer loop looks for the first checked table not yet handled; its database then decides
// which tables the two inner loops take. With a.t1, b.t1, a.t2 all checked, the first round
// handles both tables of a, the second b.t1, and the third finds a.t2 already handled.
void RedoPass(CLogEngine& engine) {
    AppState& app = engine.m_app;
    auto& tables = app.redoTables;
    app.currentKind = 1;
    const auto total = static_cast<std::intptr_t>(tables.size());
    engine.SendToFrame(UWM_PROGRESS, kProgressCreate, total);
    // The marks live in the tables themselves and outlast a pass, so a second save would skip the
    // tables of the first without this reset.
    for (auto& t : tables) {
        t->creationHandled = 0;
        t->createdOnServer = 0;
    }
    for (std::size_t i = 0; i < tables.size() && !Ended(engine); ++i) {
        TableInfo& first = *tables[i];
        // Tables of the "sys" schema are passed over in any letter case, with no log line.
        if (first.selected == 0 || first.creationHandled == 1 || Ieq(first.databaseName, "sys")) continue;
        const std::string source = first.databaseName;
        LogDatabaseHeading(engine, source);
        const std::optional<std::string> recovered = CreateRecoveredDatabase(engine, "Redo_recovered_", source);
        // All checked tables of this source are marked handled, or the outer loop would try to
        // create the same database again for each of them.
        if (!recovered) {
            for (auto& t : tables)
                if (t->databaseName == source && t->selected != 0) {
                    t->creationHandled = 1;
                    engine.LogFailure("Table " + source + "." + t->tableName + " is not saved: its recovered "
                                      "database could not be made.");
                }
            continue;
        }
        engine.SendToFrame(UWM_PROGRESS, kProgressCreate, total);
        for (auto& t : tables) {
            if (t->databaseName != source || t->selected == 0) continue;
            engine.SendToFrame(UWM_PROGRESS, kProgressStep, 0);
            if (Ended(engine)) break;
            t->creationHandled = 1;
            t->createdOnServer = CreateTable(engine, BuildRedoCreateTable(*t, *recovered, app.serverMajorVersion),
                                             QuoteName(*recovered) + "." + QuoteName(t->tableName))
                                     ? 1
                                     : 0;
        }
        // Goes by createdOnServer rather than by the check mark, so a table whose creation failed,
        // or was never reached because of Stop, gets no rows.
        for (std::size_t k = 0; k < tables.size() && !Ended(engine); ++k) {
            TableInfo& t = *tables[k];
            if (t.databaseName != source || t.createdOnServer != 1) continue;
            engine.SendToFrame(UWM_PROGRESS, kProgressStep, 0);
            SaveTable(engine, {0, k, t.tableName, source, *recovered, t.columnCount,
                               RedoColumnFixups(t, *recovered, app.serverMajorVersion)});
        }
        engine.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
    }
    app.kindFlags[kRedo] = 0;
}

// Unlike the other passes this one goes by selection entry, because the definitions are loaded for
// one entry at a time into app.binaryTables. Each entry therefore runs its own load, create and
// save before the next begins.
void BinaryPass(CLogEngine& engine) {
    AppState& app = engine.m_app;
    app.currentKind = 2;
    const auto& selection = app.selections[kBinary];
    engine.SendToFrame(UWM_PROGRESS, kProgressCreate, static_cast<std::intptr_t>(selection.size()));
    // One recovered database per source database for the whole pass.
    std::map<std::string, std::optional<std::string>> recoveredOf;
    for (std::size_t s = 0; s < selection.size() && !Ended(engine); ++s) {
        // A copy, so the names stay valid even if the selection list changes while the table is
        // being saved.
        const StructTableSel entry = selection[s];
        app.binaryTables.clear();
        if (!LoadBinlogTableColumns(engine, entry.databaseName, entry.tableName) || app.binaryTables.empty()) {
            engine.LogFailure("Table " + entry.databaseName + "." + entry.tableName +
                              " is not saved: its definition was not found in the binary logs.");
            continue;
        }
        // Taken from the loaded definition and not from the entry, because the loops below compare
        // it with the names in those definitions.
        const std::string source = app.binaryTables.front()->databaseName;
        if (!recoveredOf.count(source)) recoveredOf[source] = CreateRecoveredDatabase(engine, "Binary_recovered_", source);
        const std::optional<std::string>& recovered = recoveredOf[source];
        if (!recovered) {
            engine.LogFailure("Table " + source + "." + entry.tableName +
                              " is not saved: its recovered database could not be made.");
            continue;
        }
        // Needed when the database comes from the map. With entries in a, b and a again, the third
        // creates nothing, and the statement would still name the database made for b.
        engine.m_useStatement = "use " + QuoteName(*recovered);
        engine.SendToFrame(UWM_PROGRESS, kProgressCreate, static_cast<std::intptr_t>(selection.size()));
        // Marks by position, valid only until binaryTables is cleared at the end of this round.
        std::vector<int> created(app.binaryTables.size(), 0);
        for (std::size_t k = 0; k < app.binaryTables.size(); ++k) {
            const BinLogInfo& t = *app.binaryTables[k];
            if (t.databaseName != source) continue;
            engine.SendToFrame(UWM_PROGRESS, kProgressStep, 0);
            if (Ended(engine)) break;
            created[k] = CreateTable(engine, BuildBinlogCreateTable(t, *recovered),
                                     QuoteName(*recovered) + "." + QuoteName(t.tableName))
                             ? 1
                             : 0;
        }
        for (std::size_t k = 0; k < app.binaryTables.size() && !Ended(engine); ++k) {
            const BinLogInfo& t = *app.binaryTables[k];
            if (t.databaseName != source || created[k] != 1) continue;
            SaveTable(engine, {1, k, t.tableName, source, *recovered, t.columns.size(),
                               BinlogColumnFixups(t, *recovered)});
        }
        engine.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
        app.binaryTables.clear();
    }
    // Covers the rounds left early by "continue". ExecuteRecoveredStatement takes the binary-log
    // lists while this list is filled and the flag below is set, so both are cleared before the
    // general pass starts.
    app.binaryTables.clear();
    app.kindFlags[kBinary] = 0;
}

// The same grouping by source database as RedoPass, but the check marks come from the selection
// list and the progress marks are local vectors, which start at zero on each run.
void GeneralPass(CLogEngine& engine) {
    AppState& app = engine.m_app;
    auto& tables = app.generalTables;
    app.currentKind = 3;
    const auto total = static_cast<std::intptr_t>(tables.size());
    engine.SendToFrame(UWM_PROGRESS, kProgressCreate, total);
    // Searches the selection list afresh on each call, so the answer follows the list as it is at
    // that moment.
    auto selected = [&](const GeneralLogInfo& t) {
        return SelectionIndex(app, kGeneral, t.tableName, t.databaseName) >= 0;
    };
    std::vector<int> handled(tables.size(), 0), created(tables.size(), 0);
    for (std::size_t i = 0; i < tables.size() && !Ended(engine); ++i) {
        if (!selected(*tables[i]) || handled[i] == 1) continue;
        const std::string source = tables[i]->databaseName;
        LogDatabaseHeading(engine, source);
        const std::optional<std::string> recovered = CreateRecoveredDatabase(engine, "General_recovered_", source);
        if (!recovered) {
            for (std::size_t k = 0; k < tables.size(); ++k)
                if (tables[k]->databaseName == source && selected(*tables[k])) {
                    handled[k] = 1;
                    engine.LogFailure("Table " + source + "." + tables[k]->tableName +
                                      " is not saved: its recovered database could not be made.");
                }
            continue;
        }
        engine.SendToFrame(UWM_PROGRESS, kProgressCreate, total);
        for (std::size_t k = 0; k < tables.size(); ++k) {
            const GeneralLogInfo& t = *tables[k];
            if (t.databaseName != source || !selected(t)) continue;
            engine.SendToFrame(UWM_PROGRESS, kProgressStep, 0);
            if (Ended(engine)) break;
            handled[k] = 1;
            created[k] = CreateTable(engine,
                                     BuildGeneralCreateTable(t, *recovered, engine.m_tableDefinitions,
                                                             app.serverMajorVersion),
                                     QuoteName(*recovered) + "." + QuoteName(t.tableName))
                             ? 1
                             : 0;
        }
        // Uses the marks set above instead of asking the selection again, since saving a table
        // asks the frame to uncheck it.
        for (std::size_t k = 0; k < tables.size() && !Ended(engine); ++k) {
            const GeneralLogInfo& t = *tables[k];
            if (t.databaseName != source || created[k] != 1) continue;
            SaveTable(engine, {2, k, t.tableName, source, *recovered, t.columnNames.size(),
                               GeneralColumnFixups(t, *recovered)});
        }
        engine.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
    }
    app.kindFlags[kGeneral] = 0;
}

}  // namespace

std::optional<std::string> CreateRecoveredDatabase(CLogEngine& engine, const std::string& prefix,
                                                   const std::string& source) {
    platform::OdbcError error;
    bool shortened = false;
    // The plain name is tried in the first round and number n in round n + 1. If
    // "Redo_recovered_shop" is taken, the first round ends by making "Redo_recovered_1_shop",
    // which the second round checks.
    std::string name = RecoveredDatabaseName(prefix, 0, source, shortened);
    bool created = false;
    for (int n = 1; n <= kMaxNumberedNames && !Ended(engine); ++n) {
        const std::optional<bool> exists = SchemaExists(engine, name, error);
        // A question that could not be answered ends the search: another number would not help,
        // and treating it as "free" would only bring a second error.
        if (!exists) break;
        if (!*exists) {
            if (ExecuteServerText(engine,
                                  "create database " + QuoteName(name) + " character set " +
                                      kRecoveredCharacterSet,
                                  &error)) {
                created = true;
                break;
            }
            // Made meanwhile by someone else: the next number.
            if (platform::ClassifyOdbcError(error) != platform::OdbcErrorClass::DatabaseExists) break;
        }
        name = RecoveredDatabaseName(prefix, n, source, shortened);
    }
    if (!created) {
        // After Stop or a lost connection the caller gets no name and no line is logged here.
        if (!Ended(engine))
            engine.LogFailure("The recovered database " + QuoteName(name) + " could not be created: " +
                              error.description);
        return std::nullopt;
    }
    if (shortened)
        engine.LogLine("The recovered database of " + source + " is " + QuoteName(name) + ": " +
                       prefix + source + " is longer than the " +
                       std::to_string(kDatabaseNameChars) +
                       " characters a database name may have.");
    // Stored before it is run, so it is in place for later connections even if selecting fails
    // now. That failure is only logged and the name is still returned, because the database
    // exists.
    engine.m_useStatement = "use " + QuoteName(name);
    if (!ExecuteServerText(engine, engine.m_useStatement, &error))
        engine.LogFailure("The recovered database " + QuoteName(name) + " could not be selected: " +
                          error.description);
    return name;
}

void CreateRecoveredTables(CLogEngine& engine) {
    AppState& app = engine.m_app;
    app.currentKind = 0;
    if (!app.redoTables.empty()) RedoPass(engine);
    // The binary pass fills its own table list entry by entry, so the flags, not the list, tell
    // whether there is work.
    if (app.binaryTablesFlag != 0 && app.kindFlags[kBinary] != 0) BinaryPass(engine);
    if (!app.generalTables.empty()) GeneralPass(engine);
    // Reached after Stop as well, so no connection is left open whichever way the passes ended.
    CloseServerConnection(engine);
}
