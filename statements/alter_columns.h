// What an ALTER TABLE does to a table's list of columns, for any column type
// that has a `name`: columns added, dropped, redefined, renamed and moved
// (FIRST, AFTER) as the statement says. Each log reader keeps its own column
// type; `make(definition, old)` builds one from a column definition of the
// statement (`old`: the column it redefines, null for a new one).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "statements/sql_lexer.h"
#include "statements/sql_statements.h"

namespace sql {

template <class Column>
typename std::vector<Column>::iterator FindAlterColumn(std::vector<Column>& columns,
                                                       const std::string& name) {
    return std::find_if(columns.begin(), columns.end(),
                        [&](const Column& c) { return EqualsNoCase(c.name, name); });
}

// Puts `column` where `place` says, or at `keep` (the end for a new column).
template <class Column>
bool PlaceAlterColumn(std::vector<Column>& columns, Column column, const ColumnPlace& place,
                      std::size_t keep) {
    std::size_t at = std::min(keep, columns.size());
    if (place.kind == ColumnPlace::Kind::First) {
        at = 0;
    } else if (place.kind == ColumnPlace::Kind::After) {
        const auto after = FindAlterColumn(columns, place.column);
        if (after == columns.end()) return false;
        at = static_cast<std::size_t>(after - columns.begin()) + 1;
    }
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(column));
    return true;
}

// False, with `columns` as they were, when the statement names a column the
// list does not have (or adds one it has).
template <class Column, class Make>
bool ApplyAlterColumns(const AlterTableStatement& alter, std::vector<Column>& columns, Make make,
                       std::string& error) {
    std::vector<Column> out = columns;
    for (const AlterItem& item : alter.items) {
        switch (item.kind) {
            case AlterItem::Kind::Add:
                if (FindAlterColumn(out, item.definition.name) != out.end()) {
                    error = "column " + item.definition.name + " is there already";
                    return false;
                }
                if (!PlaceAlterColumn(out,
                                      make(item.definition, static_cast<const Column*>(nullptr)),
                                      item.place, out.size())) {
                    error = "no column " + item.place.column + " to add after";
                    return false;
                }
                break;
            case AlterItem::Kind::Drop: {
                const auto found = FindAlterColumn(out, item.column);
                if (found == out.end()) {
                    error = "no column " + item.column + " to drop";
                    return false;
                }
                out.erase(found);
                break;
            }
            case AlterItem::Kind::Modify:
            case AlterItem::Kind::Change: {
                const auto found = FindAlterColumn(out, item.column);
                if (found == out.end()) {
                    error = "no column " + item.column + " to change";
                    return false;
                }
                const std::size_t at = static_cast<std::size_t>(found - out.begin());
                Column c = make(item.definition, &*found);
                out.erase(found);
                if (!PlaceAlterColumn(out, std::move(c), item.place, at)) {
                    error = "no column " + item.place.column + " to place after";
                    return false;
                }
                break;
            }
            case AlterItem::Kind::RenameColumn: {
                const auto found = FindAlterColumn(out, item.column);
                if (found == out.end()) {
                    error = "no column " + item.column + " to rename";
                    return false;
                }
                found->name = item.newName;
                break;
            }
        }
    }
    columns = std::move(out);
    return true;
}

}  // namespace sql
