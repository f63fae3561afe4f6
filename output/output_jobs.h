// The jobs that show and save scanned transactions: a table's list, one row's
// Data View, and the save of the checked tables.
#pragma once

class CLogEngine;
class CRecoverThread;

void RunTableJob(CRecoverThread& job, CLogEngine& engine);
void RunRowDetailJob(CRecoverThread& job, CLogEngine& engine);
void RunSaveJob(CRecoverThread& job, CLogEngine& engine);
