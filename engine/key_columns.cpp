/*
 * Turns the current table's column chain into the descriptor lists kept in engine.schema. For a
 * redo table the columns that identify a row come first and the others follow in table order; for
 * a binary-log table the chain's order is kept. Both functions clear their lists before looking at
 * the table, so no current table leaves them empty. A stop request can leave a partial result, so
 * callers must not take the lists as complete after a stop.
 */
#include "engine/key_columns.h"

#include "binlog/binlog_records.h"
#include "engine/log_engine.h"
#include "platform/text.h"
#include "schema/table_info.h"

namespace {

bool IsNullable(const std::string& nullText) {
    return platform::CompareNoCase(nullText, "NULL") == 0;
}

// Leaves keyFlag and nullIndex as they were, so the caller sets them or starts from a fresh
// descriptor.
void FillFromColumn(tempColInfo& d, const ColumnInfo& c) {
    d.name = c.name;
    d.typeName = c.typeName;
    d.nullText = c.nullText;
    d.signText = c.signText;
    d.typeCode = c.typeCode;
    d.characterSet = c.characterSet;
    d.length = c.length;
    d.scale = c.scale;
    d.storedLength = c.storedLength;
    d.bytesPerCharacter = c.bytesPerCharacter;
    d.fractionDigits = c.fractionDigits;
}

// The column at 1-based position `position` of the chain, or null.
const ColumnInfo* ColumnAt(const TableInfo& table, std::size_t position) {
    // Counting starts at 1, so position 0 matches nothing and gives null, as does a position past
    // the end of the chain.
    std::size_t at = 1;
    for (const ColumnInfo* c = table.firstColumn; c != nullptr; c = c->next, ++at) {
        if (at == position) return c;
    }
    return nullptr;
}

std::size_t PositionOf(const KeysInformation& key) {
    // A zero fieldNumber counts as unset and columnNumber stands in; if both are zero, ColumnAt
    // finds no column.
    return key.fieldNumber != 0 ? key.fieldNumber : key.columnNumber;
}

}  // namespace

void ChooseKeyColumns(CLogEngine& engine) {
    SchemaWork& w = engine.schema;
    w.m_redoColumns.clear();
    w.m_redoColumnScratch.clear();
    w.m_nullIndexCounter = 0;
    w.m_varcharColumnCount = 0;
    TableInfo* table = engine.m_currentTable;
    if (table == nullptr) return;

    // Step 2: a primary key, and the varchar columns.
    bool hasPrimaryKey = false;
    for (const KeysInformation& key : table->keys) {
        // A primary key counts when at least one of its parts leads to a real column; otherwise
        // the search goes on to the unique keys.
        if (platform::CompareNoCase(key.kind, "Primary Key") == 0 &&
            ColumnAt(*table, PositionOf(key)) != nullptr) {
            hasPrimaryKey = true;
        }
    }
    for (const ColumnInfo* c = table->firstColumn; c != nullptr; c = c->next) {
        if (engine.StopRequested()) return;
        if (platform::CompareNoCase(c->typeName, "varchar") == 0) ++w.m_varcharColumnCount;
    }

    // Step 3: the key columns.
    const auto takeKeyColumn = [&](const ColumnInfo& column) {
        // A fresh descriptor for each key column keeps a null index from leaking in; key columns
        // carry the default one, even where the column is nullable.
        tempColInfo d;
        FillFromColumn(d, column);
        d.keyFlag = 1;
        w.m_redoColumns.push_back(d);
    };
    if (hasPrimaryKey) {
        for (const KeysInformation& key : table->keys) {
            if (engine.StopRequested()) return;
            if (platform::CompareNoCase(key.kind, "Primary Key") != 0) continue;
            if (const ColumnInfo* c = ColumnAt(*table, PositionOf(key))) takeKeyColumn(*c);
        }
    } else {
        // The first unique key whose every part is a NOT NULL column
        // identifies a row; all of its parts are taken.
        std::size_t i = 0;
        while (i < table->keys.size()) {
            if (engine.StopRequested()) return;
            // The parts of one key stand next to each other in the list. At i = 1 with partCount 2
            // and four entries, entries 1 and 2 are tested and the search resumes at 3. A
            // partCount of 0 is taken as 1, or the loop would never advance.
            const std::size_t parts = std::max<std::size_t>(1, table->keys[i].partCount);
            const std::size_t end = std::min(table->keys.size(), i + parts);
            bool usable = platform::CompareNoCase(table->keys[i].kind, "Unique Key") == 0;
            std::vector<const ColumnInfo*> columns;
            for (std::size_t k = i; k < end && usable; ++k) {
                const ColumnInfo* c = ColumnAt(*table, PositionOf(table->keys[k]));
                usable = c != nullptr &&
                         platform::CompareNoCase(table->keys[k].kind, "Unique Key") == 0 &&
                         platform::CompareNoCase(c->nullText, "not null") == 0;
                // This may add a null pointer, but usable is then false and the list is dropped
                // unread.
                columns.push_back(c);
            }
            if (usable) {
                for (const ColumnInfo* c : columns) takeKeyColumn(*c);
                break;
            }
            i = end;
        }
    }

    // Step 4: every other column, in table order. The descriptor is reused,
    // so a NOT NULL column keeps the null index of the nullable one before it.
    tempColInfo d;
    for (const ColumnInfo* c = table->firstColumn; c != nullptr; c = c->next) {
        if (engine.StopRequested()) return;
        FillFromColumn(d, *c);
        // The counter moves for nullable key columns too, before they are left out below, so the
        // index is the column's place among all nullable columns of the table.
        if (IsNullable(c->nullText)) d.nullIndex = w.m_nullIndexCounter++;
        bool isKey = false;
        for (const tempColInfo& k : w.m_redoColumns) {
            if (platform::CompareNoCase(k.name, c->name) == 0) isKey = true;
        }
        // Gathering in the scratch list keeps m_redoColumns down to the key columns while names
        // are looked up in it.
        if (!isKey) w.m_redoColumnScratch.push_back(d);
    }

    // Steps 5 and 6.
    for (const tempColInfo& s : w.m_redoColumnScratch) w.m_redoColumns.push_back(s);
    w.m_redoColumnScratch.clear();
    table->columnNames.clear();
    // The names follow the descriptor order, not the table's: columns a, b, c with primary key c
    // give c, a, b. A stop before this point leaves the table's earlier names in place.
    for (const tempColInfo& s : w.m_redoColumns) table->columnNames.push_back(s.name);
}

void ChooseBinlogKeyColumns(CLogEngine& engine) {
    SchemaWork& w = engine.schema;
    w.m_binlogColumnDescriptors.clear();
    w.m_binlogColumnScratch.clear();
    w.m_nullIndexCounter = 0;
    const BinLogInfo* table = engine.m_currentBinlogTable;
    if (table == nullptr) return;
    tempColInfo d;
    for (const BinColumnInfo* c = table->firstColumn; c != nullptr; c = c->next) {
        // Unlike the redo function, a stop here still hands over the columns gathered so far.
        if (engine.StopRequested()) break;
        d.name = c->name;
        d.typeName = c->typeText;
        d.nullText = c->nullText;
        d.signText = c->attributeText;
        d.typeCode = c->typeCode;
        d.characterSet = c->flagByte;  // the byte a binary-log column keeps with its type code
        d.length = c->length;
        d.scale = c->scale;
        // The descriptor is shared by all rounds, so a NOT NULL column carries the index of the
        // last nullable one; read nullIndex together with nullText.
        if (IsNullable(c->nullText)) d.nullIndex = w.m_nullIndexCounter++;
        w.m_binlogColumnScratch.push_back(d);
    }
    for (const tempColInfo& s : w.m_binlogColumnScratch) w.m_binlogColumnDescriptors.push_back(s);
    w.m_binlogColumnScratch.clear();
}
