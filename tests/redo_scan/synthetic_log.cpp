#include "synthetic_log.h"

Bytes CreateTable(const std::string& name, std::uint64_t id, std::uint64_t undoNumber) {
    // The row follows behind an MLOG_REC_INSERT head whose bytes do not matter
    // here: NAME, DB_TRX_ID (6), DB_ROLL_PTR (7: insert flag and rollback
    // segment, page, offset 0x0110), ID (8), N_COLS (4, COMPACT flag set).
    const Bytes row = Join({{0x89, 0x00, 0x07, 0x00, 0x63},
                            Text(name),
                            BigEndian(0x0502, 6),
                            {0x80, 0x01, 0x00, 0x00, 0x01, 0x01, 0x10},
                            BigEndian(id, 8),
                            BigEndian(0x80000005u, 4)});
    return Join({UndoLogRecord(InsertUndo(undoNumber, 1, {name})), row});
}

Bytes DeleteDictionaryRow(const std::string& name, std::uint64_t id, std::uint64_t trxId) {
    const Bytes ordering = Join({{0x00},
                                 Compressed(static_cast<std::uint32_t>(name.size())),
                                 Text(name),
                                 {0x03, 0x08},
                                 BigEndian(id, 8)});
    return UndoLogRecord(
        ModifyUndo(14, 0, 1, trxId, name, Join({BigEndian(ordering.size() + 2, 2), ordering})));
}

Bytes TruncateTable(const std::string& name, std::uint64_t oldId, std::uint64_t newId) {
    const Bytes vector = Join({{0x01, 0x03, 0x08}, BigEndian(oldId, 8)});
    Bytes out = UndoLogRecord(ModifyUndo(12, 0, 1, 0x900, name, vector));
    if (newId != 0)
        out = Join({out,
                    {0x0D, 0x00, 0x07, 0x00, 0x00, 0x63, 0x00, 0x01, 0x03, 0x08},
                    BigEndian(newId, 8)});
    return out;
}

SyntheticFolder::SyntheticFolder() {
    // A genuine MySQL 5.7 definition from Debian's server test data; else one
    // from the webistrano folder of the redo fixtures.
    std::error_code ec;
    std::filesystem::create_directories(folder_.Path() / "shop", ec);
    const std::filesystem::path target = folder_.Path() / "shop" / "orders.frm";
    std::filesystem::copy_file("/usr/share/mysql/mysql-test/std_data/autoinc_import_57.frm", target,
                               ec);
    if (!ec) {
        ready_ = true;
        return;
    }
    const auto source = RedoFixtures::DataFolder("mysql-5.5.50-debian-webistrano");
    if (source.empty()) return;
    ec.clear();
    std::filesystem::copy_file(source / "webistrano_production" / "users.frm", target, ec);
    ready_ = !ec;
}
