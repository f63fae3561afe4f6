#include "binlog/rows_decode.h"

#include <algorithm>

#include "binlog/binlog_time.h"
#include "binlog/definition_file.h"
#include "binlog/row_statements.h"
#include "binlog/value_format.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "platform/text.h"

namespace {

BinlogStatus Failed(CLogEngine& engine, const std::filesystem::path& path, std::string message) {
    std::string line = "Binary log \"" + path.string() + "\": " + message;
    engine.LogFailure(line);
    return BinlogStatus::Error(std::move(line));
}

// Opens the tracker on `path` (again, when the walk has passed `position`).
bool PrepareTracker(TableMapTracker& t, const std::filesystem::path& path, std::uint64_t position,
                    bool walk, std::string& error) {
    // Compared as text: a path written otherwise only opens the file again.
    if (t.open && t.path.native() == path.native() && (!walk || position >= t.walkedTo))
        return true;
    t.open = false;
    t.maps.clear();
    // Another file may describe its events otherwise: nothing read from the
    // last one is used again.
    t.recordedBody.clear();
    t.recordedSerial = 0;
    t.described.mapSerial = 0;
    if (!t.reader.Open(path, error)) return false;
    t.path = path;
    t.open = true;
    t.mismatchReported = false;
    // Open has read the format description; the walk starts after it.
    t.firstEvent = t.reader.EventStart() + t.reader.Header().eventSize;
    t.walkedTo = t.firstEvent;
    return true;
}

// Walks from where the last request stopped up to the event at `position`,
// keeping the last table map of every table id.
bool WalkTo(TableMapTracker& t, std::uint64_t position, const CLogEngine& engine,
            std::string& error) {
    t.reader.SeekEvent(t.walkedTo);
    while (!engine.StopRequested()) {
        const BinlogFileReader::Step step = t.reader.Next();
        if (step != BinlogFileReader::Step::kEvent) {
            error = step == BinlogFileReader::Step::kEnd
                        ? "no event starts at offset " + std::to_string(position)
                        : t.reader.Message();
            return false;
        }
        const std::uint64_t start = t.reader.EventStart();
        if (start == position) return true;
        if (start > position) {
            error = "offset " + std::to_string(position) + " is not the start of an event";
            return false;
        }
        if (t.reader.Header().type == kTableMapEvent) {
            ByteReader body;
            TableMap map;
            // A map that does not decode is left out; a rows event that needs it
            // then reports the missing map.
            if (t.reader.ReadEvent(body, true).ok &&
                DecodeTableMapEvent(t.reader.Description(), t.reader.Header(), body, start, map).ok)
                t.maps[map.tableId] = {std::move(map), t.nextSerial++};
        }
        t.walkedTo = start + t.reader.Header().eventSize;
    }
    error = "stopped";
    return false;
}

// The table map at a recorded position, into t.recorded; bytes the same as
// those of the map read last leave that map as it stands.
bool ReadMapAt(TableMapTracker& t, std::uint64_t position, std::string& error) {
    t.reader.SeekEvent(position);
    const BinlogFileReader::Step step = t.reader.Next();
    if (step != BinlogFileReader::Step::kEvent || t.reader.EventStart() != position ||
        t.reader.Header().type != kTableMapEvent) {
        error = "no table map starts at offset " + std::to_string(position);
        return false;
    }
    ByteReader body;
    BinlogStatus status = t.reader.ReadEvent(body, true);
    if (!status.ok) {
        error = status.message;
        return false;
    }
    std::span<const std::uint8_t> bytes;
    ByteReader whole = body;
    (void)whole.ReadBytes(whole.remaining(), bytes);
    if (t.recordedSerial != 0 && bytes.size() == t.recordedBody.size() &&
        std::equal(bytes.begin(), bytes.end(), t.recordedBody.begin()))
        return true;
    t.recordedSerial = 0;
    t.recorded = TableMap{};
    status =
        DecodeTableMapEvent(t.reader.Description(), t.reader.Header(), body, position, t.recorded);
    if (!status.ok) {
        error = status.message;
        return false;
    }
    t.recordedBody.assign(bytes.begin(), bytes.end());
    t.recordedSerial = t.nextSerial++;
    return true;
}

// The columns an image holds (the event head's bytes, one per column),
// counted once per event.
struct ImageColumns {
    explicit ImageColumns(const std::vector<std::uint8_t>& bits)
        : present(bits),
          count(static_cast<std::size_t>(std::count(bits.begin(), bits.end(), std::uint8_t{1}))) {}
    const std::vector<std::uint8_t>& present;
    std::size_t count;
};

// Reads one row image: its null bitmap, then each column it holds that is not
// NULL, through `readValue(i, what)` (false with `what` said of a value that
// cannot be read). `skip(i, isNull)` is told of every other column; the NULL
// ones are flagged in `nullFlags`.
template <class Skip, class ReadValue>
bool ReadImageColumns(ByteReader& rows, const ImageColumns& image, std::size_t n,
                      std::vector<std::uint8_t>& nullFlags, std::string& error, Skip skip,
                      ReadValue readValue) {
    const std::vector<std::uint8_t>& present = image.present;
    std::span<const std::uint8_t> nulls;
    const std::uint64_t imageStart = rows.fileOffset();
    if (!rows.ReadBytes((image.count + 7) / 8, nulls)) {
        error = "the null bitmap of the row at offset " + std::to_string(imageStart) +
                " runs past the event";
        return false;
    }
    nullFlags.assign(n, 0);
    std::string what;  // said of a value that cannot be read
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!present[i]) {
            skip(i, false);
            continue;
        }
        const bool isNull = (nulls[k / 8] >> (k % 8)) & 1;
        ++k;
        if (isNull) {
            nullFlags[i] = 1;
            skip(i, true);
            continue;
        }
        const std::size_t at = rows.position();
        if (!readValue(i, what)) {
            const std::uint64_t offset = rows.fileOffset() - rows.position() + at;
            error = "column " + std::to_string(i + 1) + " at offset " + std::to_string(offset) +
                    ": " + what;
            return false;
        }
    }
    return true;
}

bool ReadImage(ByteReader& rows, const ImageColumns& image, const std::vector<ValueColumn>& columns,
               std::vector<BinlogValue>& values, std::vector<std::uint8_t>& nullFlags,
               std::string& error) {
    // The values of the row before keep their room: their texts are emptied
    // as they are filled again.
    values.resize(columns.size());
    return ReadImageColumns(
        rows, image, columns.size(), nullFlags, error,
        [&](std::size_t i, bool isNull) {
            BinlogValue& v = values[i];
            v.form = isNull ? ValueForm::kNull : ValueForm::kAbsent;
            v.text.clear();
            v.bytes.clear();
            v.utf8 = -1;
        },
        [&](std::size_t i, std::string& what) {
            return FormatBinlogValue(rows, columns[i], values[i], what);
        });
}

// A walk's inserted row read straight into its typed cells, with no values in
// between: the cells FillCells would make of the values ReadImage reads.
bool ReadImageCells(ByteReader& rows, const ImageColumns& image,
                    const std::vector<ValueColumn>& columns, std::vector<output::OutputCell>& cells,
                    std::vector<std::uint8_t>& nullFlags, std::string& error) {
    cells.resize(columns.size());
    const auto emptied = [&](std::size_t i) -> output::OutputCell& {
        output::OutputCell& cell = cells[i];
        if (cell.text.capacity() > kCellKeptRoom) std::string().swap(cell.text);
        cell.kind = output::CellKind::kNull;
        return cell;
    };
    return ReadImageColumns(
        rows, image, columns.size(), nullFlags, error,
        [&](std::size_t i, bool) { emptied(i).text.clear(); },
        [&](std::size_t i, std::string& what) {
            output::OutputCell& cell = emptied(i);
            ValueForm form = ValueForm::kAbsent;
            const bool read = FormatBinlogValueText(rows, columns[i], form, cell.text, what);
            cell.kind = read ? CellKindOf(form) : output::CellKind::kNull;
            if (cell.kind == output::CellKind::kNull) cell.text.clear();
            return read;
        });
}

// A walk's inserted row written as its INSERT after `head` while its values
// are read, with no cells, after what `out` holds: the statement the walk
// would make of the cells ReadImageCells reads (a row of every column, those
// not in the image NULL). False (`out` as it was) when a value cannot be read
// or a text is not valid UTF-8: the caller reads the row again into cells.
bool WriteImageInsert(ByteReader& rows, const ImageColumns& image,
                      const std::vector<ValueColumn>& columns, const std::string& head,
                      SqlWriter& out, std::string& valueText,
                      std::vector<std::uint8_t>& nullFlags) {
    using namespace std::string_view_literals;
    const std::size_t start = out.Text().size();
    out.Put(head);
    std::string error;
    if (!ReadImageColumns(
            rows, image, columns.size(), nullFlags, error,
            [&](std::size_t i, bool) { out.Put(i > 0 ? " , NULL"sv : "NULL"sv); },
            [&](std::size_t i, std::string&) {
                if (i > 0) out.Put(" , "sv);
                return WriteBinlogValueSql(rows, columns[i], out, valueText);
            })) {
        out.Cut(start);
        return false;
    }
    out.Put(" ) "sv);
    return true;
}

// The definition's type and the map's type of a column are the same kind of
// column, stored alike: the names differ only where one numbering has
// synonyms (BINARY is a CHAR, a TEXT a BLOB to the log).
bool DefinitionFits(const BinColumnInfo& d, const ColumnLayout& layout) {
    auto family = [](std::string t) {
        t = platform::MakeLower(t);
        if (t == "binary") return std::string("char");
        if (t == "varbinary") return std::string("varchar");
        if (t == "numeric") return std::string("decimal");
        for (const char* size : {"tiny", "medium", "long", ""}) {
            if (t == std::string(size) + "text") return std::string(size) + "blob";
        }
        for (const char* spatial : {"point", "linestring", "polygon", "multipoint",
                                    "multilinestring", "multipolygon", "geometrycollection"})
            if (t == spatial) return std::string("geometry");
        return t;
    };
    return family(d.typeText) == family(TypeTextForLayout(layout));
}

// What the formatter needs of each column: the map's layout, and the names
// and attributes of the definition in force. When the definition does not fit
// the map (another column count), the columns that match by position and type
// keep the definition's names; the others are named by the map (MySQL 8 maps
// may carry names) or by their position, "@N", which marks them unnamed.
void DescribeColumns(const TableMap& map, const std::vector<BinColumnInfo>& definition,
                     RowContext& c, std::vector<std::uint8_t>& named) {
    const std::size_t n = map.columns.size();
    const bool defined = definition.size() == n;
    c.columns.assign(n, ValueColumn{});
    c.columnNames.assign(n, std::string());
    c.keyColumns.assign(n, false);
    named.assign(n, 1);
    for (std::size_t i = 0; i < n; ++i) {
        ValueColumn& v = c.columns[i];
        v.layout = map.columns[i];
        const BinColumnInfo* d = i < definition.size() ? &definition[i] : nullptr;
        if (d != nullptr && !defined && !DefinitionFits(*d, v.layout)) d = nullptr;
        if (d != nullptr) {
            v.typeText = platform::MakeLower(d->typeText);
            v.isUnsigned = platform::Find(platform::MakeLower(d->attributeText), "unsigned") >= 0;
            if (!d->members.empty()) v.members = &d->members;
            v.length = d->length;
            v.scale = d->scale;
            c.columnNames[i] = d->name;
            c.keyColumns[i] = d->primaryKey && defined;
        } else {
            v.typeText = TypeTextForLayout(v.layout);
            if (i < map.columnNames.size()) {
                c.columnNames[i] = map.columnNames[i];
            } else {
                c.columnNames[i] = platform::Format("@%zu", i + 1);
                named[i] = 0;
            }
        }
        if (v.members == nullptr) {
            if (i < map.enumValues.size() && !map.enumValues[i].empty())
                v.members = &map.enumValues[i];
            if (i < map.setValues.size() && !map.setValues[i].empty())
                v.members = &map.setValues[i];
        }
        PrepareValueColumn(v);
    }
    if (!defined ||
        std::none_of(c.keyColumns.begin(), c.keyColumns.end(), [](bool k) { return k; })) {
        for (std::uint32_t k : map.primaryKey)
            if (k < n) c.keyColumns[k] = true;
    }
    // Quoted once for all the rows of the event.
    c.quotedNames.clear();
    c.quotedNames.reserve(n);
    for (const std::string& name : c.columnNames) c.quotedNames.push_back(QuoteIdentifier(name));
    c.quotedTable = QuoteIdentifier(c.tableName);
}

// Whether `copy` still holds what the description takes from the table's
// definition. Asked for every event: the names and types, mostly short, are
// compared inline.
bool SameDefinition(const std::vector<BinColumnInfo>& copy, const BinLogInfo& table) {
    if (copy.size() != table.columns.size()) return false;
    const auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && SameNameBytes(a.data(), b.data(), a.size());
    };
    for (std::size_t i = 0; i < copy.size(); ++i) {
        const BinColumnInfo& a = copy[i];
        const BinColumnInfo& b = *table.columns[i];
        if (!same(a.name, b.name) || !same(a.typeText, b.typeText) ||
            !same(a.attributeText, b.attributeText) || a.members != b.members ||
            a.length != b.length || a.scale != b.scale || a.primaryKey != b.primaryKey)
            return false;
    }
    return true;
}

}  // namespace

BinlogStatus DecodeRowsEvent(CLogEngine& engine, const RowsEventRequest& request,
                             std::string& timeText) {
    timeText.clear();
    BinLogInfo* table = engine.m_currentBinlogTable;
    if (table == nullptr) return BinlogStatus::Error("no binary-log table is selected");
    auto& tracker = engine.binlog.m_tableMaps;
    if (!tracker) tracker = std::make_unique<TableMapTracker>();
    TableMapTracker& t = *tracker;
    t.walkRowCount = 0;
    t.walkInserts = false;
    std::string error;
    const bool direct =
        request.tableMapPosition != 0 && request.tableMapPosition < request.eventPosition;
    if (!PrepareTracker(t, request.logPath, request.eventPosition, !direct, error))
        return Failed(engine, request.logPath, error);
    const TableMap* recordedMap = nullptr;
    std::uint64_t mapSerial = 0;
    if (direct) {
        const std::uint64_t gap = request.eventPosition - request.tableMapPosition;
        if (request.eventSize != 0 && gap < (1u << 20))
            t.reader.Prefetch(request.tableMapPosition,
                              static_cast<std::size_t>(gap) + request.eventSize);
        if (!ReadMapAt(t, request.tableMapPosition, error))
            return Failed(engine, request.logPath, error);
        recordedMap = &t.recorded;
        mapSerial = t.recordedSerial;
        t.reader.SeekEvent(request.eventPosition);
        const BinlogFileReader::Step step = t.reader.Next();
        if (step != BinlogFileReader::Step::kEvent ||
            t.reader.EventStart() != request.eventPosition)
            return Failed(
                engine, request.logPath,
                step == BinlogFileReader::Step::kEvent || step == BinlogFileReader::Step::kEnd
                    ? "no event starts at offset " + std::to_string(request.eventPosition)
                    : t.reader.Message());
    } else if (!WalkTo(t, request.eventPosition, engine, error)) {
        if (engine.StopRequested()) return BinlogStatus::Ok();
        t.open = false;  // start again from the file's beginning next time
        return Failed(engine, request.logPath, error);
    }
    const EventHeader header = t.reader.Header();
    const std::uint64_t start = t.reader.EventStart();
    const char* kind = RowsEventKind(header.type);
    if (*kind == '\0')
        return Failed(engine, request.logPath,
                      EventError(header.type, start, "is not a rows event"));
    if (!t.timeKnown || t.timeSeconds != header.timestamp) {
        t.timeText = t.eventTimes.Text(static_cast<std::uint32_t>(header.timestamp));
        t.timeSeconds = header.timestamp;
        t.timeKnown = true;
    }
    timeText = t.timeText;
    ByteReader body;
    BinlogStatus status = t.reader.ReadEvent(body, true);
    RowsEventHead head;
    ByteReader rows;
    if (status.ok)
        status = DecodeRowsEventHead(t.reader.Description(), header, body, start, head, rows);
    if (!status.ok) return Failed(engine, request.logPath, status.message);

    const TableMap* mapFound = recordedMap;
    if (mapFound == nullptr) {
        const auto found = t.maps.find(head.tableId);
        if (found != t.maps.end()) {
            mapFound = &found->second.map;
            mapSerial = found->second.serial;
        }
    }
    if (mapFound == nullptr || mapFound->tableId != head.tableId)
        return Failed(engine, request.logPath,
                      EventError(header.type, start,
                                 "no table map for table id " + std::to_string(head.tableId)));
    const TableMap& map = *mapFound;
    // A rows event belongs to the table its table id maps.
    if (!SameBinlogTable(engine, map.database, table->databaseName) ||
        !SameBinlogTable(engine, map.table, table->tableName))
        return BinlogStatus::Ok();
    if (head.columnCount != map.columns.size())
        return Failed(
            engine, request.logPath,
            EventError(header.type, start,
                       "has " + std::to_string(head.columnCount) +
                           " columns but its table map has " + std::to_string(map.columns.size())));
    if (table->columns.size() != map.columns.size() && !table->columns.empty() &&
        !t.mismatchReported) {
        t.mismatchReported = true;
        engine.LogLine(
            "Binary log \"" + request.logPath.string() + "\": the rows event at offset " +
            std::to_string(start) + " has " + std::to_string(map.columns.size()) +
            " columns and the definition of " + platform::DisplayText(table->databaseName) + "." +
            platform::DisplayText(table->tableName) + " has " +
            std::to_string(table->columns.size()) +
            "; the values whose column matches by position and type keep its name, the others "
            "are named by position.");
    }

    // The columns are described once for a map and a definition, and that
    // description serves every following event of them.
    TableMapTracker::Described& described = t.described;
    RowContext& context = described.context;
    bool describedNow = false;
    if (described.mapSerial == 0 || described.mapSerial != mapSerial ||
        described.tableName != table->tableName || !SameDefinition(described.definition, *table)) {
        described.mapSerial = 0;
        described.tableName = table->tableName;
        described.definition.clear();
        described.definition.reserve(table->columns.size());
        for (const BinColumnInfo* d : table->columns) {
            described.definition.push_back(*d);
            described.definition.back().next = nullptr;
        }
        context = RowContext{};
        context.tableName = table->tableName;
        DescribeColumns(map, described.definition, context, described.named);
        described.mapSerial = mapSerial;
        describedNow = true;
    }
    // The names of the values, for the walk to place them: copied when the
    // description is made, and stay while it serves.
    BinlogWork& work = engine.binlog;
    const bool namesHeld = !describedNow &&
                           work.m_rowColumnNames.size() == context.columnNames.size() &&
                           work.m_rowColumnNamed.size() == described.named.size();
    if (!namesHeld) work.m_rowColumnNamed = described.named;
    const RowsKind rowsKind = RowsKindOf(header.type);
    context.insertEvent = rowsKind == RowsKind::kInsert;
    context.displayTexts = request.displayTexts;
    context.insertTexts = request.insertTexts;
    context.rowCells = request.rowCells;
    context.saveTarget = engine.m_app.saveSettings.saveTarget;
    context.timeText = timeText;
    context.eventPosition = start;
    context.eventSize = header.eventSize;
    context.insertHead.clear();
    if (!namesHeld) work.m_rowColumnNames = context.columnNames;

    // The server allows no NUL byte in a name, and no SQL text can carry one:
    // a damaged or forged log that has one gets no statements built from it.
    // The names are those of the description: looked at when it is made.
    auto holdsNul = [](const std::string& name) { return name.find('\0') != std::string::npos; };
    if (describedNow)
        context.namesWithoutNul =
            !holdsNul(context.tableName) &&
            std::none_of(context.columnNames.begin(), context.columnNames.end(), holdsNul);
    if (!context.namesWithoutNul)
        return Failed(
            engine, request.logPath,
            EventError(header.type, start,
                       "the name of " +
                           platform::Replace(
                               platform::DisplayText(table->databaseName + "." + context.tableName),
                               std::string(1, '\0'), "\\0") +
                           " or of one of its columns holds a NUL byte, which no SQL "
                           "statement can name; its rows are not listed"));

    if (context.insertEvent && context.insertTexts) {
        // The columns of every row of the event: those its bitmap names.
        std::vector<BinlogValue> shape(head.present.size());
        for (std::size_t i = 0; i < shape.size(); ++i)
            if (head.present[i]) shape[i].form = ValueForm::kNull;
        AppendInsertHead(context.insertHead, context, shape);
    }

    const ImageColumns beforeColumns(head.present);
    const ImageColumns afterColumns(head.presentAfter);
    // The images keep their room from one event to the next: every value is
    // set again as its row is read.
    std::vector<BinlogValue>& before = t.before;
    std::vector<BinlogValue>& after = t.after;
    std::int32_t index = 0;
    // A walk's inserts (no texts asked for, every row wanted) need no values.
    const bool walkInserts = rowsKind == RowsKind::kInsert && !context.displayTexts &&
                             !context.insertTexts && request.rowIndex < 0;
    // A listing walk's rows that fill the table's columns one for one, each
    // named: their INSERT is all it needs.
    const bool writeStatements = walkInserts && request.statementHead != nullptr &&
                                 context.columns.size() == request.statementWidth &&
                                 std::all_of(described.named.begin(), described.named.end(),
                                             [](std::uint8_t named) { return named != 0; });
    t.walkInserts = walkInserts;
    t.statementRoom.Clear();
    while (!rows.empty() && !engine.StopRequested()) {
        const std::size_t rowStart = rows.position();
        const bool wanted = request.rowIndex < 0 || request.rowIndex == index;
        if (walkInserts) {
            // Read straight into the walk's next row.
            TableMapTracker::WalkRow& row = NextWalkRow(engine);
            const ByteReader rowBegin = rows;
            row.statementStart = t.statementRoom.Text().size();
            if (writeStatements &&
                WriteImageInsert(rows, beforeColumns, context.columns, *request.statementHead,
                                 t.statementRoom, t.valueText, engine.m_rowEventFlags)) {
                row.statementEnd = t.statementRoom.Text().size();
                row.statementMade = true;
            } else {
                rows = rowBegin;
                if (!ReadImageCells(rows, beforeColumns, context.columns, row.after,
                                    engine.m_rowEventFlags, error)) {
                    --t.walkRowCount;  // the walk gets the rows before it
                    return Failed(engine, request.logPath, EventError(header.type, start, error));
                }
            }
        } else {
            if (!ReadImage(rows, beforeColumns, context.columns, before, engine.m_rowEventFlags,
                           error))
                return Failed(engine, request.logPath, EventError(header.type, start, error));
            if (rowsKind == RowsKind::kUpdate) {
                if (!ReadImage(rows, afterColumns, context.columns, after, engine.m_rowEventFlags,
                               error))
                    return Failed(engine, request.logPath, EventError(header.type, start, error));
                if (wanted) BuildUpdateFromRow(engine, context, before, after, index);
            } else if (wanted) {
                if (rowsKind == RowsKind::kInsert) {
                    BuildInsertFromRow(engine, context, before, index);
                } else {
                    BuildDeleteFromRow(engine, context, before, index);
                }
            }
        }
        if (request.rowIndex >= 0 && index >= request.rowIndex) break;
        // Rows that name no column take no bytes and would repeat without end:
        // such an event is refused after its first row.
        if (rows.position() == rowStart)
            return Failed(engine, request.logPath,
                          EventError(header.type, start, "its rows name no column"));
        ++index;
    }
    return BinlogStatus::Ok();
}
