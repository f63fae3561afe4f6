// What the other subsystems call of the binary-log analysis: the scan, the
// definition and position files, the rows-event decoder with its row
// builders, the value formatter and the bit-field extraction shared with the
// redo formatters.
#pragma once

#include "binlog/binlog_index.h"
#include "binlog/binlog_scan.h"
#include "binlog/binlog_time.h"
#include "binlog/bit_field.h"
#include "binlog/definition_file.h"
#include "binlog/row_statements.h"
#include "binlog/rows_decode.h"
#include "binlog/value_format.h"
