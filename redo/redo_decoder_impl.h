// The record decoder's inner parts, shared by its files: the core (re-reading
// a record, the walk in table order, the row images carried per key, the
// values' texts), inserts (redo_insert_decoder.cpp), updates
// (redo_update_decoder.cpp) and delete marks (redo_delete_decoder.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "redo/redo_log_stream.h"
#include "redo/redo_record_decoder.h"
#include "redo/redo_undo_record.h"
#include "redo/redo_update_undo.h"

class CLogEngine;

namespace redo_decoder {

inline constexpr std::uint8_t kCompactInsert = 38;
inline constexpr std::uint8_t kCompactInsertSingle = 38 | 0x80;
inline constexpr std::uint8_t kCompactUpdateInPlace = 41;
inline constexpr std::uint8_t kCompactUpdateInPlaceSingle = 41 | 0x80;
// The 5-byte header just before a compact record's origin.
inline constexpr std::size_t kHeaderBytes = 5;
// A page insert is at most a page of record plus its field description.
inline constexpr std::uint64_t kMostInsertBytes = 16384 + 2 * 1024 * 2 + 64;
// Earlier inserts looked at for the bytes a record shares with the one it
// follows on its page.
inline constexpr std::size_t kEarlierInsertsTried = 64;
// How far after its undo record a row's page operation is looked for: past
// the copy of half a page that a page split logs first.
inline constexpr std::uint64_t kPageOperationSearch = 32768;
// Page operations whose head reads as one that may apply the undo record,
// read at most per undo record.
inline constexpr std::size_t kMostCandidates = 32;
// The most fields an index of InnoDB has (1017 columns and the system fields).
inline constexpr std::uint16_t kMostFields = 1024;

inline constexpr const char* kReasonUpdatedBeforeDelete =
    "the row was updated after its insert; its values when deleted are not in the log";
inline constexpr const char* kReasonInsertNotDecoded =
    "the row's insert in the log was not decoded";
inline constexpr const char* kReasonNoEarlierInsert = "no earlier insert of the row in the log";
inline constexpr const char* kReasonNoPageInsert = "no page insert follows the undo record";
inline constexpr const char* kReasonBadInsert =
    "the page insert after the undo record cannot be read";
inline constexpr const char* kReasonPrefix =
    "the row shares its first bytes with a record that is not in the log";
inline constexpr const char* kReasonFields =
    "the logged record's fields differ from the table's definition";
inline constexpr const char* kReasonKey = "the logged record's key differs from the undo record's";
inline constexpr const char* kReasonValue = "a value does not fit the column's definition";
inline constexpr const char* kReasonNewValues = "the new values are not in the log";
inline constexpr const char* kReasonReinsertEarlier =
    "the re-inserted row's earlier values are not in the log";

std::string JoinKey(const std::vector<std::string>& keys);

// The page insert of one inserted row as the log gives it.
struct PageInsert {
    std::uint32_t space = 0;
    std::uint32_t page = 0;
    LoggedIndex index;
    std::uint16_t cursorOffset = 0;
    bool extraInfo = false;
    std::uint32_t extraSize = 0;
    std::uint32_t mismatch = 0;
    std::uint64_t loggedStart = 0;  // stream offset of the first logged record byte
    std::string logged;
};

// An in-place update of a compact record (MLOG_COMP_REC_UPDATE_IN_PLACE):
//   type | space | page | index description | flags (1)
//   | DB_TRX_ID's field position (compressed) | DB_ROLL_PTR (7) | DB_TRX_ID
//   (compressed 64-bit) | record offset (2) | info bits (1)
//   | count (compressed), then per field: number, length (compressed), bytes
struct InPlaceUpdate {
    std::uint32_t space = 0;
    std::uint32_t page = 0;
    LoggedIndex index;
    std::uint32_t trxIdField = 0;
    std::uint8_t rollPointer[7] = {};
    std::uint8_t infoBits = 0;
    std::vector<UpdateUndoField> fields;
};

// The whole record rebuilt from its logged bytes and the bytes it shares.
struct RebuiltRecord {
    std::string bytes;
    std::size_t extraSize = 0;
    std::size_t loggedFrom = 0;      // the record's bytes from here on are in the log,
    std::uint64_t loggedStream = 0;  // from this stream offset on
    bool usedEarlier = false;
    bool headerInferred = false;
    CompactRecordFields fields;
};

bool ParseRedoIndexInfo(RedoStreamReader& r, LoggedIndex& index);
// The record's DB_ROLL_PTR names undo page `undoPage`.
bool RollPointerNames(const CompactRecordFields& fields, const std::string& record,
                      std::size_t keyFields, std::uint32_t undoPage);
bool ReadPageInsert(RedoLogStream& stream, std::uint64_t at, PageInsert& p, std::string& why);
bool ReadInPlaceUpdate(RedoLogStream& stream, std::uint64_t at, InPlaceUpdate& u);

// The columns of the table being decoded: the engine's redo column list has
// its key columns first; a table without a key has its 6-byte row id as its
// only key field.
struct TableShape {
    std::size_t columns = 0;
    std::size_t keyColumns = 0;
    std::size_t KeyFields() const { return keyColumns == 0 ? 1 : keyColumns; }
    // The clustered record's fields: the key, DB_TRX_ID, DB_ROLL_PTR, the others.
    std::size_t Fields() const { return KeyFields() + 2 + (columns - keyColumns); }
    std::size_t FieldOf(std::size_t c) const {
        return c < keyColumns ? c : KeyFields() + 2 + (c - keyColumns);
    }
};

// One column value of a row as the log gives it: its stored bytes.
struct ImageValue {
    bool known = false;
    bool null = false;
    bool offPage = false;
    std::string bytes;
};

// A row as the walk knows it at one point of the log: per column of the redo
// column list. `whole` when every column is known.
struct RowImage {
    std::vector<ImageValue> values;
    bool deleted = false;  // delete-marked; a re-insert (kind 13) may use it again
    std::size_t from = 0;  // the record that wrote the last values
    // Why no whole image is known, when none is.
    std::string why;
    bool Whole() const {
        if (values.empty()) return false;
        for (const auto& v : values)
            if (!v.known) return false;
        return true;
    }
};
// The image of a rebuilt record: false when its fields are not the table's.
bool ImageOfRecord(const TableShape& shape, const RebuiltRecord& record, RowImage& image);

// What one record did to its row, as the walk works it out.
struct RecordStep {
    std::vector<std::string> keys;
    std::string why;  // when the record's row cannot be given
    // Inserts.
    bool insertRead = false;
    PageInsert insert;
    RebuiltRecord record;
    // Updates and delete marks.
    bool undoRead = false;
    UpdateUndoRecord undo;
    enum class NewValues : std::uint8_t { kNone, kInPlace, kRecord } newValues = NewValues::kNone;
    std::vector<std::size_t> changedColumns;
    bool previousCarried = false;  // the image before it was known for its changed columns
    bool previousDiffers = false;  // the undo record's old values differ from that image
    RowImage before, after;
};

// The texts of a row image's values, per column (an unknown value: empty,
// and false in `known`).
std::string ImageValueText(CLogEngine& engine, std::size_t column, const ImageValue& value);
// A value equal to that of the same column in `earlier` (whose texts are
// `earlierTexts`) takes its text from there.
void ImageTexts(CLogEngine& engine, const RowImage& image, std::vector<std::string>& values,
                std::vector<std::string>& storedBytes, std::vector<bool>& nulls,
                std::vector<bool>& offPage, std::vector<bool>& known,
                const RowImage* earlier = nullptr,
                const std::vector<std::string>* earlierTexts = nullptr);

// What the record gives, from its step: the update path
// (redo_update_decoder.cpp) and delete marks (redo_delete_decoder.cpp).
void FillUpdate(CLogEngine& engine, const TableShape& shape, const RecordStep& step,
                DecodedRedoRecord& out);
void FillDeleteMark(CLogEngine& engine, const RecordStep& step, DecodedRedoRecord& out);

}  // namespace redo_decoder

struct RedoRecordDecoder::Impl {
    using PageInsert = redo_decoder::PageInsert;
    using RebuiltRecord = redo_decoder::RebuiltRecord;
    using RowImage = redo_decoder::RowImage;
    using RecordStep = redo_decoder::RecordStep;
    using TableShape = redo_decoder::TableShape;

    RedoLogStream stream;
    bool open = false;

    // What earlier records of a table give later ones, per record index.
    struct TableContext {
        std::size_t walked = 0;            // records 0 .. walked-1 are entered
        std::vector<std::string> records;  // a rebuilt record written by it, else empty
        std::vector<std::uint32_t> extraSizes;
        std::vector<std::uint64_t> pages;  // space << 32 | page
        std::vector<bool> counted;         // a "not decoded" of it is counted
        // The records that wrote whole records, ascending: all, and per page.
        std::vector<std::size_t> inserts;
        std::unordered_map<std::uint64_t, std::vector<std::size_t>> pageInserts;
        // Per key (joined), the first record that inserted it.
        std::unordered_map<std::string, std::size_t> firstInsert;
        // Per key (joined), the records of the row in table order, each
        // entered once as the walk passes it.
        enum class Step : std::uint8_t { kInsert, kUpdate, kDeleteMark };
        std::unordered_map<std::string, std::vector<std::pair<std::size_t, Step>>> history;
        // Per key (joined), the row as of record walked-1.
        std::unordered_map<std::string, RowImage> images;
        void Note(std::size_t i, const std::vector<std::string>& keys, Step step) {
            if (walked != i || keys.empty()) return;
            history[redo_decoder::JoinKey(keys)].emplace_back(i, step);
        }
        // Lists record i as one that wrote the whole record `bytes` on `page`.
        void KeepRecord(std::size_t i, const RebuiltRecord& record, std::uint64_t page);
    };
    std::map<const TableInfo*, TableContext> contexts;

    // Core.
    bool Head(const TableInfo& t, std::size_t i, UndoRecordHead& head, std::string& why);
    static bool KeyFields(RedoLogStream& stream, std::uint64_t from, std::uint64_t end,
                          std::size_t count, std::vector<std::string>& keys);
    bool Walk(CLogEngine& engine, const TableInfo& t, TableContext& ctx, std::size_t upTo,
              const TableShape& shape);
    // Works out what record i did to its row. `live`: the walk is at i, so
    // the row image carried for its key is used and moved on, and the row's
    // history noted; else the image is rebuilt from the key's history.
    void StepRecord(const TableInfo& t, TableContext& ctx, std::size_t i,
                    const UndoRecordHead& head, const TableShape& shape, bool live,
                    RecordStep& step);
    RowImage Replay(const TableInfo& t, TableContext& ctx, const std::string& key, std::size_t i,
                    const TableShape& shape);
    void Apply(TableContext& ctx, std::size_t i, const UndoRecordHead& head,
               const TableShape& shape, RowImage& image, RecordStep& step);
    // The undo page that a record's undo record lies on.
    bool UndoPage(const UndoRecordHead& head, std::uint32_t& space, std::uint32_t& page);
    // True when an undo record at `at` ends the search for the page operation
    // of `head`: one on the same undo page (a later change of the same
    // transaction), or a later change of the same row.
    bool EndsSearch(const UndoRecordHead& head, std::uint64_t at,
                    const std::vector<std::string>& keys, std::size_t keyFields);

    // Inserts.
    bool CheckRecordKey(const CompactRecordFields& fields, const std::string& record,
                        const std::vector<std::string>& keys) const;
    bool DecodeCompactInsertRecord(const TableContext& ctx, std::size_t i, const PageInsert& p,
                                   const std::vector<std::string>& keys, std::uint32_t undoPage,
                                   RebuiltRecord& out, std::string& why);
    bool FindRowByStoredKey(const TableContext& ctx, std::size_t i, const UndoRecordHead& head,
                            const std::vector<std::string>& keys, std::size_t keyFields,
                            std::uint32_t undoPage, PageInsert& insert, RebuiltRecord& record,
                            std::string& why);
    bool DecodeUndoInsert(TableContext& ctx, std::size_t i, const UndoRecordHead& head,
                          std::size_t keyFields, std::vector<std::string>& keys, PageInsert& insert,
                          RebuiltRecord& record, std::string& why);

    // Updates.
    void ApplyUpdate(TableContext& ctx, std::size_t i, const UndoRecordHead& head,
                     const TableShape& shape, RowImage& image, RecordStep& step);
    bool FindUpdateOperation(const TableContext& ctx, std::size_t i, const UndoRecordHead& head,
                             const TableShape& shape, std::uint32_t undoPage, RecordStep& step,
                             redo_decoder::InPlaceUpdate& inPlace);
};
