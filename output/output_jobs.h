// The jobs that show and save scanned transactions: a table's list, one row's
// Data View, and the save of the checked tables.
#pragma once

#include <cstdint>

class CLogEngine;
class CRecoverThread;

void RunTableJob(CRecoverThread& job, CLogEngine& engine);
void RunRowDetailJob(CRecoverThread& job, CLogEngine& engine);
void RunSaveJob(CRecoverThread& job, CLogEngine& engine);

// The table of the current kind (the first of the kind flags set) at `index`
// of its array: with the application's saving flag clear, its transactions are
// listed (rows to the transaction list in batches); with it set, they are
// written to the export the save job opened for it, through the save's
// filters. The statements of no table when the other-transactions mode is on.
void SaveSelection(CLogEngine& engine, std::int32_t index);
// The Data View rows of row `recordId` of the listed table: its rows, an
// update's each followed by the row before it.
void ShowTableTransactions(CLogEngine& engine, std::int32_t recordId);
