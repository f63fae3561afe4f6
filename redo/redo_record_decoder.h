// Re-reading one logged record of a redo table and decoding the row an insert
// wrote.
//
// The scan keeps, per record of a table, where its MLOG_UNDO_INSERT log record
// lies (TableInfo's per-record lists). An insert leaves two log records: the
// undo record (kind 11) with the new row's key fields, and right after it the
// page insert of the row (MLOG_COMP_REC_INSERT, type 38, or 166 when it is
// the only record of its mini-transaction):
//
//   type | space id (compressed) | page no (compressed)
//   | n (2) | n_uniq (2) | n field words (2 each: fixed length, 0 for a
//     variable field, 0x7FFF for a variable field that may exceed 255 bytes;
//     | 0x8000 when the field cannot be NULL)
//   | cursor record offset (2) | end-segment length E (compressed)
//   | when E & 1: info/status byte, extra size (compressed), mismatch index
//     (compressed)
//   | E >> 1 record bytes
//
// The record is the cursor record's first `mismatch index` bytes followed by
// the logged bytes: the server logs only where the new record starts to
// differ from the record it is inserted after. Without the E & 1 part the new
// record has the cursor record's extra size and total size. The left-out
// bytes are taken from an earlier decoded insert of the same table that fits
// them: the rebuilt record's variable lengths and null bits must give its
// data size exactly, and its key fields must equal the undo record's. When no
// earlier insert fits but the log holds all the row's data apart from key
// bytes, the key comes from the undo record and the lengths and null bits
// are worked out from the data's size, where only one field can vary and the
// row's roll pointer names the page of its own undo record. Otherwise the
// row is reported as not decodable, with the reason.
//
// The steps, in order: the undo record's key fields (DecodeUndoInsert); the
// page insert that carries the row's key, found right behind the undo record
// or a few records on (FindRowByStoredKey), read as SkipRedoPageAddress,
// ParseRedoIndexInfo and SkipToCompactRecord; the whole record
// (DecodeCompactInsertRecord, with CheckRecordKey and AlignShortFormKey);
// its values through FormatColumnValue (ReadRowFields).
//
// Every part is read with a reader bounded to the bytes it may take, so a
// damaged or misread record never runs into the next one; lengths of two
// bytes and off-page fields are read by the logged field description;
// nothing recurses. Records are decoded in table order and what a record
// contributes to later ones is kept per record index, so re-reading any one
// record gives what the walk over the table gives.
//
// Updates and delete marks (redo_update_undo.h) are read exactly: the info
// bits, DB_TRX_ID, DB_ROLL_PTR, the key fields and, for updates, the old
// values of the changed fields, by their field numbers in the clustered
// index. An update's new values come from the page operation that applied
// it, looked for after its undo record: an in-place update whose roll pointer
// names the undo record's page and whose fields are the undo record's, or the
// new version of the record inserted with the undo record's key. The walk
// carries one image of each row (by its key) through the table's records:
// an insert sets it, an update lays its new values over it, a delete mark
// leaves it as it was; a re-insert of a delete-marked row (kind 13) is an
// update of that image too. A record read alone rebuilds its row's image
// from that row's own earlier records, never from every earlier record of
// the table. Where the log does not hold an earlier image of a row, an
// update knows its key and the columns it changed, and no other value.
//
// The code: the core (redo_record_decoder.cpp), inserts
// (redo_insert_decoder.cpp), updates (redo_update_decoder.cpp), delete marks
// (redo_delete_decoder.cpp); redo_decoder_impl.h is what they share.
//
// The logs are read only from the folder the scan read (RedoWork::m_logFolder),
// never from another data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "redo/redo_value_format.h"

class CLogEngine;
class RedoLogStream;
struct RedoLogMap;
struct TableInfo;

// The field description that a compact-format page insert logs.
struct LoggedIndex {
    std::uint16_t fieldCount = 0;   // n
    std::uint16_t uniqueCount = 0;  // n_uniq: the key fields
    std::vector<std::uint16_t> words;

    bool Nullable(std::size_t i) const { return (words[i] & 0x8000) == 0; }
    // Stored length of a fixed-length field, 0 for a variable one.
    std::uint16_t FixedLength(std::size_t i) const {
        const std::uint16_t l = words[i] & 0x7FFF;
        return l == 0x7FFF ? 0 : l;
    }
    // A variable field whose length may take two bytes.
    bool Big(std::size_t i) const { return (words[i] & 0x7FFF) == 0x7FFF; }
};

// The fields of a compact record, by its header.
struct CompactRecordFields {
    struct Field {
        std::size_t offset = 0;  // from the record's first byte (its extra bytes included)
        std::size_t length = 0;  // stored bytes (the local part of an off-page field)
        bool null = false;
        bool offPage = false;
        std::vector<std::uint8_t> lengthBytes;  // as the value formatter takes them
    };
    std::vector<Field> fields;
    std::size_t nullBytes = 0;
    std::size_t lengthBytes = 0;
};

// Reads the header of a compact record: `record` is the whole record from its
// first extra byte, `extraSize` the bytes before its origin. False, with
// `why`, when the header does not describe exactly the record's bytes.
bool ParseCompactRecord(const LoggedIndex& index, const std::string& record, std::size_t extraSize,
                        CompactRecordFields& out, std::string& why);

enum class RedoRecordKind : std::uint8_t { kInsert, kUpdate, kDeleteMark, kUnknown };

// What re-reading one logged record gave.
struct DecodedRedoRecord {
    std::size_t index = 0;
    RedoRecordKind kind = RedoRecordKind::kUnknown;
    std::uint8_t undoTypeByte = 0;  // as stored: kind | compiler info x 16 | 128
    std::uint64_t undoNumber = 0;
    // The row's key fields as the undo record stores them (raw bytes, in key
    // order; a table without a key has the 6-byte row id), and their texts.
    std::vector<std::string> keyBytes;
    std::vector<std::string> keyTexts;
    // True when the row's values were decoded.
    bool decoded = false;
    // Why not, when not: one of the texts of RedoRecordDecoder's counts.
    std::string reason;
    // Per column of the engine's redo column list (key columns first, as the
    // table's columnNames then are): the value text, its stored bytes, and
    // whether it is NULL or kept off-page.
    std::vector<std::string> values;
    std::vector<std::string> storedBytes;
    std::vector<bool> nulls;
    std::vector<bool> offPage;
    // True when some of the row's bytes came from an earlier insert; true in
    // headerInferred when its lengths and null bits were worked out from
    // its size (and its key's first bytes taken from the undo record).
    bool usedEarlierRecord = false;
    bool headerInferred = false;
    // A delete mark or an update whose earlier row was known: the record
    // that wrote the row's values before it (an insert or an update).
    std::size_t imageFrom = 0;
    // Per column: whether the value is known (empty when every one is). An
    // update whose row the log does not hold before it knows only its key
    // and the columns it changed.
    std::vector<bool> known;
    // Updates: the row before the change, laid out as the values above: the
    // earlier row with the undo record's old values of the changed columns.
    std::vector<std::string> beforeValues;
    std::vector<std::string> beforeStoredBytes;
    std::vector<bool> beforeNulls;
    std::vector<bool> beforeOffPage;
    std::vector<bool> beforeKnown;
    // The columns the update changed (positions in the column list).
    std::vector<std::size_t> changedColumns;
    // The page operation that applied the update is in the log.
    bool newValuesInLog = false;
    // The row was known before the update, and the undo record's old values
    // of the changed columns differ from it.
    bool previousCarried = false;
    bool previousDiffers = false;
};

// Where record `index` of a table lies: the log file (0 or 1) and the
// position the scan listed. The only reads of the scan's per-record lists.
struct LoggedRecordPlace {
    int file = 0;
    std::uint64_t position = 0;
};
std::size_t LoggedRecordCount(const TableInfo& table);
LoggedRecordPlace LoggedRecordAt(const TableInfo& table, std::size_t index);

class RedoRecordDecoder {
  public:
    explicit RedoRecordDecoder(std::filesystem::path folder);
    ~RedoRecordDecoder();
    RedoRecordDecoder(const RedoRecordDecoder&) = delete;
    RedoRecordDecoder& operator=(const RedoRecordDecoder&) = delete;

    // Opens the log of the folder (with the scan's map of it, when given, so
    // that it is not measured again, and the log the scan kept read, when
    // given, so that it is not read again). False, with `problem`, when it
    // cannot.
    [[nodiscard]] bool Open(std::string& problem, const RedoLogMap* map = nullptr,
                            RedoLogStream* scanned = nullptr);
    const std::filesystem::path& Folder() const { return folder_; }

    // Re-reads record `index` of `table` and decodes it. Makes the table the
    // engine's current table and builds its redo column list when it is not
    // already. False when the record is not there or not of the table (the
    // reason says so); a record that is read but whose row cannot be decoded
    // gives true with out.decoded false.
    bool ReadLoggedRecord(CLogEngine& engine, TableInfo& table, std::size_t index,
                          DecodedRedoRecord& out);

    // Drops what earlier records of every table gave to later ones: the
    // next record is read as if it were the first the decoder read.
    void Forget();

    // Records re-read but not decoded, by reason ("update records are not
    // decoded yet", ...), per table ('db/table').
    const std::map<std::string, std::map<std::string, std::uint64_t>>& NotDecoded() const {
        return notDecoded_;
    }
    // Writes one line per table and reason to the log pane.
    void ReportNotDecoded(CLogEngine& engine) const;

    struct Impl;

  private:
    std::filesystem::path folder_;
    std::unique_ptr<Impl> impl_;
    std::map<std::string, std::map<std::string, std::uint64_t>> notDecoded_;
};

// The entry point for the listing and the save: decodes record `index` of
// `table` with the engine's decoder (RedoWork::m_decoder), which is opened on
// the scanned folder at its first use.
bool ReadLoggedRecord(CLogEngine& engine, TableInfo& table, std::size_t index,
                      DecodedRedoRecord& out);
