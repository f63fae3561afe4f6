/*
 * Turns recovered rows into INSERT statements on the open connection. Rows arrive either as flat
 * value lists left by the interpreter or as output transactions from the log walkers; both go
 * through RowWriter, which prepares one statement per table and binds each row to it. Inserted and
 * deleted rows are written once, while an update gives two sets of rows, the new values first and
 * the old ones after. Counts and the first error collect in engine.server, and a refused row does
 * not stop the rest; Stop or a lost connection does.
 */
#include "server/row_insert.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "output/output_rows.h"
#include "platform/text.h"
#include "server/create_table.h"
#include "server/live_connection.h"
#include "statements/interpreter_work.h"

namespace {

bool Ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Expects the bare type name in any letter case: "VARCHAR" matches, "varchar(20)" does not. Binary
// types are included here, enum and set are not.
bool IsStringType(std::string_view type) {
    for (const char* t : {"varchar", "char", "varbinary", "text", "tinytext", "mediumtext", "longtext", "blob",
                          "binary", "tinyblob", "mediumblob", "longblob"})
        if (Ieq(type, t)) return true;
    return false;
}

// Counts enum and set as character types, so BindListValue has to take them out again.
bool IsCharacterType(std::string_view type) {
    for (const char* t :
         {"varchar", "char", "text", "tinytext", "mediumtext", "longtext", "enum", "set"})
        if (Ieq(type, t)) return true;
    return false;
}

// Text goes to the server as UTF-8 (the connection's character set): bytes
// that are not valid UTF-8 are read as Windows-1252, as the program shows them.
std::string AsUtf8(const std::string& text) {
    return platform::IsValidUtf8(text) ? text : platform::Windows1252ToUtf8(text);
}

// The refused rows of a table listed one by one in the log pane, up to this
// many; the table's line after its rows gives the whole count.
constexpr std::int64_t kRefusedRowsListed = 20;

// The server's own words, without the driver's bracketed names in front.
std::string ServerReason(const platform::OdbcError& error) {
    // Removes leading bracketed parts one at a time: "[A][B]Duplicate entry" becomes "Duplicate
    // entry". A bracket that is never closed ends the loop and stays in the text; if nothing is
    // left, the error's general message is used.
    std::string text = error.description;
    while (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos) break;
        text.erase(0, close + 1);
    }
    return text.empty() ? error.message : text;
}

void NoteRefusedRow(CLogEngine& engine, const std::string& table,
                    const platform::OdbcError& error) {
    ServerWork& w = engine.server;
    // Raised before the comparison below, so the 20th refused row is still listed and the 21st is
    // only counted.
    ++w.m_rowsFailed;
    const std::string reason = ServerReason(error) + " (native error " +
                               std::to_string(error.code) + ", SQLSTATE " +
                               (error.sqlState.empty() ? "none" : error.sqlState) + ")";
    if (w.m_firstRowError.empty()) w.m_firstRowError = reason;
    if (w.m_rowsFailed <= kRefusedRowsListed)
        engine.LogFailure("Table " + QuoteName(w.m_recoveredDatabase) + "." + QuoteName(table) +
                          ": the server refused a row: " + reason);
}

// One INSERT of a table's columns, run once per row with that row's values
// bound; the record count follows, sent a few dozen times a second at most.
class RowWriter {
  public:
    RowWriter(CLogEngine& engine, const std::string& table, const std::vector<std::string>& columns)
        : engine_(engine), table_(table), command_(*engine.server.m_connection) {
        // Names are quoted into the text and values appear only as placeholders, so row data never
        // becomes part of the SQL. Two columns give two names in the list and "( ? , ? )" after
        // "values". The column order fixed here is the order in which each row must bind its
        // values.
        std::string text = "insert into " + QuoteName(engine.server.m_recoveredDatabase) + "." + QuoteName(table) + "( ";
        for (std::size_t c = 0; c < columns.size(); ++c) text += (c ? " , " : "") + QuoteName(columns[c]);
        text += " )  values  ( ";
        for (std::size_t c = 0; c < columns.size(); ++c) text += c ? " , ?" : "?";
        text += " ) ";
        command_.SetText(std::move(text));
    }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;
    ~RowWriter() {
        // Sends the last count when the time limit in Write held it back; otherwise the frame
        // would stay a few rows behind.
        if (countPending_) engine_.SendToFrame(UWM_RECORD_COUNT, 0, 0);
    }

    // False once Stop or a lost connection ended the work.
    bool Write(const std::function<void(platform::OdbcCommand&)>& bind) {
        ServerWork& w = engine_.server;
        // The result tells whether to go on, not whether the row was saved: a refused row also
        // returns true.
        if (engine_.StopRequested() || w.m_connectionLost) return false;
        command_.ClearParameters();
        bind(command_);
        platform::OdbcError error;
        if (ExecuteServerCommand(engine_, command_, &error)) {
            ++written_;
            ++w.m_recordsSaved;
            ++engine_.m_app.recordCount;
            const auto now = std::chrono::steady_clock::now();
            // If a count was sent at 0 ms, rows saved at 10 and 30 ms only mark it as pending, and
            // one at 45 ms sends it again.
            countPending_ = now - lastCountSent_ < std::chrono::milliseconds(40);
            if (!countPending_) {
                engine_.SendToFrame(UWM_RECORD_COUNT, 0, 0);
                lastCountSent_ = now;
            }
        } else if (!engine_.StopRequested()) {
            NoteRefusedRow(engine_, table_, error);
        }
        command_.ClearParameters();
        return true;
    }

    std::size_t written() const { return written_; }

  private:
    CLogEngine& engine_;
    std::string table_;
    platform::OdbcCommand command_;
    std::size_t written_ = 0;
    bool countPending_ = false;
    std::chrono::steady_clock::time_point lastCountSent_{};
};

// The order of the tests matters. Character text is converted to UTF-8 and binary strings go as
// they are, and both keep an empty value as an empty string. Only then does an empty value of
// another type become null, with enum and set excepted because an empty string can be a value of
// theirs. An unknown type is bound as text.
void BindListValue(platform::OdbcCommand& command, const std::string& value, bool isNull, const std::string& type) {
    if (isNull) {
        command.AddNull();
    } else if (IsCharacterType(type) && !Ieq(type, "enum") && !Ieq(type, "set")) {
        command.AddBinary(AsUtf8(value));
    } else if (IsStringType(type)) {
        command.AddBinary(value);
    } else if (value.empty() && !Ieq(type, "enum") && !Ieq(type, "set")) {
        command.AddNull();  // a number or a time written as nothing
    } else {
        command.AddText(value);
    }
}

// Here the cell already carries its kind, so no type name is consulted; only text is converted, as
// binary bytes must arrive unchanged.
void BindCell(platform::OdbcCommand& command, const output::OutputCell& cell) {
    switch (cell.kind) {
        case output::CellKind::kNull: command.AddNull(); break;
        case output::CellKind::kText:
            command.AddBinary(AsUtf8(cell.text));
            break;
        case output::CellKind::kBinary: command.AddBinary(cell.text); break;
        case output::CellKind::kNumber:
        case output::CellKind::kTemporal: command.AddText(output::CellParameterBytes(cell)); break;
    }
}

}  // namespace

std::size_t ExecuteRecoveredStatement(CLogEngine& engine, std::string_view verb, std::size_t columnCount) {
    AppState& app = engine.m_app;
    ServerWork& w = engine.server;
    const InterpreterLists* lists = nullptr;
    // The binary-log lists win when both conditions hold. With neither set there is nothing to
    // read and the result is 0.
    if (!app.binaryTables.empty() && app.kindFlags[kBinary] != 0) {
        lists = &engine.interpreter.m_binlog;
    } else if (!app.generalTables.empty() && app.kindFlags[kGeneral] != 0) {
        lists = &engine.interpreter.m_general;
    }
    const bool insertOrDelete = Ieq(verb, "insert") || Ieq(verb, "delete");
    if (!lists || (!insertOrDelete && !Ieq(verb, "update")) || !w.m_connection) return 0;
    if (lists->affectedValues.empty() && lists->newValues.empty()) return 0;
    // More names than columnCount are accepted and the surplus is ignored; fewer would leave
    // values without a column, so nothing is written.
    if (columnCount == 0 || w.m_columnNames.size() < columnCount) {
        engine.LogFailure("Table " + engine.m_currentTableName +
                          ": rows were given without their columns; they are not saved.");
        return 0;
    }
    const std::vector<std::string> columns(w.m_columnNames.begin(), w.m_columnNames.begin() + columnCount);
    RowWriter writer(engine, engine.m_currentTableName, columns);
    auto writeAll = [&](const std::vector<std::string>& values, const std::vector<std::uint8_t>& nulls) {
        // The list holds row after row without separators. With 3 columns and 7 values, rows start
        // at 0 and 3; the seventh value does not fill a row and is not written.
        for (std::size_t first = 0; first + columnCount <= values.size(); first += columnCount) {
            // The lists of nulls and types may be shorter than the values: a missing null mark
            // means "not null", a missing type counts as unknown.
            const bool more = writer.Write([&](platform::OdbcCommand& command) {
                for (std::size_t c = 0; c < columnCount; ++c)
                    BindListValue(command, values[first + c], first + c < nulls.size() && nulls[first + c] != 0,
                                  c < w.m_columnTypes.size() ? w.m_columnTypes[c] : std::string());
            });
            if (!more) return false;
        }
        return true;
    };
    // Only an update has new values to write. When that part was ended early, the old values are
    // not tried.
    if (!insertOrDelete && !writeAll(lists->newValues, lists->newNulls)) return writer.written();
    writeAll(lists->affectedValues, lists->affectedNulls);
    return writer.written();
}

std::size_t WriteRecoveredTransaction(CLogEngine& engine, const output::OutputTable& table,
                                      const output::OutputTransaction& t) {
    if (!engine.server.m_connection || table.columnNames.empty()) return 0;
    const bool update = Ieq(t.verb, "update");
    if (!update && !Ieq(t.verb, "insert") && !Ieq(t.verb, "delete")) return 0;
    if (t.positionNamed) {
        // Values named by their position only would land in whatever column
        // has that place now: the row is counted and left out.
        ++engine.server.m_rowsFailed;
        if (engine.server.m_firstRowError.empty())
            engine.server.m_firstRowError = "a row has values that no definition of the table names";
        return 0;
    }
    RowWriter writer(engine, table.tableName, table.columnNames);
    auto writeAll = [&](const std::vector<output::OutputRow>& rows) {
        for (const output::OutputRow& row : rows) {
            // Binding such a row would shift values against the placeholders, so it is counted as
            // refused without being sent, and the next row is tried.
            if (row.cells.size() != table.columnNames.size()) {
                platform::OdbcError error;
                error.description = "the row does not have one value per column (" +
                                    std::to_string(row.cells.size()) + " values, " +
                                    std::to_string(table.columnNames.size()) + " columns)";
                NoteRefusedRow(engine, table.tableName, error);
                continue;
            }
            if (!writer.Write([&](platform::OdbcCommand& command) {
                    for (const output::OutputCell& cell : row.cells) BindCell(command, cell);
                }))
                return false;
        }
        return true;
    };
    // An update adds the rows as it left them, then as it found them.
    if (writeAll(t.rows) && update) writeAll(t.before);
    return writer.written();
}

void SaveTableRowsToServer(CLogEngine& engine, int kind, std::size_t index) {
    const output::TransactionFilter filter = output::FilterFromSettings(engine.m_app.saveSettings);
    // Returns false once Stop or a lost connection makes further rows pointless. A refused row
    // does not count as such, so the count returned by the writer is dropped.
    const auto sink = [&engine](const output::OutputTable& table, const output::OutputTransaction& t) {
        (void)WriteRecoveredTransaction(engine, table, t);
        return !engine.StopRequested() && !engine.server.m_connectionLost;
    };
    // A kind that is neither binary nor general log is taken as redo, and the index must belong to
    // the table list of that same kind.
    if (kind == kBinary) {
        (void)output::WalkBinlogTable(engine, index, output::WalkDepth::kRows, filter, sink);
    } else if (kind == kGeneral) {
        (void)output::WalkGeneralTable(engine, index, output::WalkDepth::kRows, filter, sink);
    } else {
        (void)output::WalkDecodedRedoRows(engine, index, filter, sink);
    }
}
