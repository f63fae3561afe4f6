/*
 * Creates and destroys the work state where the types its pointers own are complete, and empties
 * the parallel per-statement lists together.
 */
#include "binlog/binlog_work.h"

#include "binlog/definition_file.h"
#include "binlog/logged_definition.h"
#include "binlog/rows_decode.h"

BinlogWork::BinlogWork() : m_createColumns(std::make_unique<CreateStatementColumns>()) {}
BinlogWork::~BinlogWork() = default;

void BinlogWork::ClearRowResults() {
    m_statements.clear();
    m_rowFlags.clear();
    m_kinds.clear();
    m_positions.clear();
    m_sizes.clear();
    m_times.clear();
    m_rowIndexes.clear();
}
