// Redo logs for the cases no genuine folder has, written with RedoLogWriter:
// the byte forms of the undo records and dictionary rows the scanner reads,
// and a data folder whose definition of shop.orders is a genuine .frm file
// written by MySQL 5.7 (Debian's server test data) or 5.5.50 (webistrano).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/redo_fixtures.h"
#include "support/redo_records.h"
#include "support/redo_writer.h"

// CREATE TABLE: the SYS_TABLES insert undo record, then the page insert of
// the row (NAME, DB_TRX_ID, DB_ROLL_PTR, ID, N_COLS) behind another record head.
Bytes CreateTable(const std::string& name, std::uint64_t id, std::uint64_t undoNumber = 0);
// DROP TABLE or the first half of RENAME: a SYS_TABLES delete mark with the
// row's NAME and ID among its ordering fields.
Bytes DeleteDictionaryRow(const std::string& name, std::uint64_t id, std::uint64_t trxId);
// TRUNCATE: the SYS_TABLES update of ID (old value in the undo record) and,
// when newId is not 0, the page update that writes the new one.
Bytes TruncateTable(const std::string& name, std::uint64_t oldId, std::uint64_t newId);

// A data folder with shop/orders.frm (a genuine definition); empty when the
// fixture is missing.
class SyntheticFolder {
  public:
    SyntheticFolder();
    bool Ready() const { return ready_; }
    const std::filesystem::path& Path() const { return folder_.Path(); }

  private:
    RedoTempFolder folder_;
    bool ready_ = false;
};
