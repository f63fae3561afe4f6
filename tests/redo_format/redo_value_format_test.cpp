// The redo value formatters on log files made by the test writer: each column
// type's stored bytes placed inside a block, across a block end and across
// ib_logfile0 into ib_logfile1 give one text, and the cursor ends exactly on
// the byte after the value (a marker byte placed there reads next).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "platform/odbc.h"
#include "redo/redo_value_format.h"
#include "schema/table_info.h"
#include "support/redo_fixtures.h"
#include "support/redo_writer.h"

namespace {

// No stored value in the type cases contains this byte, so a cursor that stops short inside a
// value cannot pass for one that reached its end.
constexpr std::uint8_t kMarker = 0xAB;
// The first file holds eight blocks, so stream offset kData * 8 is the first data byte of
// ib_logfile1.
constexpr std::size_t kBlocks0 = 8;
constexpr std::size_t kBlocks1 = 4;
// Stream offsets in these tests count data bytes only; the rest of each block is not part of the
// stream.
constexpr std::size_t kData = RedoLogWriter::kDataBytes;

using Bytes = std::vector<std::uint8_t>;

Bytes Repeat(const std::string& piece, std::size_t times) {
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::string Str(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// By default the column is nullable and uses character set 8. The name "c" has no member list in
// the fixture's table, so enum and set cases must change it.
ColumnValueRequest Column(std::uint8_t code, const char* typeText, std::uint16_t length = 0) {
    ColumnValueRequest r;
    r.columnName = "c";
    r.typeText = typeText;
    r.typeCode = code;
    r.length = length;
    r.nullText = "NULL";
    r.characterSet = 8;
    return r;
}

class RedoValueFormatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_ = std::make_unique<CLogEngine>(app_);
        engine_->m_columnFlags.assign(8, 0);
        // Positions here are the column numbers, so number 3, "s", is the last column.
        table_.columnNames = {"k", "c", "e", "s"};
        ColumnInfo& e = table_.AddColumnInfo();
        e.name = "e";
        // The quote in the second member is there for the escaping check of the server save.
        e.members = {"small", "it's", "large"};
        ColumnInfo& s = table_.AddColumnInfo();
        s.name = "s";
        s.members = {"a", "b", "c"};
        // The member lists hang on a chain from firstColumn, separate from columnNames: first e,
        // then s.
        table_.firstColumn = &e;
        e.next = &s;
        engine_->m_currentTable = &table_;
    }

    // Writes `value` and the marker behind it at stream offset `at` and puts
    // the cursor on the value's first byte.
    void Place(std::uint64_t at, const Bytes& value) {
        // A failed ASSERT in here returns from Place only, not from the calling test, which then
        // goes on with whatever engine is in place.
        RedoLogWriter w(kBlocks0, kBlocks1);
        ASSERT_TRUE(w.Put(at, std::span<const std::uint8_t>(value.data(), value.size())));
        ASSERT_TRUE(w.Put(at + value.size(), {kMarker}));
        ASSERT_TRUE(w.Write(folder_.Path()));
        // A new engine starts with no position or flags from the previous value. Column flags set
        // before Place are therefore lost, and a test must set its own after it.
        engine_ = std::make_unique<CLogEngine>(app_);
        engine_->m_columnFlags.assign(8, 0);
        engine_->m_currentTable = &table_;
        ASSERT_TRUE(engine_->OpenRedoLog(folder_.Path(), "ib_logfile0"));
        // The log has just been opened, so skipping forward by `at` makes it an absolute stream
        // offset.
        engine_->SkipAcrossBlocks(static_cast<std::int64_t>(at));
    }

    // True when the next byte at the cursor is the marker.
    bool OnMarker() { return engine_->ReadTextAcrossBlocks(1) == std::string(1, char(kMarker)); }

    // Bytes, index and count must be set together, since the count tells how many entries are
    // still to be taken. Each RedoValueState has separate lists for its insert and update paths,
    // and the caller picks one.
    void Entries(RedoValueLists& l, Bytes entries) {
        l.lengthEntries = std::move(entries);
        l.lengthEntryIndex = 0;
        l.lengthEntriesRemaining = static_cast<std::int32_t>(l.lengthEntries.size());
    }

    AppState app_;
    std::unique_ptr<CLogEngine> engine_;
    TableInfo table_;
    RedoTempFolder folder_;
};

struct TypeCase {
    const char* name;
    ColumnValueRequest request;
    Bytes entries;  // the record's length entries for the column
    Bytes stored;
    std::string text;
    // The server version decides what a code means: 15 is varchar before MySQL 8 and date in it,
    // and 16 is bit before and varchar after.
    bool mysql8 = false;
};

std::vector<TypeCase> TypeCases() {
    std::vector<TypeCase> cases;
    auto add = [&](const char* name, ColumnValueRequest r, Bytes entries, Bytes stored,
                   std::string text, bool mysql8 = false) {
        // The braces fill TypeCase in the order of its fields, so a field added in the middle must
        // be added here too.
        cases.push_back(
            {name, std::move(r), std::move(entries), std::move(stored), std::move(text), mysql8});
    };
    add("int minimum", Column(3, "int"), {}, {0, 0, 0, 0}, "-2147483648");
    auto zerofill = Column(2, "smallint");
    zerofill.attributeText = "unsigned zerofill";
    // Zerofill does not pad the text: the result is 5, not 00005.
    add("smallint unsigned zerofill", zerofill, {}, {0x00, 0x05}, "5");
    auto big = Column(8, "bigint");
    big.attributeText = "unsigned";
    add("bigint unsigned", big, {}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
        "18446744073709551614");
    add("year", Column(13, "year", 4), {}, {99}, "'1999'");
    add("float", Column(4, "float"), {}, {0x00, 0x00, 0xC0, 0x3F}, "1.5");
    auto dbl = Column(5, "double");
    dbl.decimals = 2;
    // The two declared decimals do not pad or round, so this is 0.7 and not 0.70.
    add("double 0.7 of a (m,2) column", dbl, {}, {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0xE6, 0x3F},
        "0.7");
    add("date", Column(14, "date"), {}, {0x8F, 0xD0, 0x65}, "'2024-03-05'");
    add("date, MySQL 8 code 15", Column(15, "date"), {}, {0x8F, 0xD0, 0x65}, "'2024-03-05'", true);
    auto ts = Column(17, "timestamp");
    ts.fractionDigits = 3;
    // Three digits are stored in two bytes as ten-thousandths: 0x04D2 is 1234, and the fourth
    // digit is dropped to give .123.
    add("timestamp(3) in UTC", ts, {}, {0x65, 0x53, 0xF1, 0x00, 0x04, 0xD2},
        "'2023-11-14 22:13:20.123'");
    add("old timestamp past 2038", Column(7, "timestamp"), {}, {0x80, 0, 0, 0},
        "'2038-01-19 03:14:08'");
    auto dt = Column(18, "datetime");
    dt.fractionDigits = 6;
    add("datetime(6)", dt, {}, {0x99, 0xAF, 0x1E, 0xC7, 0xAD, 0x01, 0xE2, 0x40},
        "'2023-01-15 12:30:45.123456'");
    auto tm = Column(19, "time");
    tm.fractionDigits = 2;
    // -00:00:01.50: the fraction counted back from the next second.
    add("negative time(2)", tm, {}, {0x7F, 0xFF, 0xFF, 0xCE}, "'-00:00:00.50'");
    add("old time below an hour", Column(11, "time"), {}, {0x7F, 0xFF, 0xFB}, "'-00:00:05'");
    add("old datetime", Column(12, "datetime"), {},
        {0x80, 0x00, 0x12, 0x66, 0x30, 0xD3, 0x5F, 0x65}, "'2023-01-15 12:30:45'");
    auto dec = Column(246, "decimal", 12);
    add("decimal(12,0)", dec, {}, {0x80, 0x7B, 0x1B, 0x3A, 0x0C, 0x14}, "123456789012");
    add("bit(64)", Column(16, "bit", 64), {}, {0, 0, 0, 1, 0, 0, 0, 0}, "4294967296");
    auto en = Column(247, "enum", 1);
    // Members are looked up by column name, so the request must carry the name the fixture gave
    // the list.
    en.columnName = "e";
    add("enum", en, {}, {0x03}, "large");
    auto st = Column(248, "set", 1);
    st.columnName = "s";
    // 0x0D sets bits 0, 2 and 3, and the list has only three members.
    add("set with a bit past the members", st, {}, {0x0D}, "a,c");

    const Bytes cyrillic = Repeat("\xD0\x96", 100);  // 200 bytes
    auto vutf8 = Column(15, "varchar", 100);
    vutf8.characterSet = 33;
    // The column may hold 300 bytes, more than one byte can count, so a length above 127 takes two
    // entries. In 0x80C8 the top bit marks the pair and the low 14 bits are 200.
    vutf8.storedLength = 300;
    vutf8.bytesPerCharacter = 3;
    add("varchar(100) utf8 of 200 bytes: two length bytes", vutf8, {0x80, 0xC8}, cyrillic,
        Str(cyrillic));
    const Bytes latin = Repeat("x", 200);
    // Here the column's maximum is 200 bytes, so 0xC8 is a whole length although its top bit is
    // set.
    add("varchar(200) latin1 of 200 bytes: one length byte", Column(15, "varchar", 200), {0xC8},
        latin, Str(latin));
    add("varchar, MySQL 8 code 16", Column(16, "varchar", 10), {3}, {'a', 'b', 'c'}, "abc", true);
    add("zero byte kept", Column(15, "varchar", 10), {3}, {'a', 0, 'b'}, std::string("a\0b", 3));
    auto c32 = Column(254, "char", 32);
    c32.characterSet = 33;
    c32.storedLength = 96;
    c32.bytesPerCharacter = 3;
    const Bytes forty = Repeat("\xD0\x96", 20);
    // A fixed-width type in a multi-byte character set is stored with its own length: 40 bytes
    // here, neither 32 nor the maximum of 96.
    add("char(32) utf8 with a 40-byte value", c32, {40}, forty, Str(forty));
    // The size comes from the declared length, and the trailing spaces stay in the text.
    add("char(10) latin1: no length entry", Column(254, "char", 10), {},
        Cat(Repeat("ab ", 3), {' '}), "ab ab ab  ");
    add("binary(4) keeps its zero bytes", Column(161, "binary", 4), {}, {'a', 'b', 0, 0},
        "0x61620000");
    add("text of 200 bytes", Column(252, "text", 65535), {0x80, 0xC8}, latin, Str(latin));
    // In 0xC014 the second-highest bit marks a value stored off-page, and the low 14 bits give the
    // 20 bytes left in the record. The text is a fixed placeholder, yet those bytes must still be
    // passed over.
    add("blob off-page, 20-byte reference", Column(163, "blob", 65535), {0xC0, 0x14},
        Repeat("r", 20), kLargeDataText);
    // 0x0314 is 788: the 768-byte prefix and the 20-byte reference behind it.
    add("blob off-page with a 768-byte prefix", Column(163, "blob", 65535), {0xC3, 0x14},
        Repeat("p", 788), kLargeDataText);
    add("json bytes", Column(245, "json", 0), {5}, {0x00, 0x01, 0x00, 0x0D, 0x00}, "0x0001000D00");
    add("point", Column(168, "point", 0), {4}, {0x00, 0x00, 0x00, 0x00}, "0x00000000");
    add("var_string", Column(253, "varchar", 20), {2}, {'h', 'i'}, "hi");
    add("old decimal", Column(0, "decimal", 6), {4}, {'1', '.', '2', '5'}, "1.25");
    return cases;
}

TEST_F(RedoValueFormatTest, EveryTypeInsideABlockAcrossABlockEndAndAcrossFiles) {
    for (const TypeCase& c : TypeCases()) {
        SCOPED_TRACE(c.name);
        app_.serverMajorVersion = c.mysql8 ? 8 : 5;
        const std::size_t n = c.stored.size();
        // The second start leaves one byte in the first block, and the third leaves one byte in
        // ib_logfile0. A one-byte value then ends exactly at the boundary, and it is the marker
        // that lies beyond it.
        std::vector<std::uint64_t> starts = {10, kData - 1, kData * kBlocks0 - 1};
        // A cut in the middle of the value, which the starts above, splitting after the first
        // byte, do not give.
        if (n > 2) starts.push_back(kData * 2 - n / 2);
        // Only a value longer than a block can cover a whole one: it takes five bytes here, all of
        // the next block and the start of a third.
        if (n > kData) starts.push_back(kData * 3 - 5);
        for (const std::uint64_t at : starts) {
            SCOPED_TRACE(at);
            Place(at, c.stored);
            RedoValueState state;
            // FormatColumnValue takes its length entries from insertPath and FormatRedoValue from
            // updatePath; filling the other list would leave the call without a length.
            Entries(state.insertPath, c.entries);
            EXPECT_EQ(FormatColumnValue(*engine_, state, c.request), c.text);
            EXPECT_EQ(state.insertPath.lengthEntriesRemaining, 0) << "every length entry taken";
            EXPECT_TRUE(OnMarker()) << "cursor right after the value";

            // The first pass moved the cursor over the value and the marker, so both are placed
            // again for the second function.
            Place(at, c.stored);
            RedoValueState update;
            Entries(update.updatePath, c.entries);
            EXPECT_EQ(FormatRedoValue(*engine_, update, c.request), c.text);
            EXPECT_TRUE(OnMarker());
        }
    }
}

TEST_F(RedoValueFormatTest, NullStoredKeysAndUnknownCodesReadNothing) {
    Place(20, {0x80, 0x00, 0x00, 0x07});
    RedoValueState state;
    auto r = Column(3, "int");
    // nullIndex picks the entry of m_columnFlags that tells whether this column is NULL. The two
    // NULL results leave the cursor in place, so the third call can still read 7.
    r.nullIndex = 2;
    engine_->m_columnFlags[2] = 1;
    EXPECT_EQ(FormatColumnValue(*engine_, state, r), "NULL");
    EXPECT_EQ(state.lastStatus, RedoValueStatus::kNull);
    r.nullText = "null";
    EXPECT_EQ(FormatColumnValue(*engine_, state, r), "NULL") << "any case of NULL is nullable";
    r.nullText = "NOT NULL";  // a flag on a column that cannot be NULL is not believed
    EXPECT_EQ(FormatColumnValue(*engine_, state, r), "7");
    EXPECT_TRUE(OnMarker());

    Place(20, {0x80, 0x00, 0x00, 0x07});
    RedoValueState keys;
    // Stored keys hold raw column bytes that are decoded in place of the log's: 0x8000002A is 42.
    // The explicit length keeps the zero bytes.
    keys.insertPath.storedKeys = {std::string("\x80\x00\x00\x2A", 4)};
    keys.storedKeyCount = 1;
    EXPECT_EQ(FormatColumnValue(*engine_, keys, Column(3, "int")), "42");
    EXPECT_EQ(FormatColumnValue(*engine_, keys, Column(3, "int")), "42")
        << "past the end: the last key again";
    // A count of zero turns the stored keys off although the list still has an entry, and the
    // value comes from the log again.
    keys.storedKeyCount = 0;
    EXPECT_EQ(FormatColumnValue(*engine_, keys, Column(3, "int")), "7")
        << "the cursor had not moved";

    // String keys take the stored key texts in order, and their length entry.
    Place(20, {0x01});
    RedoValueState texts;
    texts.storedKeyCount = 1;
    texts.insertPath.storedKeyTexts = {"first", std::string("se\0cond", 7)};
    // The entries match the two key texts, 5 and 7 bytes. They must be used up although no text is
    // read from the log, or the next column would take the wrong length.
    Entries(texts.insertPath, {5, 7});
    EXPECT_EQ(FormatColumnValue(*engine_, texts, Column(15, "varchar", 10)), "first");
    EXPECT_EQ(FormatColumnValue(*engine_, texts, Column(252, "text", 10)), std::string("se\0cond", 7));
    EXPECT_EQ(texts.insertPath.lengthEntriesRemaining, 0);
    EXPECT_EQ(engine_->ReadTextAcrossBlocks(1), "\x01");

    Place(20, {0x01});
    RedoValueState unknown;
    // Without a known type there is no size to skip by, so the cursor stays and lastStatus tells
    // this empty text from an empty value.
    EXPECT_EQ(FormatColumnValue(*engine_, unknown, Column(100, "mystery")), "");
    EXPECT_EQ(unknown.lastStatus, RedoValueStatus::kUnknownType);
    EXPECT_EQ(engine_->ReadTextAcrossBlocks(1), "\x01");
}

// A row INT, JSON, INT: the JSON value's bytes are consumed, so the last INT
// is read where it stands.
TEST_F(RedoValueFormatTest, RowKeepsItsPlaceAfterATypeWithoutText) {
    const Bytes row = {0x80, 0, 0, 1, '{', '}', 0x80, 0, 0, 2};
    // The block ends between the two braces, so the JSON value itself is split over two blocks.
    Place(kData - 5, row);
    RedoValueState state;
    Entries(state.insertPath, {2});
    EXPECT_EQ(FormatColumnValue(*engine_, state, Column(3, "int")), "1");
    EXPECT_EQ(FormatColumnValue(*engine_, state, Column(245, "json")), "{}");
    EXPECT_EQ(FormatColumnValue(*engine_, state, Column(3, "int")), "2");
    EXPECT_TRUE(OnMarker());
}

TEST_F(RedoValueFormatTest, DoubleEndOfRowMarkOnlyOnTheLastColumn) {
    auto r = Column(5, "double");
    r.columnNumber = 3;  // the table's last column
    // These three bytes in place of a double mean NULL in the last column, and only three bytes
    // are consumed.
    Place(30, {0x02, 0x00, 0x81});
    RedoValueState state;
    EXPECT_EQ(FormatColumnValue(*engine_, state, r), "NULL");
    EXPECT_TRUE(OnMarker());
    r.columnNumber = 1;
    // The same three bytes now begin an ordinary double, 0x3FF0000000810002, a little above 1. All
    // eight bytes must be consumed.
    const Bytes value = {0x02, 0x00, 0x81, 0, 0, 0, 0xF0, 0x3F};
    Place(30, value);
    EXPECT_NE(FormatColumnValue(*engine_, state, r), "NULL");
    EXPECT_TRUE(OnMarker());
}

TEST_F(RedoValueFormatTest, ValueThatWouldRunPastTheRecordIsNotRead) {
    Place(40, Repeat("z", 60));
    RedoValueState state;
    Entries(state.insertPath, {200});
    // The length entry asks for 200 bytes and the record has 50 left. The value is refused whole,
    // not cut short, and neither the budget nor the cursor changes.
    state.recordBytesLeft = 50;
    EXPECT_EQ(FormatColumnValue(*engine_, state, Column(15, "varchar", 255)), "");
    EXPECT_EQ(state.lastStatus, RedoValueStatus::kRunsPastRecord);
    EXPECT_EQ(state.recordBytesLeft, 50);
    EXPECT_EQ(engine_->ReadTextAcrossBlocks(1), "z");
}

// Random bytes, random length entries and every type code of both
// numberings: no value is taken from past the record, and what the state
// counts as read is what the cursor moved.
TEST_F(RedoValueFormatTest, RandomBytesNeverMovePastTheRecord) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(16);
    Bytes noise(kData * 6);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    Place(0, noise);
    // Turns the engine's block position and offset in the block into a count of data bytes. It
    // holds only within the first file, which is enough: the cursor starts below 100 and may move
    // at most 39 bytes.
    auto streamOffset = [&] {
        return (engine_->m_blockMark - 6 - 2048) / 512 * static_cast<std::int64_t>(kData) +
               (engine_->m_offsetInBlock - 6);
    };
    for (int mysql8 = 0; mysql8 < 2; ++mysql8) {
        app_.serverMajorVersion = mysql8 ? 8 : 5;
        for (int code = 0; code < 256; ++code) {
            SCOPED_TRACE(code);
            (void)engine_->OpenRedoLog(folder_.Path(), "ib_logfile0");
            // Reopening has put the cursor back at the start of the same noise, without writing
            // the files again for each code.
            engine_->SkipAcrossBlocks(static_cast<std::int64_t>(random() % 100));
            RedoValueState state;
            Entries(state.insertPath,
                    {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())});
            // The budget runs from 0 to 39 bytes, so many values do not fit and must be refused.
            state.recordBytesLeft = static_cast<std::int64_t>(random() % 40);
            engine_->m_columnFlags.assign(8, static_cast<std::uint8_t>(random() % 2));
            auto r = Column(static_cast<std::uint8_t>(code), "varchar",
                            static_cast<std::uint16_t>(random()));
            // These ranges go beyond valid columns on purpose, such as 8 fraction digits where
            // MySQL allows 6, or 0 bytes per character.
            r.decimals = static_cast<std::uint16_t>(random() % 40);
            r.fractionDigits = static_cast<std::uint8_t>(random() % 9);
            r.bytesPerCharacter = static_cast<std::uint8_t>(random() % 5);
            const std::int64_t before = streamOffset();
            const std::int64_t limit = state.recordBytesLeft;
            (void)FormatColumnValue(*engine_, state, r);
            const std::int64_t moved = streamOffset() - before;
            EXPECT_LE(moved, limit);
            // Equality also catches a value that is charged to the record but not passed over, or
            // the reverse.
            EXPECT_EQ(moved, limit - state.recordBytesLeft);
        }
    }
}

TEST_F(RedoValueFormatTest, SaveIntoAServerSendsStringBytesAsParameters) {
    platform::OdbcConnection connection;
    platform::OdbcCommand command(connection);
    // A save into a server needs both settings: the request flag, and target 1 rather than the
    // file target 2 used below.
    app_.saveRequested = 1;
    app_.saveSettings.saveTarget = 1;
    Place(50, {'a', '\'', 'b', 0x02, 'x', 'y'});
    RedoValueState state;
    state.command = &command;
    // The entries cover the two varchars, of 3 and 0 bytes. The enum takes none and reads the byte
    // 0x02, so the last entry stays unused.
    Entries(state.insertPath, {3, 0, 2});
    EXPECT_EQ(FormatColumnValue(*engine_, state, Column(15, "varchar", 10)), "?");
    // An empty value is written as a literal and attaches no parameter, which is why the count
    // below is 1 after three columns.
    EXPECT_EQ(FormatColumnValue(*engine_, state, Column(15, "varchar", 10)), "''") << "empty value";
    auto en = Column(247, "enum", 1);
    en.columnName = "e";
    EXPECT_EQ(FormatColumnValue(*engine_, state, en), "'it''s'") << "member escaped";
    EXPECT_EQ(command.ParameterCount(), 1u) << "one parameter per \"?\"";

    // An update's new value takes the place of the logged one.
    Place(50, {'o', 'l', 'd'});
    RedoValueState update;
    update.command = &command;
    Entries(update.insertPath, {3});
    update.updateReRead = 1;
    // The list names the changed columns by number, and updateValues holds their new bytes in the
    // same order. Both remaining counts must match their lists.
    update.updatedColumnNumbers = {0};
    update.updatedColumnsRemaining = 1;
    update.updateValues = {"new"};
    update.updateValuesRemaining = 1;
    EXPECT_EQ(FormatColumnValue(*engine_, update, Column(15, "varchar", 10)), "?");
    // The bytes sent are the new value's, not the "old" that stands in the log.
    EXPECT_EQ(update.lastBytes, "new");
    EXPECT_EQ(update.updatedColumnsRemaining, 0);
    EXPECT_EQ(command.ParameterCount(), 2u);

    // A file export keeps the text and attaches nothing.
    app_.saveSettings.saveTarget = 2;
    // The same command is passed again, so its unchanged count of 2 shows that nothing was
    // attached.
    Place(50, {'a', 'b'});
    RedoValueState file;
    file.command = &command;
    Entries(file.insertPath, {2});
    EXPECT_EQ(FormatColumnValue(*engine_, file, Column(15, "varchar", 10)), "ab");
    EXPECT_EQ(command.ParameterCount(), 2u);
}

TEST_F(RedoValueFormatTest, PlaceholdersOnlyForInsertedRowsOutsideAServerSave) {
    Place(60, {'b', 'l', 'o', 'b'});
    RedoValueState state;
    // The placeholder hides a blob that is stored in full, and its four bytes are still consumed.
    // With the same flag set, FormatRedoValue below returns the bytes themselves.
    state.insertedRow = true;
    Entries(state.insertPath, {4});
    EXPECT_EQ(FormatColumnValue(*engine_, state, Column(163, "blob", 65535)), "<Blob Data>");
    EXPECT_TRUE(OnMarker());
    Place(60, {'b', 'l', 'o', 'b'});
    RedoValueState update;
    update.insertedRow = true;
    Entries(update.updatePath, {4});
    EXPECT_EQ(FormatRedoValue(*engine_, update, Column(163, "blob", 65535)), "blob");
}

}  // namespace
