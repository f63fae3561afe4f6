// The rows a job hands to the main window: transactions for the list and row
// images for the Data View. A job gathers them in batches and sends one batch
// per UWM_ADD_LIST_ROW or UWM_ADD_DATA_ROW, with lParam pointing at the batch;
// the window copies every row of the batch, in order, before Send returns, so
// the batch may be reused or freed as soon as Send is back. A batch may hold a
// single row. lParam 0 sends nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One transaction as the list shows it.
struct structQueryListAll {
    // 0: a creation statement ("Create"), or in the list of statements of no
    // table, one of those ("OTHER"); 1 insert; 2 delete; 3 update.
    std::uint8_t type = 0;
    std::string time;   // as the log gives it; empty for redo transactions
    std::string name;   // the statement word as found in the log
    std::string table;
    std::string query;
    std::string spare;
    std::int64_t number = 0;
    // What the row-detail job needs to find the transaction again: the index
    // in decimal for binary and general logs; "<text>$<index>" for redo.
    std::string recordId;
};

// UWM_ADD_LIST_ROW's batch.
using QueryListBatch = std::vector<structQueryListAll>;

// UWM_ADD_DATA_ROW's batch: each row is its cell texts, in column order.
using DataViewRows = std::vector<std::vector<std::string>>;
