#include "binlog/binlog_work.h"

#include "binlog/definition_file.h"
#include "binlog/rows_decode.h"

BinlogWork::BinlogWork() = default;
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
