#include "output/output_jobs.h"

// Placeholders until the jobs are built on the table walks.
void RunTableJob(CRecoverThread&, CLogEngine&) {}
void RunRowDetailJob(CRecoverThread&, CLogEngine&) {}
void RunSaveJob(CRecoverThread&, CLogEngine&) {}
