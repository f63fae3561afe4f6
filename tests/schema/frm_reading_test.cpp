// The reading of .frm files on files built by hand for the cases the genuine
// files do not show, and the readers of the general-log and binary-log paths.
#include <gtest/gtest.h>

#include <cstring>

#include "frm_builder.h"
#include "platform/text.h"
#include "schema/frm_reading.h"
#include "schema/frm_types.h"
#include "schema/name_encoding.h"
#include "schema/schema_api.h"
#include "schema_test_env.h"

namespace {

// A signed INT of display width 11: low byte 27 has the sign bit set and 3 is the type code. Pass
// 0x80 as the high byte to make the column nullable; it then takes a bit in the null bitmap.
FrmField Int(const std::string& name, std::uint8_t high = 0x00) {
    return FrmField{name, 11, 27, high, 0, 0, 3, 8, 0};
}

// Each Read builds the image, overwrites the same shop/t.frm and parses it with the same engine,
// so a test can read several variants one after another but only the last one stays on disk.
class BuiltFrm : public ::testing::Test {
  protected:
    FrmTable Read(const FrmBuilder& b, FrmReadOptions options = {true, true}) {
        WriteBytes(folder_.Path() / "shop" / "t.frm", b.Build());
        return ReadFrmTable(*env_.engine, folder_.Path() / "shop" / "t.frm", options);
    }
    // Must be declared before env_, whose initializer takes the folder's path.
    TempFolder folder_;
    SchemaTestEngine env_{folder_.Path()};
};

TEST_F(BuiltFrm, ShortFilesViewsAndTables) {
    FrmBuilder b;
    b.fields = {Int("a")};
    b.defaultRecord = {0x01, 0, 0, 0, 0};
    auto bytes = b.Build();
    const auto path = folder_.Path() / "shop" / "t.frm";
    // An empty file and one that is a single byte short of 8192 sit on the low side of the size
    // limit; both must give NotTable without any column.
    for (const std::size_t size : {std::size_t{0}, std::size_t{8191}}) {
        WriteBytes(path, std::vector<std::uint8_t>(bytes.begin(),
                                                   bytes.begin() + static_cast<long>(size)));
        const FrmTable t = ReadFrmTable(*env_.engine, path, {});
        EXPECT_EQ(t.outcome, FrmOutcome::NotTable) << size;
        EXPECT_TRUE(t.columns.empty());
    }
    auto view = bytes;
    // The image keeps its full length, over 8192 bytes, so a size check cannot be what turns it
    // away. The word sits at offset 5, where the text TYPE=VIEW has it.
    std::memcpy(view.data() + 5, "VIEW", 4);
    WriteBytes(path, view);
    EXPECT_EQ(ReadFrmTable(*env_.engine, path, {}).outcome, FrmOutcome::NotTable);
    // A table of exactly 8192 bytes is read: its form section at 0 means the
    // start of the last 4096-byte block.
    FrmBuilder small;
    small.formPosition = 0;
    EXPECT_EQ(Read(small).outcome, FrmOutcome::Read);
}

TEST_F(BuiltFrm, NamesOverSeveralScreens) {
    // A screen holds 19 names: 19 fills one exactly, 20 puts a single name on a second, and 45
    // makes screens of 19, 19 and 7.
    for (const int n : {19, 20, 45}) {
        SCOPED_TRACE(n);
        FrmBuilder b;
        for (int i = 0; i < n; ++i) b.fields.push_back(Int("c" + std::to_string(i)));
        // One bitmap byte, as no column is nullable, and 4 bytes per INT: 181 bytes for 45
        // columns.
        b.defaultRecord.assign(1 + 4 * n, 0);
        const FrmTable t = Read(b);
        ASSERT_EQ(t.columns.size(), static_cast<std::size_t>(n));
        // The last name is right only if the walk crossed every screen without losing or repeating
        // a name.
        EXPECT_EQ(t.columns.back().name, "c" + std::to_string(n - 1));
        EXPECT_TRUE(t.damage.empty());
    }
}

TEST_F(BuiltFrm, MemberListsByIntervalNumber) {
    FrmBuilder b;
    // A NOT NULL ENUM stored in one byte. Its interval is the 1-based number of a list in
    // b.intervals, so several columns can name the same list.
    const auto enumField = [](const std::string& name, std::uint8_t interval) {
        return FrmField{name, 1, 8, 0x01, 0, interval, 247, 8, 0};
    };
    b.fields = {enumField("e1", 1), enumField("e2", 1), enumField("e3", 2), enumField("e4", 1),
                enumField("e5", 3)};
    // The empty second member must count as a member. If it were skipped, b would become number 2
    // and the defaults of e2 and e4 would be wrong.
    b.intervals = {{"a", "", "b"}, {"x", "y"}, {"solo"}};
    // After the bitmap byte comes one 1-based member number per column: e3 stores 2 in the list x,
    // y and so defaults to y, while e4 stores 3 in the first list and gets b.
    b.defaultRecord = {0x01, 1, 2, 2, 3, 1};
    const FrmTable t = Read(b);
    ASSERT_EQ(t.columns.size(), 5u);
    const std::vector<std::string> first = {"a", "", "b"};
    EXPECT_EQ(t.columns[0].members, first);
    EXPECT_EQ(t.columns[1].members, first);
    EXPECT_EQ(t.columns[2].members, (std::vector<std::string>{"x", "y"}));
    // A list shared by columns that are not neighbours is still theirs.
    EXPECT_EQ(t.columns[3].members, first);
    EXPECT_EQ(t.columns[4].members, std::vector<std::string>{"solo"});
    EXPECT_EQ(t.columns[0].defaultText, "a");
    // This empty text is the chosen member, number 2 of the first list, and not a missing default.
    EXPECT_EQ(t.columns[1].defaultText, "");
    EXPECT_EQ(t.columns[2].defaultText, "y");
    EXPECT_EQ(t.columns[3].defaultText, "b");
    EXPECT_EQ(t.columns[4].defaultText, "solo");
}

TEST_F(BuiltFrm, LengthsScalesAndSigns) {
    // Each case pairs a raw field record with what the reader should make of it. In the
    // initializers the numbers after the name are length, low, high, unireg, interval, type,
    // charset and comment length.
    struct Case {
        const char* note;
        FrmField field;
        // Character lengths are divided by the bytes per character: 60 bytes of utf8 give 20, but
        // 2 bytes stay 2. A DECIMAL length loses one for the point if there is a scale and one for
        // the sign if signed: 12 - 1 - 1 = 10, or 11 when unsigned. The scale is the low five bits
        // of the high byte, so 130 gives 2, while 31, 95 and 159 all hold 31 there, which for
        // FLOAT means scale 0.
        std::uint16_t length, scale;
        // Follows the low byte: bit 0 set means signed, bit 2 set means zerofill. 46 has only bit
        // 2 of the two and gives unsigned zerofill; 31 has both, which fits no sign text and gives
        // an empty one.
        const char* sign;
    } cases[] = {
        {"VARCHAR utf8 of 60 bytes", {"v", 60, 0, 0, 0, 0, 15, 33, 0}, 20, 0, ""},
        {"VARCHAR utf8 of 2 bytes", {"v", 2, 0, 0, 0, 0, 15, 33, 0}, 2, 0, ""},
        {"VARCHAR latin1", {"v", 60, 0, 0, 0, 0, 15, 8, 0}, 60, 0, ""},
        {"DECIMAL(10,2) signed", {"d", 12, 3, 2, 0, 0, 246, 8, 0}, 10, 2, "signed"},
        {"DECIMAL(11,2) unsigned", {"d", 12, 2, 2, 0, 0, 246, 8, 0}, 11, 2, "unsigned"},
        {"DECIMAL nullable F=130", {"d", 12, 3, 130, 0, 0, 246, 8, 0}, 10, 2, "signed"},
        {"DECIMAL(11,0) no default", {"d", 12, 3, 64, 0, 0, 246, 8, 0}, 11, 0, "signed"},
        {"FLOAT F=31", {"f", 12, 35, 31, 0, 0, 4, 8, 0}, 12, 0, "signed"},
        {"FLOAT F=95", {"f", 12, 35, 95, 0, 0, 4, 8, 0}, 12, 0, "signed"},
        {"FLOAT F=159", {"f", 12, 35, 159, 0, 0, 4, 8, 0}, 12, 0, "signed"},
        {"FLOAT F=66", {"f", 12, 35, 66, 0, 0, 4, 8, 0}, 12, 2, "signed"},
        {"DOUBLE F=130", {"f", 22, 46, 130, 0, 0, 5, 8, 0}, 22, 2, "unsigned zerofill"},
        {"INT sign input 31", {"i", 11, 31, 0, 0, 0, 3, 8, 0}, 11, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        FrmBuilder b;
        b.fields = {c.field};
        b.defaultRecord.assign(40, 0);
        // Passes {} in place of the fixture's {true, true}; only length, scale and sign are
        // checked here, not defaults or damage.
        const FrmTable t = Read(b, {});
        ASSERT_EQ(t.columns.size(), 1u);
        EXPECT_EQ(t.columns[0].length, c.length);
        EXPECT_EQ(t.columns[0].scale, c.scale);
        EXPECT_EQ(t.columns[0].signText, c.sign);
    }
}

// A JSON column of MySQL 5.7 takes a LONGBLOB's length and pointer in the
// default record, so the defaults after it come from their own bytes; DATETIME
// DEFAULT CURRENT_TIMESTAMP (with or without ON UPDATE) has no fixed default,
// while ON UPDATE alone keeps the stored one.
TEST_F(BuiltFrm, DefaultsAfterJsonAndDatetimeDefaultingToNow) {
    FrmBuilder b;
    b.fields = {
        {"j", 0, 0, 0x80, 0, 0, 245, 63, 0},   // JSON NULL
        {"d", 12, 3, 2, 0, 0, 246, 8, 0},      // DECIMAL(10,2) NOT NULL DEFAULT 0.00
        {"now", 19, 0, 0, 21, 0, 12, 8, 0},    // DATETIME DEFAULT CURRENT_TIMESTAMP
        {"both", 19, 0, 0, 23, 0, 18, 8, 0},   // ... ON UPDATE CURRENT_TIMESTAMP
        {"fixed", 19, 0, 0, 22, 0, 18, 8, 0},  // DEFAULT '2015-03-07 12:34:56' ON UPDATE ...
    };
    const std::uint64_t ym = 2015 * 13 + 3;
    // Below the year and month lie 5 bits of day, 5 of hour, 6 of minute and 6 of second. The
    // added constant sets the top bit of the 40-bit value, as MySQL does for values that are not
    // negative.
    const std::uint64_t fixed =
        ((ym << 22) | (7ull << 17) | (12ull << 12) | (34ull << 6) | 56) + 0x8000000000ull;
    b.defaultRecord = {0x00};                                   // null bitmap of a packed record
    // Four bytes of length and eight of pointer. Taking any other number would shift every default
    // that follows.
    b.defaultRecord.resize(b.defaultRecord.size() + 12, 0x00);  // JSON: length and pointer
    // DECIMAL(10,2) packs its 8 integer digits into 4 bytes and its 2 decimals into one. The set
    // top bit marks a value that is not negative.
    b.defaultRecord.insert(b.defaultRecord.end(), {0x80, 0, 0, 0, 0});  // 0.00
    // Type 12 takes 8 bytes and type 18 takes 5. Both columns show no default, yet their bytes
    // must still be passed over to reach the last column.
    b.defaultRecord.resize(b.defaultRecord.size() + 8, 0x00);          // DATETIME of 5.5
    b.defaultRecord.insert(b.defaultRecord.end(), {0x80, 0, 0, 0, 0});  // DATETIME(0) zero
    // The packed form is stored high byte first, unlike the little-endian numbers of the builder.
    for (int i = 4; i >= 0; --i) b.defaultRecord.push_back(static_cast<std::uint8_t>(fixed >> (8 * i)));
    const FrmTable t = Read(b);
    ASSERT_EQ(t.columns.size(), 5u);
    EXPECT_TRUE(t.damage.empty());
    EXPECT_EQ(t.columns[0].typeName, "json");
    const std::vector<std::string> defaults = {"NULL", "0.00", "", "", "2015-03-07 12:34:56"};
    for (std::size_t i = 0; i < defaults.size(); ++i)
        EXPECT_EQ(t.columns[i].defaultText, defaults[i]) << t.columns[i].name;
}

TEST_F(BuiltFrm, CommentsAreTakenByTheirLength) {
    FrmBuilder b;
    b.fields = {Int("a"), Int("b"), Int("c")};
    // More than 255, so the length needs both of its bytes: read from one byte it would be 44.
    b.fields[0].commentLength = 300;
    b.fields[2].commentLength = 5;
    // Nothing separates the comments. Column a takes 300 characters, b takes none, and c must
    // start at offset 300 to find its five.
    b.comments = std::string(300, 'x') + "later";
    b.defaultRecord.assign(13, 0);
    const FrmTable t = Read(b);
    ASSERT_EQ(t.columns.size(), 3u);
    EXPECT_EQ(t.columns[0].comment, std::string(300, 'x'));
    EXPECT_EQ(t.columns[1].comment, "");
    EXPECT_EQ(t.columns[2].comment, "later");
}

TEST_F(BuiltFrm, KeyKinds) {
    // The kinds are listed per key part, not per key, so a key of two parts contributes two equal
    // entries.
    struct Case {
        const char* note;
        std::vector<FrmKey> keys;
        // Only the first key can become the primary one, and only when it is unique (flags 0) and
        // none of its parts has the nullable bit 0x80. The byte 0x41 lacks that bit, so its key
        // still qualifies. After the unknown flags 0x7777 the next key is dropped too, though its
        // own flags are ordinary.
        std::vector<std::string> kinds;
    } cases[] = {
        {"unique NOT NULL first", {{0, {{1, 0x00, 4}}}}, {"Primary Key"}},
        {"unique NOT NULL ENUM without default first", {{0, {{1, 0x41, 1}}}}, {"Primary Key"}},
        {"unique second", {{1, {{2, 0, 4}}}, {0, {{1, 0, 4}}}}, {"Key", "Unique Key"}},
        {"unique with a nullable part first",
         {{0, {{1, 0, 4}, {2, 0x80, 4}}}},
         {"Unique Key", "Unique Key"}},
        {"fulltext", {{129, {{1, 0, 4}}}}, {"FULLTEXT Key"}},
        {"unknown flags end the walk", {{0x7777, {{1, 0, 4}}}, {1, {{2, 0, 4}}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        FrmBuilder b;
        // Column b is nullable to agree with the 0x80 its key part carries.
        b.fields = {Int("a"), Int("b", 0x80)};
        b.keys = c.keys;
        b.defaultRecord.assign(9, 0);
        const FrmTable t = Read(b);
        std::vector<std::string> kinds;
        for (const auto& k : t.keys) kinds.push_back(k.kind);
        EXPECT_EQ(kinds, c.kinds);
    }
    FrmBuilder b;
    b.fields = {Int("a"), Int("b")};
    // The parts name column 2 before column 1, and the result must keep that order instead of
    // sorting by column. Each entry repeats the part count of the whole key.
    b.keys = {{0, {{2, 0, 4}, {1, 0, 4}}}};
    b.defaultRecord.assign(9, 0);
    const FrmTable t = Read(b);
    ASSERT_EQ(t.keys.size(), 2u);
    EXPECT_EQ(t.keys[0].fieldNumber, 2);
    EXPECT_EQ(t.keys[0].partCount, 2);
    EXPECT_EQ(t.keys[1].columnNumber, 1);
}

TEST_F(BuiltFrm, OldLayoutOfElevenByteRecords) {
    FrmBuilder b;
    b.version = 7;
    b.options = 0;  // not packed: the bitmap keeps bit 0 for itself
    // The type and charset are left at 0, because an 11-byte record cannot hold them; the type
    // names expected below have to come from the pack flags.
    b.fields = {
        {"id", 11, 26, 0x00, 15, 0, 0, 0, 0},  // INT auto-increment
        {"flag", 1, 8, 0x01, 0, 1, 0, 0, 0},   // ENUM('N','Y'), storage code 8
        {"note", 10, 1, 0x80, 0, 0, 0, 0, 0},  // BINARY(10) NULL
    };
    b.intervals = {{"N", "Y"}};
    b.keys = {{0, {{1, 0, 4}}}};
    // Bit 1 of the bitmap is set for note, the first nullable column, so its default is NULL
    // although ten bytes of text are stored. Before them come 4 bytes for id and the member number
    // 2, which is Y.
    b.defaultRecord = {0x02, 0, 0, 0, 0, 2, 'a', 'b', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const FrmTable t = Read(b);
    ASSERT_EQ(t.columns.size(), 3u);
    EXPECT_EQ(t.columns[0].typeName, "int");
    EXPECT_EQ(t.columns[0].autoIncrement, 1);
    EXPECT_EQ(t.columns[1].typeName, "enum");
    EXPECT_EQ(t.columns[1].storageSize, 1);
    EXPECT_EQ(t.columns[1].defaultText, "Y");
    EXPECT_EQ(t.columns[2].typeName, "binary");
    EXPECT_EQ(t.columns[2].defaultText, "NULL");
    ASSERT_EQ(t.keys.size(), 1u);
    EXPECT_EQ(t.keys[0].kind, "Primary Key");
}

TEST_F(BuiltFrm, DamageIsReportedAndWhatCameBeforeIsKept) {
    FrmBuilder b;
    b.fields = {Int("a"), Int("b")};
    b.defaultRecord.assign(9, 0);
    // Kept from before column b is changed, so the second half of the test starts from an intact
    // image.
    auto bytes = b.Build();
    // Column b names a member list the file does not hold.
    b.fields[1] = FrmField{"b", 1, 8, 0x01, 0, 4, 247, 8, 0};
    const FrmTable t = Read(b);
    // Both columns survive the bad list number, and exactly one damage entry, hence one log line,
    // describes it.
    ASSERT_EQ(t.columns.size(), 2u);
    ASSERT_EQ(t.damage.size(), 1u);
    ReportFrmReading(*env_.engine, t);
    ASSERT_EQ(env_.LogLines().size(), 1u);
    EXPECT_NE(env_.LogLines()[0].find("member list 4"), std::string::npos);
    // A form section beyond the end of the file.
    bytes[67] = 0xFF;
    bytes[68] = 0xFF;
    // The form position now reads FF FF 00 00, or 65535, while the image is only 8578 bytes long.
    WriteBytes(folder_.Path() / "shop" / "t.frm", bytes);
    const FrmTable cut = ReadFrmTable(*env_.engine, folder_.Path() / "shop" / "t.frm", {});
    EXPECT_TRUE(cut.columns.empty());
    EXPECT_FALSE(cut.damage.empty());
}

TEST(FrmTypes, TypeNamesAndCodes) {
    TempFolder folder;
    SchemaTestEngine env(folder.Path());
    struct Case {
        // The second byte is a character set for the string types, where 63 is binary and turns
        // char into binary or text into blob. For code 255 it selects the geometry type: 1 is
        // point, and 9 matches none, giving an empty name and an unchanged code.
        std::uint8_t code, byte;
        const char* name;
        std::uint8_t finalCode;
        int counted;
    } cases[] = {
        {254, 63, "binary", 161, 0},
        {254, 33, "char", 254, 1},
        {253, 8, "varchar", 253, 1},
        {15, 63, "varbinary", 162, 1},
        {252, 63, "blob", 163, 1},
        {249, 8, "tinytext", 249, 1},
        {255, 1, "point", 168, 0},
        {255, 9, "", 255, 0},
        {17, 0, "timestamp", 17, 0},
        {18, 0, "datetime", 18, 0},
        {19, 0, "time", 19, 0},
        {246, 0, "decimal", 246, 0},
        {6, 0, "", 6, 0},
        {16, 0, "bit", 16, 0},
        {14, 0, "date", 14, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        // Reset for each case, since a call adds to the running count instead of setting it.
        env.engine->schema.m_stringColumnCount = 0;
        // The code is passed by reference and may be replaced, as 254 becomes 161 for binary, so
        // each case needs its own variable.
        std::uint8_t code = c.code;
        EXPECT_EQ(TypeNameFromTypeCode(*env.engine, code, c.byte), c.name);
        EXPECT_EQ(code, c.finalCode);
        EXPECT_EQ(env.engine->schema.m_stringColumnCount, c.counted);
    }
    // Here the type has to be found from the two pack-flag bytes. Low byte 8 shows why both are
    // needed: with high byte 128 it is a tinyint, with 129 an enum, and with 0 nothing, leaving
    // the code at 8.
    struct PackCase {
        std::uint8_t low, high;
        const char* name;
        std::uint8_t finalCode;
    } packCases[] = {
        {8, 128, "tinyint", 1},     {8, 0, "", 8},
        {8, 129, "enum", 247},      {10, 2, "set", 248},
        {15, 63, "varbinary", 162}, {253, 8, "varchar", 15},
        {26, 0, "int", 3},          {112, 0, "date", 10},
        {171, 0, "double", 5},      {1, 0, "binary", 161},
    };
    for (const auto& c : packCases) {
        SCOPED_TRACE(static_cast<int>(c.low));
        std::uint8_t code = c.low;
        EXPECT_EQ(TypeNameFromPackFlags(*env.engine, code, c.high), c.name);
        EXPECT_EQ(code, c.finalCode);
    }
    // In binary 27 is 11011, with bit 0 set; 26 is 11010, with bits 0 and 2 clear; 30 is 11110,
    // with bit 2 set; 31 sets both and gives no text.
    EXPECT_EQ(SignTextFromPackFlags(3, 27), "signed");
    EXPECT_EQ(SignTextFromPackFlags(3, 26), "unsigned");
    EXPECT_EQ(SignTextFromPackFlags(3, 30), "unsigned zerofill");
    EXPECT_EQ(SignTextFromPackFlags(3, 31), "");
    EXPECT_EQ(SignTextFromPackFlags(246, 3), "signed");
    EXPECT_EQ(SignTextFromPackFlags(9, 74), "unsigned");
    // A string type has no sign text, whatever its bits say.
    EXPECT_EQ(SignTextFromPackFlags(254, 3), "");
}

TEST(FrmTypes, MyisamIndexTellsOldVarcharFromChar) {
    // The folder's own name holds "frm": only the extension is replaced.
    TempFolder folder;
    SchemaTestEngine env(folder.Path());
    const auto dir = folder.Path() / "frmdb";
    FrmBuilder b;
    WriteBytes(dir / "t.frm", b.Build());
    // The call receives no path, so the open .frm file is what leads it to the .MYI file of the
    // same table.
    ASSERT_TRUE(env.engine->schema.m_frmFile.Open(dir / "t.frm"));
    std::uint8_t code = 0;
    // With no index file to consult, the answer falls back to char.
    EXPECT_EQ(TypeNameFromPackFlags(*env.engine, code, 0), "char");
    EXPECT_EQ(code, 254);
    // The two index files differ only in the byte at offset 5: 1 makes the column a varchar, 0 a
    // char.
    WriteBytes(dir / "t.MYI", {0xFE, 0xFE, 7, 1, 0, 1, 0, 0});
    code = 0;
    EXPECT_EQ(TypeNameFromPackFlags(*env.engine, code, 0), "varchar");
    EXPECT_EQ(code, 15);
    WriteBytes(dir / "t.MYI", {0xFE, 0xFE, 7, 1, 0, 0, 0, 0});
    // The call before left 15 here, so the code must be set back to the ambiguous 0.
    code = 0;
    EXPECT_EQ(TypeNameFromPackFlags(*env.engine, code, 0), "char");
}

TEST(TableFileNames, DecodeEncodeAndFind) {
    EXPECT_EQ(DecodeTableFileName("my@0020table"), "my table");
    EXPECT_EQ(DecodeTableFileName("a@002db@002ec"), "a-b.c");
    EXPECT_EQ(DecodeTableFileName("caf@00e9"), "caf\xc3\xa9");
    EXPECT_EQ(DecodeTableFileName("x@0Gy"), "x@0Gy");  // two-character codes stay
    // Neither is decoded: the first would put a zero character into the name, and the second is
    // too short for a four-digit code.
    EXPECT_EQ(DecodeTableFileName("@0000@12"), "@0000@12");
    EXPECT_EQ(EncodeTableFileName("a-b.c"), "a@002db@002ec");
    // Dots and slashes are encoded, so an encoded name stays one path component and cannot climb
    // out of its folder.
    EXPECT_EQ(EncodeTableFileName("../x"), "@002e@002e@002fx");
    EXPECT_EQ(EncodeTableFileName("caf\xc3\xa9"), "caf@00e9");
    // A byte that is not valid UTF-8 is encoded by its own value instead of being dropped.
    EXPECT_EQ(EncodeTableFileName("bad\xff"), "bad@00ff");
    EXPECT_EQ(DecodeTableFileName(EncodeTableFileName("a b\\c/d")), "a b\\c/d");
    EXPECT_FALSE(IsPlainPathComponent(".."));
    EXPECT_FALSE(IsPlainPathComponent("a/b"));
    // The explicit length keeps the zero byte and what follows; from the bare literal the string
    // would be just a.
    EXPECT_FALSE(IsPlainPathComponent(std::string("a\0b", 3)));
    EXPECT_TRUE(IsPlainPathComponent("sales"));

    TempFolder folder;
    // The single byte is no valid table, which does not matter: the search goes by names alone and
    // ignores case.
    WriteBytes(folder.Path() / "Shop" / "Orders.frm", {1});
    WriteBytes(folder.Path() / "my@0020db" / "t@002d1.frm", {1});
    WriteBytes(folder.Path() / "mysql" / "user.frm", {1});
    EXPECT_EQ(FindFrmFile(folder.Path(), "shop", "orders"), folder.Path() / "Shop" / "Orders.frm");
    EXPECT_EQ(FindFrmFile(folder.Path(), "my db", "t-1"),
              folder.Path() / "my@0020db" / "t@002d1.frm");
    // The file does exist, so this shows that the mysql database itself is left out.
    EXPECT_FALSE(FindFrmFile(folder.Path(), "mysql", "user").has_value());
    EXPECT_FALSE(FindFrmFile(folder.Path(), "..", "Shop").has_value());
    // The path would lead back to a file that exists, so only the check of the name can make this
    // fail.
    EXPECT_FALSE(FindFrmFile(folder.Path(), "Shop", "../Shop/Orders").has_value());
    // Without a data folder nothing is found, not even beside the program.
    const std::filesystem::path before = std::filesystem::current_path();
    // From here a relative search would find Shop/Orders.frm, so an empty folder argument must be
    // refused outright.
    std::filesystem::current_path(folder.Path());
    EXPECT_FALSE(FindFrmFile({}, "Shop", "Orders").has_value());
    // The working directory belongs to the whole process, so it is restored before other tests run
    // and before the temporary folder goes away.
    std::filesystem::current_path(before);
}

// The two readers of the log paths over one built table.
class LogPathReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        FrmBuilder b;
        b.fields = {
            {"d", 12, 3, 2, 0, 0, 246, 8, 0},     // DECIMAL(10,2)
            {"f", 12, 35, 3, 0, 0, 4, 8, 0},      // FLOAT(12,3)
            {"s", 8, 64, 0x02, 0, 1, 248, 8, 0},  // SET of 8 bytes
            {"e", 2, 16, 0x01, 0, 2, 247, 8, 0},  // ENUM of 2 bytes
            {"v", 60, 0, 0x80, 0, 0, 15, 33, 0},  // VARCHAR(20) utf8, nullable
            {"id", 11, 27, 0, 15, 0, 3, 8, 0},    // INT auto-increment
        };
        b.intervals = {{"a", "b"}, {"x"}};
        b.keys = {{0, {{6, 0, 4}}}};
        // The columns need 85 of these bytes: 1 for the bitmap, then 5, 4, 8, 2, 61 (a length byte
        // and 60 bytes of text) and 4.
        b.defaultRecord.assign(100, 0);
        WriteBytes(folder_.Path() / "shop" / "orders.frm", b.Build());
    }
    TempFolder folder_;
    SchemaTestEngine env_{folder_.Path()};
};

TEST_F(LogPathReaders, GeneralLogArraysAndNodes) {
    SchemaWork& w = env_.engine->schema;
    EXPECT_FALSE(ReadFrmDefinition(*env_.engine, "shop", "orders").empty());
    EXPECT_EQ(w.m_generalColumnNames, (std::vector<std::string>{"d", "f", "s", "e", "v", "id"}));
    EXPECT_EQ(w.m_generalColumnTypes,
              (std::vector<std::string>{"decimal", "float", "set", "enum", "varchar", "int"}));
    // Lengths are texts here, with the scale after a comma where there is one. The 8-byte SET is
    // given as 5 on this path, but as 8 by the binary-log reader.
    EXPECT_EQ(w.m_generalColumnLengths,
              (std::vector<std::string>{"10,2", "12,3", "5", "2", "20", "11"}));
    EXPECT_EQ(w.m_generalColumnNullTexts[4], "NULL");
    EXPECT_EQ(w.m_generalColumnAutoIncrement, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 1}));
    // One node per column, in column order, each carrying its database and column names besides
    // its members.
    ASSERT_EQ(env_.engine->m_tableDefinitions.Size(), 6u);
    EXPECT_EQ(env_.engine->m_tableDefinitions[2].members, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(env_.engine->m_tableDefinitions[2].databaseName, "shop");
    EXPECT_EQ(env_.engine->m_tableDefinitions[3].columnName, "e");
}

TEST_F(LogPathReaders, BinaryLogColumnsAndKeys) {
    SchemaWork& w = env_.engine->schema;
    EXPECT_FALSE(ReadBinlogFrmDefinition(*env_.engine, "shop", "orders").empty());
    ASSERT_EQ(w.m_binlogColumns.size(), 6u);
    EXPECT_EQ(w.m_binlogColumns[0]->length, 10);
    EXPECT_EQ(w.m_binlogColumns[0]->scale, 2);
    EXPECT_EQ(w.m_binlogColumns[0]->typeCode, 246);
    // For SET and ENUM the length is the storage size in bytes, 8 and 2, whereas the varchar is
    // counted in characters, 60 / 3 = 20.
    EXPECT_EQ(w.m_binlogColumns[2]->length, 8);
    EXPECT_EQ(w.m_binlogColumns[2]->members, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(w.m_binlogColumns[3]->length, 2);
    EXPECT_EQ(w.m_binlogColumns[4]->length, 20);
    EXPECT_EQ(w.m_binlogColumns[4]->nullText, "NULL");
    EXPECT_EQ(w.m_binlogColumns[5]->autoIncrement, 1);
    ASSERT_EQ(w.m_binlogKeys.size(), 1u);
    // Column numbers count from 1, so 6 means the entry at index 5, id.
    EXPECT_EQ(w.m_binlogKeys[0].columnNumber, 6);
}

TEST_F(LogPathReaders, NothingForMysqlMissingFilesAndViews) {
    SchemaWork& w = env_.engine->schema;
    EXPECT_EQ(ReadBinlogFrmDefinition(*env_.engine, "mysql", "orders"), "");
    EXPECT_EQ(ReadBinlogFrmDefinition(*env_.engine, "shop", "missing"), "");
    EXPECT_EQ(ReadFrmDefinition(*env_.engine, "shop", "missing"), "");
    // Plain text without the binary header; TYPE=VIEW at the start puts VIEW at offset 5.
    std::vector<std::uint8_t> view(300, ' ');
    std::memcpy(view.data(), "TYPE=VIEW", 9);
    WriteBytes(folder_.Path() / "shop" / "v.frm", view);
    // The returned text is not empty for a view, unlike for a missing file, so a caller has to
    // look at the columns to learn whether a table was read.
    EXPECT_FALSE(ReadBinlogFrmDefinition(*env_.engine, "shop", "v").empty());
    EXPECT_TRUE(w.m_binlogColumns.empty());
    EXPECT_FALSE(ReadFrmDefinition(*env_.engine, "shop", "v").empty());
    EXPECT_TRUE(w.m_generalColumnNames.empty());
    EXPECT_EQ(env_.engine->m_tableDefinitions.Size(), 0u);
}

}  // namespace
