/*
 * Pairs target names with entry functions in one table, from which the replay test makes a case
 * per row.
 */
#include "fuzz/fuzz_targets.h"

namespace fuzz {

std::span<const Target> Targets() {
    // Static because the returned span only points at these rows; names become gtest case names,
    // so they must be unique and use only letters, digits and underscores.
    static constexpr Target kTargets[] = {
        {"binlog_events", FuzzBinlogEvents},
        {"binlog_scan", FuzzBinlogScan},
        {"frm", FuzzFrm},
        {"ibdata", FuzzIbdata},
        {"dictionary80", FuzzDictionary80},
        {"general_log", FuzzGeneralLog},
        {"general_log_quick", FuzzGeneralLogQuick},
        {"working_files", FuzzWorkingFiles},
        {"statements", FuzzStatements},
        {"redo_cursor", FuzzRedoCursor},
        {"redo_decode", FuzzRedoDecode},
        {"redo_update", FuzzRedoUpdate},
        {"redo_measure", FuzzRedoMeasure},
    };
    return kTargets;
}

}  // namespace fuzz
