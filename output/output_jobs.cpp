#include "output/output_jobs.h"

// Placeholders until the transaction output is built.
void RunTableJob(CRecoverThread&, CLogEngine&) {}
void RunRowDetailJob(CRecoverThread&, CLogEngine&) {}
void RunSaveJob(CRecoverThread&, CLogEngine&) {}
