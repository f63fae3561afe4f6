/*
 * Appends columns to a table's chain; separate heap allocation keeps their addresses valid while
 * columnStore_ grows.
 */
#include "schema/table_info.h"

ColumnInfo& TableInfo::AddColumnInfo() {
    columnStore_.push_back(std::make_unique<ColumnInfo>());
    ColumnInfo* column = columnStore_.back().get();
    if (firstColumn == nullptr) {
        firstColumn = column;
    } else {
        lastColumn->next = column;
    }
    lastColumn = column;
    return *column;
}
