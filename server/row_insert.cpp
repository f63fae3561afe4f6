#include "server/row_insert.h"

#include <chrono>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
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

bool IsStringType(std::string_view type) {
    for (const char* t : {"varchar", "char", "varbinary", "text", "tinytext", "mediumtext", "longtext", "blob",
                          "binary", "tinyblob", "mediumblob", "longblob"})
        if (Ieq(type, t)) return true;
    return false;
}

struct Rows {
    const std::vector<std::string>* values;
    const std::vector<std::uint8_t>* nulls;
};

class RowWriter {
  public:
    RowWriter(CLogEngine& engine, std::size_t columns)
        : engine_(engine), columns_(columns), command_(*engine.server.m_connection) {
        const ServerWork& w = engine.server;
        std::string text = "insert into " + QuoteName(w.m_recoveredDatabase) + "." +
                           QuoteName(engine.m_currentTableName) + "( ";
        for (std::size_t c = 0; c < columns; ++c) text += (c ? " , " : "") + QuoteName(w.m_columnNames[c]);
        text += " )  values  ( ";
        for (std::size_t c = 0; c < columns; ++c) text += c ? " , ?" : "?";
        text += " ) ";
        command_.SetText(std::move(text));
    }

    // Writes every whole row of the list; false once Stop ended the work.
    bool WriteAll(const Rows& rows) {
        const std::size_t count = rows.values->size() / columns_;
        for (std::size_t r = 0; r < count; ++r) {
            if (engine_.StopRequested() || engine_.server.m_connectionLost) return false;
            Write(rows, r * columns_);
        }
        return true;
    }

    std::size_t written() const { return written_; }

  private:
    void Write(const Rows& rows, std::size_t first) {
        ServerWork& w = engine_.server;
        command_.ClearParameters();
        for (std::size_t c = 0; c < columns_; ++c) {
            const std::string& value = (*rows.values)[first + c];
            const bool isNull = first + c < rows.nulls->size() && (*rows.nulls)[first + c] != 0;
            const std::string& type = c < w.m_columnTypes.size() ? w.m_columnTypes[c] : std::string();
            if (isNull) {
                command_.AddNull();
            } else if (IsStringType(type)) {
                command_.AddBinary(value);
            } else if (value.empty() && !Ieq(type, "enum") && !Ieq(type, "set")) {
                command_.AddNull();  // a number or time written as nothing
            } else {
                command_.AddText(value);
            }
        }
        platform::OdbcError error;
        if (ExecuteServerCommand(engine_, command_, &error)) {
            ++written_;
            ++w.m_recordsSaved;
            ++engine_.m_app.recordCount;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastCountSent_ >= std::chrono::milliseconds(40)) {
                engine_.SendToFrame(UWM_RECORD_COUNT, 0, 0);
                lastCountSent_ = now;
                countPending_ = false;
            } else {
                countPending_ = true;
            }
        } else if (!engine_.StopRequested()) {
            ++w.m_rowsFailed;
            if (w.m_firstRowError.empty()) w.m_firstRowError = error.description;
        }
        command_.ClearParameters();
    }

  public:
    ~RowWriter() {
        if (countPending_) engine_.SendToFrame(UWM_RECORD_COUNT, 0, 0);
    }

  private:
    CLogEngine& engine_;
    std::size_t columns_;
    platform::OdbcCommand command_;
    std::size_t written_ = 0;
    bool countPending_ = false;
    std::chrono::steady_clock::time_point lastCountSent_{};
};

}  // namespace

std::size_t ExecuteRecoveredStatement(CLogEngine& engine, std::string_view verb, std::size_t columnCount) {
    AppState& app = engine.m_app;
    ServerWork& w = engine.server;
    const InterpreterLists* lists = nullptr;
    if (!app.binaryTables.empty() && app.kindFlags[kBinary] != 0) {
        lists = &engine.interpreter.m_binlog;
    } else if (!app.generalTables.empty() && app.kindFlags[kGeneral] != 0) {
        lists = &engine.interpreter.m_general;
    }
    const bool insertOrDelete = Ieq(verb, "insert") || Ieq(verb, "delete");
    if (!lists || (!insertOrDelete && !Ieq(verb, "update")) || !w.m_connection) return 0;
    if (lists->affectedValues.empty() && lists->newValues.empty()) return 0;
    if (columnCount == 0 || w.m_columnNames.size() < columnCount) {
        engine.LogFailure("Table " + engine.m_currentTableName +
                          ": rows were given without their columns; they are not saved.");
        return 0;
    }
    RowWriter writer(engine, columnCount);
    if (!insertOrDelete && !writer.WriteAll({&lists->newValues, &lists->newNulls})) return writer.written();
    writer.WriteAll({&lists->affectedValues, &lists->affectedNulls});
    return writer.written();
}
