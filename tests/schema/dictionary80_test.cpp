// The MySQL 8 dictionary readers over mysql.ibd files laid out by the test as
// the dictionary's pages are described (no genuine mysql.ibd is available
// here), over damaged copies of them, and over genuine MySQL 8 pages of
// mariadb-test-data for the version field and the record chain.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "schema/dictionary80.h"
#include "schema/schema_api.h"
#include "schema_test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the highest byte first and keeps only the low width bytes: 80011 in four bytes is 00 01
// 38 8B.
Bytes BE(std::uint64_t v, int width) {
    Bytes b;
    for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One record: bytes placed relative to its origin (negative: the header).
struct Rec {
    // An offset within the page, not the file; Ibd8::Page adds the page's base.
    std::int64_t origin;
    std::vector<std::pair<std::int64_t, Bytes>> bytes;
};

// Builds the image of a tablespace with 16384-byte pages in memory. Whatever is not put there
// stays zero, so a page that a test leaves out reads as all zeros.
class Ibd8 {
  public:
    Ibd8(std::size_t pages, std::uint32_t version) : file_(pages * 16384, 0) {
        Put(8, BE(version, 4));
    }
    // Fills in the page header fields and links the records in the order given, which need not be
    // the order of their origins. Records must be spaced by the caller, since nothing here checks
    // for overlap.
    void Page(std::uint32_t number, std::uint16_t level, std::uint32_t next,
              const std::vector<Rec>& recs) {
        const std::size_t base = std::size_t{number} * 16384;
        Put(base + 4, BE(number, 4));
        Put(base + 12, BE(next, 4));
        Put(base + 40, BE(12000, 2));  // heap top
        Put(base + 54, BE(recs.size(), 2));
        Put(base + 64, BE(level, 2));
        // Links are distances from one origin to the next, stored two bytes before the origin. The
        // chain starts from offset 99, so a first record at 200 is stored as 101 at offset 97.
        if (!recs.empty()) Put(base + 97, BE(static_cast<std::uint16_t>(recs[0].origin - 99), 2));
        for (std::size_t i = 0; i < recs.size(); ++i) {
            const std::int64_t o = recs[i].origin;
            for (const auto& [at, b] : recs[i].bytes)
                Put(static_cast<std::size_t>(static_cast<std::int64_t>(base) + o + at), b);
            // The last record links to offset 112. From an origin of 800 that is -688, which the
            // 16-bit cast stores as 64848.
            const std::int64_t to = i + 1 < recs.size() ? recs[i + 1].origin : 112;
            Put(static_cast<std::size_t>(static_cast<std::int64_t>(base) + o - 2),
                BE(static_cast<std::uint16_t>(to - o), 2));
        }
    }
    void Put(std::size_t at, const Bytes& b) {
        // at() throws when a write falls outside the image, so a wrong offset in a test fails at
        // once instead of corrupting memory.
        for (std::size_t i = 0; i < b.size(); ++i) file_.at(at + i) = b[i];
    }
    // Gives out the bytes themselves, so a test can damage them or take a shortened copy.
    Bytes& File() { return file_; }

  private:
    Bytes file_;
};

// The name's length lies in front of the origin and the name itself at 29. With origin 200 and
// "shop", offset 193 holds 4 and the name starts at 229.
Rec SchemaRec(std::int64_t o, std::uint64_t id, const std::string& name) {
    return {o, {{-7, {static_cast<std::uint8_t>(name.size())}}, {0, BE(id, 8)}, {29, Text(name)}}};
}

// Seven different bytes, so that reading them in the wrong order shows up when the test compares
// the tag with 0x01020304050607.
const Bytes kTag = {1, 2, 3, 4, 5, 6, 7};

// Everything after the name is packed without gaps, so its place depends on the lengths of name
// and engine. For "orders" and "InnoDB" the engine starts at 36, the view byte is at 46 and the
// kind byte at 55.
Rec TableRec(std::int64_t o, std::uint64_t id, std::uint64_t schema, const std::string& name,
             const std::string& engine, std::uint8_t view, std::uint8_t kind, Bytes tag = kTag) {
    return {
        o,
        {{-9, {static_cast<std::uint8_t>(name.size())}},
         {-10, {static_cast<std::uint8_t>(engine.size())}},
         {0, BE(id, 8)},
         {12, tag},
         {21, BE(schema, 8)},
         {29, Cat({Text(name), {0}, Text(engine), {0, 0, 0, 0}, {view}, Bytes(8, 0), {kind}})}}};
}

// An entry of a page above the leaves: an eight-byte key, then the number of the child page. The
// key is 1 in each of them, as the sample trees have one entry per upper page.
Rec NodePointer(std::int64_t o, std::uint32_t child) {
    return {o, {{0, BE(1, 8)}, {8, BE(child, 4)}}};
}

// A column record of layout Z (second null-flag byte 200): its default and
// then, after two ";", the key byte and the column-type text.
Rec ColumnRec(std::int64_t o, std::uint64_t tableId, const std::string& name, std::uint8_t code,
              bool notNull, bool isUnsigned, std::uint32_t length, const std::string& defaultText,
              const std::string& typeText, Bytes atP = {}) {
    const std::int64_t l1 = static_cast<std::int64_t>(name.size());
    // The width of the field at p depends on the type code, and everything behind it moves along.
    const int t =
        (code == 14 || code == 15 || (code >= 16 && code <= 17) || (code >= 22 && code <= 31)) ? 4
                                                                                               : 8;
    // For "state" with code 22, p is 46, q is 46 + 4 + 9 = 59, the default "b" lies at 63 and the
    // option text starts at 66.
    const std::int64_t p = 41 + l1;
    const std::int64_t q = p + t + 9;
    const std::int64_t s = 4;
    const std::int64_t v = static_cast<std::int64_t>(defaultText.size());
    Rec r{o,
          {{-7, {200}},
           {-8, {0}},
           {-9, {static_cast<std::uint8_t>(l1)}},
           {-10, {4}},
           {-11, {0}},
           {-12, {static_cast<std::uint8_t>(v)}},
           {-13, {0}},
           {0, BE(99, 8)},
           {12, kTag},
           {21, BE(tableId, 8)},
           {29, Text(name)},
           {29 + l1, BE(1, 4)},
           {33 + l1, {code}},
           {34 + l1, {static_cast<std::uint8_t>(notNull ? 0x80 : 0)}},
           {35 + l1, {0x80}},
           {36 + l1, {static_cast<std::uint8_t>(isUnsigned ? 0 : 0x80)}},
           {37 + l1, BE(length, 4)},
           {q + s, Text(defaultText)},
           {q + s + v + 2, Cat({Text("opt=1;more=2;"), {'K'}, Text(typeText), {0x80}})}}};
    // The caller must keep atP within the t bytes reserved at p. The decimal column passes two
    // four-byte numbers, which fill its eight exactly.
    if (!atP.empty()) r.bytes.push_back({p, atP});
    return r;
}

// A small dictionary of MySQL 8.0.11: schemata root 62 (a leaf), tables root
// 76 (one level above two leaves), columns root 22 (above one leaf).
Ibd8 SampleDictionary() {
    // The version decides which pages are read as roots, so 80011 and the page numbers 62, 76 and
    // 22 must change together.
    Ibd8 ibd(120, 80011);
    ibd.Page(62, 0, 0xFFFFFFFF,
             {SchemaRec(200, 5, "shop"), SchemaRec(400, 6, "sys"), SchemaRec(600, 7, "Sys"),
              SchemaRec(800, 8, "mysql")});
    ibd.Page(76, 1, 0xFFFFFFFF, {NodePointer(125, 90)});
    ibd.Page(
        90, 0, 91,
        {TableRec(200, 1001, 5, "orders", "InnoDB", 0, 1), TableRec(400, 1002, 5, "v1", "", 1, 0),
         TableRec(600, 1003, 5, "legacy", "myisam", 0, 0)});
    ibd.Page(91, 0, 0xFFFFFFFF,
             {TableRec(200, 1004, 5, "tmp", "InnoDB", 0, 3),
              TableRec(400, 1005, 8, "user", "InnoDB", 0, 1),
              TableRec(600, 1006, 7, "notes", "innodb", 0, 1)});
    ibd.Page(22, 1, 0xFFFFFFFF, {NodePointer(125, 100)});
    // The last record belongs to table 1002, the view, so its column has no loaded table to go to.
    // Origins are 400 apart to leave room for the type texts.
    ibd.Page(100, 0, 0xFFFFFFFF,
             {ColumnRec(200, 1001, "id", 4, true, true, 10, "", "int unsigned"),
              ColumnRec(600, 1001, "state", 22, false, false, 8, "b", "enum('a','b','c')"),
              ColumnRec(1000, 1001, "note", 16, false, false, 120, "", "varchar(30)"),
              ColumnRec(1400, 1001, "price", 21, true, false, 0, "", "decimal(10,2)",
                        Cat({BE(10, 4), BE(2, 4)})),
              ColumnRec(1800, 1006, "body", 27, false, false, 65535, "", "blob"),
              ColumnRec(2200, 1002, "lost", 4, true, false, 11, "", "int")});
    return ibd;
}

class Dictionary80 : public ::testing::Test {
  protected:
    // Sets the path again on each call, so a test can write several dictionaries one after another
    // and load each with the same engine.
    void Write(Ibd8& ibd) {
        WriteBytes(folder_.Path() / "mysql.ibd", ibd.File());
        env_.app.dictionaryFilePath = folder_.Path() / "mysql.ibd";
    }
    // Compares names exactly, so "sys" and "Sys" are different schemata. The engine keeps
    // ownership of the result, and nullptr means that no such schema was loaded.
    const MySqlInfo* Schema(const std::string& name) {
        for (const auto& s : env_.engine->schema.m_dictionarySchemas) {
            if (s->name == name) return s.get();
        }
        return nullptr;
    }
    // Must stay declared before env_, whose initializer uses the folder's path.
    TempFolder folder_;
    SchemaTestEngine env_{folder_.Path()};
};

TEST_F(Dictionary80, RootPagesByVersion) {
    struct Case {
        std::uint32_t version;
        const char* digits;
        bool known;
        std::uint16_t s, t, c;
    } cases[] = {
        {80011, "", true, 62, 76, 22},
        {80004, "", true, 62, 76, 22},
        {80012, "", true, 62, 77, 22},
        {80015, "", true, 62, 77, 22},
        {80016, "", true, 65, 80, 25},
        {80021, "", true, 65, 80, 25},
        {80031, "", false, 0, 0, 0},
        {0, "80002", true, 19, 24, 34},
        {0, "80003", true, 20, 25, 35},
        // Only the low byte of 80139 is 139: the whole number decides.
        {80139, "", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Starts from 1 so that an unknown version passes only if the call itself sets all three
        // to 0.
        std::uint16_t s = 1, t = 1, col = 1;
        EXPECT_EQ(Dictionary80RootPages(c.version, c.digits, s, t, col), c.known);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(t, c.t);
        EXPECT_EQ(col, c.c);
    }
}

TEST_F(Dictionary80, SchemataTablesAndColumns) {
    Ibd8 ibd = SampleDictionary();
    Write(ibd);
    LoadDictionary80(*env_.engine);
    EXPECT_EQ(env_.app.dictionaryLoaded, 1);
    // "sys" and "mysql" are left out while "Sys" stays, so the filter on system schemata is
    // case-sensitive.
    EXPECT_EQ(env_.engine->schema.m_schemaNames, (std::vector<std::string>{"shop", "Sys"}));
    const MySqlInfo* shop = Schema("shop");
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->id, 5u);
    std::vector<std::string> tables;
    for (const auto& t : shop->tables) tables.push_back(t->tableName + ":" + t->storageEngine);
    // The view v1 and the table tmp, whose kind byte is 3, are missing from the list. "legacy"
    // shows that an engine other than InnoDB is no reason to drop a table.
    EXPECT_EQ(tables, (std::vector<std::string>{"orders:InnoDB", "legacy:myisam"}));
    ASSERT_EQ(Schema("Sys")->tables.size(), 1u);

    const TableInfo& orders = *shop->tables[0];
    EXPECT_EQ(orders.schemaName, "shop");
    EXPECT_EQ(orders.dictionaryTableId, 1001u);
    EXPECT_EQ(orders.tablesRecordTag, 0x01020304050607u);
    EXPECT_EQ(orders.dictionaryColumnCount, 4);
    // "state" and "note" are the two columns built with notNull false.
    EXPECT_EQ(orders.nullableColumnCount, 2);
    std::vector<const ColumnInfo*> cols;
    for (const ColumnInfo* c = orders.firstColumn; c; c = c->next) cols.push_back(c);
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[0]->name, "id");
    EXPECT_EQ(cols[0]->typeName, "int");
    EXPECT_EQ(cols[0]->nullText, "not null");
    EXPECT_EQ(cols[0]->signText, "unsigned");
    EXPECT_EQ(cols[0]->length, 10);
    EXPECT_EQ(cols[1]->typeName, "enum");
    EXPECT_EQ(cols[1]->members, (std::vector<std::string>{"'a'", "'b'", "'c'"}));
    EXPECT_EQ(cols[1]->defaultText, "b");
    EXPECT_EQ(cols[1]->nullText, "null");
    EXPECT_EQ(cols[2]->typeName, "varchar");
    // The length comes from the text varchar(30), while the record stores 120 bytes; 120 / 30
    // gives the 4 bytes per character checked below.
    EXPECT_EQ(cols[2]->length, 30);
    EXPECT_EQ(cols[2]->typeCode, 16);
    EXPECT_EQ(cols[2]->storedLength, 120u) << "the dictionary's length is in bytes";
    EXPECT_EQ(cols[2]->bytesPerCharacter, 4);
    EXPECT_EQ(cols[3]->typeName, "decimal");
    // The record's length field is 0 for this column, so 10 and 2 cannot have come from there.
    EXPECT_EQ(cols[3]->length, 10);
    EXPECT_EQ(cols[3]->scale, 2);
    EXPECT_EQ(cols[3]->signText, "signed");
    const TableInfo& notes = *Schema("Sys")->tables[0];
    ASSERT_NE(notes.firstColumn, nullptr);
    EXPECT_EQ(notes.firstColumn->typeName, "blob");
    // The record holds code 27, so typeCode is not always the stored byte; the varchar above keeps
    // its 16.
    EXPECT_EQ(notes.firstColumn->typeCode, 165);
    // One definition node per ENUM or SET column.
    ASSERT_EQ(env_.engine->m_tableDefinitions.Size(), 1u);
    EXPECT_EQ(env_.engine->m_tableDefinitions[0].tableName, "orders");
    EXPECT_EQ(env_.engine->m_tableDefinitions[0].members.size(), 3u);
    EXPECT_TRUE(env_.LogLines().empty());
    // The loader has to close the file itself, because the engine outlives the load.
    EXPECT_FALSE(env_.engine->m_dictionaryFile.IsOpen());
}

TEST_F(Dictionary80, MembersOfColumnTypeTexts) {
    // Members keep their quotes, and a text that names none gives an empty vector.
    EXPECT_EQ(Dictionary80Members("enum('a')"), std::vector<std::string>{"'a'"});
    EXPECT_EQ(Dictionary80Members("enum('a','b','c')"),
              (std::vector<std::string>{"'a'", "'b'", "'c'"}));
    EXPECT_EQ(Dictionary80Members("set('x,y')"), (std::vector<std::string>{"'x", "y'"}));
    EXPECT_TRUE(Dictionary80Members("set()").empty());
    EXPECT_TRUE(Dictionary80Members("").empty());
}

TEST_F(Dictionary80, StopUnsupportedAndMissing) {
    Ibd8 ibd = SampleDictionary();
    Write(ibd);
    // A load that is stopped leaves dictionaryLoaded at 0 and logs nothing, which the count of one
    // line further down relies on.
    env_.app.stopFlag = 1;
    LoadDictionary80(*env_.engine);
    EXPECT_EQ(env_.app.dictionaryLoaded, 0);
    env_.app.stopFlag = 0;

    Ibd8 newer(120, 80031);
    Write(newer);
    LoadDictionary80(*env_.engine);
    // The flag is set even though the version is refused, so it does not tell that any schema was
    // read.
    EXPECT_EQ(env_.app.dictionaryLoaded, 1);
    EXPECT_TRUE(env_.engine->schema.m_dictionarySchemas.empty());
    ASSERT_EQ(env_.LogLines().size(), 1u);
    EXPECT_NE(env_.LogLines()[0].find("8.0.31 is not supported"), std::string::npos);

    // Version digits of the oldest releases.
    Ibd8 oldest(120, 0);
    // Page 20 is the schemata root for the digits 80003. The record is written out by hand because
    // its name length lies at -6, where SchemaRec puts it at -7.
    oldest.Page(20, 0, 0xFFFFFFFF, {{200, {{-6, {4}}, {0, BE(5, 8)}, {29, Text("shop")}}}});
    Write(oldest);
    std::vector<std::uint8_t> sdi(40, ' ');
    // The version field of this file is 0, so the release has to come from the five digits at
    // offset 27 of the .sdi file beside it.
    std::memcpy(sdi.data() + 27, "80003", 5);
    WriteBytes(folder_.Path() / "performance_sche_3.sdi", sdi);
    LoadDictionary80(*env_.engine);
    EXPECT_EQ(env_.engine->schema.m_schemaNames.back(), "shop");

    env_.app.dictionaryFilePath = folder_.Path() / "missing.ibd";
    LoadDictionary80(*env_.engine);
    EXPECT_EQ(env_.app.dictionaryLoaded, 1);
}

TEST_F(Dictionary80, DamagedPagesEndCleanly) {
    // A leaf chain that comes back to itself, and a node pointer out of the file.
    Ibd8 loop = SampleDictionary();
    // Replaces the end mark in page 91's next-page field, so the leaves run 90, 91, 90 and so on.
    loop.Put(91 * 16384 + 12, BE(90, 4));
    // Overwrites the child number of the only entry in the columns root; the file has just 120
    // pages.
    loop.Put(22 * 16384 + 125 + 8, BE(5000, 4));
    Write(loop);
    LoadDictionary80(*env_.engine);
    EXPECT_EQ(env_.LogLines().size(), 2u);
    ASSERT_NE(Schema("shop"), nullptr);
    // Still two tables: going round the loop must not add "orders" and "legacy" a second time.
    EXPECT_EQ(Schema("shop")->tables.size(), 2u);

    // Random bytes over every page the readers visit.
    std::mt19937 random(11);
    // The first test of the inner loop holds for any random value, so each round damages at least
    // one byte. The fixed seed lets a failing round be repeated with the same build.
    for (int round = 0; round < 300; ++round) {
        Ibd8 bad = SampleDictionary();
        for (int k = 0; k < 1 + static_cast<int>(random() % 60); ++k) {
            // Page 0 is included because it holds the version, so some rounds can also end in a
            // refused dictionary.
            static const std::uint32_t kPages[] = {0, 62, 76, 90, 91, 22, 100};
            const std::size_t at = kPages[random() % 7] * 16384 + random() % 16384;
            bad.File()[at] = static_cast<std::uint8_t>(random());
        }
        // A new folder and engine for each round keep the results of one damaged file out of the
        // next.
        TempFolder folder;
        SchemaTestEngine env(folder.Path());
        WriteBytes(folder.Path() / "mysql.ibd", bad.File());
        env.app.dictionaryFilePath = folder.Path() / "mysql.ibd";
        LoadDictionary80(*env.engine);
        EXPECT_EQ(env.app.dictionaryLoaded, 1);
    }
    // Cut short anywhere.
    Ibd8 good = SampleDictionary();
    // Gives 17 lengths, beginning with an empty file. The extra 999 moves each cut further into
    // its page, from 0 up to 15984, so headers and record areas are both hit.
    for (std::size_t cut = 0; cut < good.File().size(); cut += 16384 * 7 + 999) {
        TempFolder folder;
        SchemaTestEngine env(folder.Path());
        WriteBytes(folder.Path() / "mysql.ibd",
                   Bytes(good.File().begin(), good.File().begin() + static_cast<long>(cut)));
        env.app.dictionaryFilePath = folder.Path() / "mysql.ibd";
        LoadDictionary80(*env.engine);
        EXPECT_EQ(env.app.dictionaryLoaded, 1);
    }
}

// A leaf record that points at itself, or at a record overlapping one met
// before, on every leaf of a long chain: each page's walk stops there with a
// line, instead of visiting its 16-bit record count of copies.
TEST_F(Dictionary80, RecordChainsThatComeBackStopAtTheRecordAlreadyMet) {
    struct Case {
        const char* name;
        std::uint16_t next;  // the first record's next-record offset
    } cases[] = {{"itself", 0}, {"overlapping", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The leaves are pages 100 to 159, which makes the file 160 pages long.
        constexpr std::uint32_t kFirstLeaf = 100, kLeaves = 60;
        Ibd8 ibd(kFirstLeaf + kLeaves, 80011);
        ibd.Page(62, 1, 0xFFFFFFFF, {NodePointer(125, kFirstLeaf)});
        for (std::uint32_t p = kFirstLeaf; p < kFirstLeaf + kLeaves; ++p) {
            const std::uint32_t next = p + 1 < kFirstLeaf + kLeaves ? p + 1 : 0xFFFFFFFF;
            ibd.Page(p, 0, next, {SchemaRec(200, p, "s" + std::to_string(p))});
            // Replaces the link that Page wrote at 200 - 2. With 0 the record leads to itself,
            // with 3 to offset 203, inside its own bytes.
            ibd.Put(std::size_t{p} * 16384 + 198, BE(c.next, 2));
            // The true count is 1; the largest 16-bit value keeps the count from ending the walk
            // before the chain check does.
            ibd.Put(std::size_t{p} * 16384 + 54, BE(65535, 2));
        }
        TempFolder folder;
        SchemaTestEngine env(folder.Path());
        WriteBytes(folder.Path() / "mysql.ibd", ibd.File());
        env.app.dictionaryFilePath = folder.Path() / "mysql.ibd";
        LoadDictionary80(*env.engine);
        // One schema per leaf (the overlapping record is not one), and one
        // line per damaged page.
        EXPECT_EQ(env.engine->schema.m_dictionarySchemas.size(), kLeaves);
        const auto lines = env.LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("the record chain of page 100 comes back to a record at offset"),
                  std::string::npos)
            << lines[0];
        EXPECT_LE(lines.size(), kLeaves + 2u);
    }
}

// Checks the readers against pages the test did not build, and is skipped when the data folder is
// missing.
TEST_F(Dictionary80, GenuineMySql8Pages) {
    const auto root = MysqlTestDataFolder();
    if (root.empty()) GTEST_SKIP() << "mariadb-test-data is not installed";
    const auto t2 = root / "std_data/mysql80/t2.ibd";
    // The version field of a genuine MySQL 8.0.31 tablespace: not a dictionary
    // this program knows the pages of.
    WriteBytes(folder_.Path() / "mysql.ibd", ReadBytes(t2));
    env_.app.dictionaryFilePath = folder_.Path() / "mysql.ibd";
    LoadDictionary80(*env_.engine);
    ASSERT_EQ(env_.LogLines().size(), 1u);
    EXPECT_NE(env_.LogLines()[0].find("8.0.31"), std::string::npos);
    // The record chain of its clustered index (table t2 (i INT PRIMARY KEY)):
    // four records in key order, each key an INT with its sign bit set.
    ASSERT_TRUE(env_.engine->m_dictionaryFile.Open(t2));
    const auto origins = Dictionary80LeafRecords(*env_.engine, 4);
    ASSERT_EQ(origins.size(), 4u);
    const auto bytes = ReadBytes(t2);
    std::uint32_t previous = 0;
    for (const auto o : origins) {
        // The origins are offsets within page 4, so the page's start is added to find them in the
        // file.
        const std::size_t at = 4 * 16384 + static_cast<std::size_t>(o);
        const std::uint32_t key =
            (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        // InnoDB flips the sign bit of a signed INT so that keys sort as plain bytes: 1 is stored
        // as 0x80000001. That is why an unsigned comparison gives the key order here.
        EXPECT_GE(key, 0x80000000u);
        EXPECT_GT(key, previous);
        previous = key;
    }
}

}  // namespace
