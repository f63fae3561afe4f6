// Re-reading one rows event of a binary-log table (WRITE_ROWS, UPDATE_ROWS or
// DELETE_ROWS, version 2) when the user lists, opens or saves the table: its
// rows become insert, update and delete statements through the row builders.
//
// The event is found by its start offset, which the scan recorded. Its rows
// are laid out by the table map that precedes it in the same file (the map its
// table id names), whose position the scan recorded too. Without that
// position (a listing reloaded from the position file) the decoder walks the
// file's event headers up to the event once, remembering the last map of every
// table id, and goes on from there for the next event of the same file. Every field is read from
// the event itself: the packed column count, the columns-present bitmaps, and a null bitmap per row
// image as wide as the columns present; no read passes the end of the event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "binlog/binlog_events.h"
#include "binlog/binlog_file.h"
#include "binlog/binlog_records.h"
#include "binlog/binlog_time.h"
#include "binlog/row_statements.h"
#include "output/output_cell.h"
#include "platform/file.h"

class CLogEngine;

struct TableMapTracker {
    std::filesystem::path path;
    BinlogFileReader reader;
    bool open = false;
    std::uint64_t firstEvent = 0;  // the event after the format description
    std::uint64_t walkedTo = 0;    // every map before this offset is known
    // Every map decoded gets a serial of its own: a description made for a
    // serial holds for as long as that map stands.
    struct KnownMap {
        TableMap map;
        std::uint64_t serial = 0;
    };
    std::unordered_map<std::uint64_t, KnownMap> maps;
    TableMap recorded;  // the map read at a recorded position
    std::uint64_t recordedSerial = 0;
    // The bytes `recorded` was decoded from: a map read again with the same
    // bytes (the server writes one before every rows event) is not decoded again.
    std::vector<std::uint8_t> recordedBody;
    std::uint64_t nextSerial = 1;
    bool mismatchReported = false;
    // The time text of the last event: the events of a transaction share their time.
    bool timeKnown = false;
    std::uint64_t timeSeconds = 0;
    std::string timeText;
    EventTimeTexts eventTimes;  // made by hand: a listing meets many event times

    // The columns of the last event described: the map's serial and the
    // table's definition they were made from, and the description itself,
    // used again while both stay the same.
    struct Described {
        std::uint64_t mapSerial = 0;  // 0: nothing described
        std::string tableName;
        std::vector<BinColumnInfo> definition;  // a copy: ENUM and SET members point here
        RowContext context;
        std::vector<std::uint8_t> named;
    } described;
    std::vector<BinlogValue> before, after;  // the row images being read
    // A walk's rows (neither text asked for): the typed cells of each row of
    // the event last decoded, in row order, in place of the engine's row
    // images. The lists stay from event to event, their texts keeping their
    // room; a walk swaps them with its own. An inserted row of a listing
    // walk (see RowsEventRequest::statementHead) whose INSERT was written as
    // its values were read has that statement (WalkStatement) instead of
    // cells.
    struct WalkRow {
        std::vector<output::OutputCell> after, before;
        bool statementMade = false;
        std::size_t statementStart = 0, statementEnd = 0;  // in statementRoom
    };
    std::vector<WalkRow> walkRows;
    std::size_t walkRowCount = 0;
    // The rows of the event last decoded are a walk's inserts, row k the
    // event's row k: they are in walkRows alone, not in the engine's result
    // lists.
    bool walkInserts = false;
    // A binary log a table's walk reads statement texts from, with a piece
    // of it read ahead: a table's statements, and the next tables' CREATE
    // TABLE statements, mostly lie side by side.
    struct StatementLog {
        platform::ReadOnlyFile file;
        std::vector<std::uint8_t> piece;
        std::uint64_t pieceStart = 0;
        std::size_t pieceLength = 0;  // bytes of `piece` read from pieceStart
    };
    // The binary logs a table's walk reads statement texts from, by path:
    // kept open from walk to walk as `reader` is (a scan starts them anew).
    std::unordered_map<std::string, StatementLog> statementLogs;
    // The INSERTs of the rows of the event last decoded, one after another.
    SqlWriter statementRoom;
    std::string valueText;  // the text of a value written through the full reader
    std::string_view WalkStatement(const WalkRow& row) const {
        return statementRoom.Text().substr(row.statementStart,
                                           row.statementEnd - row.statementStart);
    }
};

// The kind of cell a value of this form fills: NULL for a value absent or NULL.
inline output::CellKind CellKindOf(ValueForm form) {
    switch (form) {
        case ValueForm::kNumber:
            return output::CellKind::kNumber;
        case ValueForm::kTemporal:
            return output::CellKind::kTemporal;
        case ValueForm::kText:
            return output::CellKind::kText;
        case ValueForm::kBinary:
            return output::CellKind::kBinary;
        default:
            return output::CellKind::kNull;
    }
}
// The form of the values that fill a cell of this kind.
inline ValueForm FormOfCell(output::CellKind kind) {
    switch (kind) {
        case output::CellKind::kNumber:
            return ValueForm::kNumber;
        case output::CellKind::kTemporal:
            return ValueForm::kTemporal;
        case output::CellKind::kText:
            return ValueForm::kText;
        case output::CellKind::kBinary:
            return ValueForm::kBinary;
        default:
            return ValueForm::kNull;
    }
}
// A cell's text room past this is given back when the cell is filled again,
// so that no row keeps a long value's room for the rows after it.
inline constexpr std::size_t kCellKeptRoom = 64 * 1024;

// A walk's next row (the tracker's, its lists keeping their room).
TableMapTracker::WalkRow& NextWalkRow(CLogEngine& engine);

struct RowsEventRequest {
    std::filesystem::path logPath;
    std::uint64_t eventPosition = 0;  // start of the rows event
    std::int32_t rowIndex = -1;       // -1: every row; otherwise only that row
    // Start of the event's table map when the scan recorded it; 0 makes the
    // decoder find it by walking the file.
    std::uint64_t tableMapPosition = 0;
    // The rows event's size when the scan recorded it (0: not known): with the
    // map's position it lets the decoder read both events in one read.
    std::uint32_t eventSize = 0;
    // Besides each row's typed cells and its UPDATE or DELETE text: the Data
    // View's texts of the row, and the INSERT text. A walk that wants only the
    // typed rows (and builds its INSERT from them) leaves both out; its rows'
    // cells are then the tracker's walkRows (no row images are made), and
    // their times in the result lists are left empty (the event's time is the
    // decoder's `timeText`).
    bool displayTexts = true;
    bool insertTexts = true;
    // A walk whose rows are only listed (its sink reads their statements
    // alone): the INSERT head of a row of every one of the table's
    // `statementWidth` columns. When an insert event's columns are those
    // columns, each named, each of its rows gets that INSERT written as its
    // values are read, in place of its cells; a row with a text that is not
    // UTF-8 (or a value that cannot be read) is read into cells as before.
    const std::string* statementHead = nullptr;
    std::size_t statementWidth = 0;
    // Whether a walk's updated and deleted rows get their typed cells. A
    // walk whose rows are only listed reads their statements alone: their
    // cells are then as many as their values, each NULL.
    bool rowCells = true;
};

// Decodes the rows of the event for the engine's current binary-log table and
// appends one statement per row (an update's before and after image make one)
// to the engine's result lists and row images. `timeText` gets the event's
// time text. A rows event of another table builds nothing. A failure (no event
// at the offset, a damaged event, a row that does not fit its table map) is
// written to the log pane, counted, and returned; the rows built before it
// stay.
BinlogStatus DecodeRowsEvent(CLogEngine& engine, const RowsEventRequest& request,
                             std::string& timeText);
