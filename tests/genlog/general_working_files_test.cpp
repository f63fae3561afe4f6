#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "genlog/general_working_files.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
void Put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

struct Folder {
    fs::path dir = fs::temp_directory_path() / ("quandrel-genwork-" + std::to_string(::getpid()));
    Folder() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

GeneralTableEntry Statement(std::size_t i) {
    static const char* kinds[] = {"insert", "update", "delete"};
    GeneralTableEntry e;
    e.databaseName = i % 7 == 0 ? "" : "shop";
    e.tableName = i % 5 == 0 ? "orders_1" : "Orders";
    e.isQuery = true;
    e.kind = kinds[i % 3];
    // Seconds change now and then; unknown times are empty.
    e.time = i % 1001 == 0 ? "" : "2024-06-01 10:00:0" + std::to_string(i / 5000 % 10);
    // Statements mostly follow each other; a new log starts from 0 again.
    e.logNumber = static_cast<std::uint32_t>(i / 15000);
    e.position = (i % 15000) * 97 + (i % 13 == 0 ? 5000000000ULL : 0);
    e.length = static_cast<std::uint32_t>(i % 400);
    return e;
}

void ExpectSame(const GeneralTableEntry& a, const GeneralTableEntry& b) {
    EXPECT_EQ(a.databaseName, b.databaseName);
    EXPECT_EQ(a.tableName, b.tableName);
    EXPECT_TRUE(b.isQuery);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.logNumber, b.logNumber);
    ASSERT_EQ(a.columns.size(), b.columns.size());
    for (std::size_t i = 0; i < a.columns.size(); ++i) {
        EXPECT_EQ(a.columns[i].name, b.columns[i].name);
        EXPECT_EQ(a.columns[i].type, b.columns[i].type);
        EXPECT_EQ(a.columns[i].length, b.columns[i].length);
        EXPECT_EQ(a.columns[i].nullText, b.columns[i].nullText);
        EXPECT_EQ(a.columns[i].defaultText, b.columns[i].defaultText);
        EXPECT_EQ(a.columns[i].autoIncrement, b.columns[i].autoIncrement);
        EXPECT_EQ(a.columns[i].defaultKind, b.columns[i].defaultKind);
    }
}

// Entries written whole, as table statements by number and as statements of
// no table come back as written, in order and from any entry on, across the
// blocks they are cut in and the large writes the writer gathers them in;
// a statement entry takes a few bytes. Statements written with their time's
// number keep their time too, where a block starts as well.
TEST(GeneralWorkingFiles, EntriesComeBackAsWrittenFromAnyEntryOn) {
    Folder f;
    GeneralTableInfoWriter w;
    std::string error;
    ASSERT_TRUE(w.Open(f.dir / "e", f.dir / "e_index", error)) << error;
    std::vector<GeneralTableEntry> written;
    GeneralTableEntry create;
    create.databaseName = "shop";
    create.tableName = "Orders";
    create.kind = "CREATE";
    create.time = "2024-06-01 10:00:00";
    create.position = 120;
    create.length = 300;
    create.columns.push_back({"id", "int", "11", "NOT NULL", "", 1, 0});
    create.columns.push_back({"note", "varchar", "20", "NULL", "it's", 0, 2 | 0x10});
    ASSERT_TRUE(w.Write(create, error)) << error;
    written.push_back(create);
    const std::size_t count = 60000;  // over a hundred blocks, several large writes
    std::string lastTime = "-";
    std::uint64_t timeSerial = 0;
    for (std::size_t i = 0; i < count; ++i) {
        GeneralTableEntry e = Statement(i);
        if (e.time != lastTime) {
            lastTime = e.time;
            ++timeSerial;
        }
        if (i == 777) e.kind = "RENAME-ish";  // a kind with no code of its own
        if (i == 20000) {
            e.kind = std::string(kAlterKind);
            e.columns = create.columns;
            ASSERT_TRUE(w.Write(e, error)) << error;
        } else if (e.tableName.empty() || i % 3 == 0 || i == 777) {
            ASSERT_TRUE(w.Write(e, error)) << error;
        } else if (i % 11 == 0) {
            e.databaseName.clear();
            e.tableName.clear();
            e.kind.clear();
            ASSERT_TRUE(w.WriteOther(e.time, e.position, e.length, e.logNumber, error, timeSerial))
                << error;
        } else if (i % 2 == 0) {
            ASSERT_TRUE(w.WriteStatement(w.Table(e.databaseName, e.tableName), e.kind, e.time,
                                         e.position, e.length, e.logNumber, error, timeSerial))
                << error;
        } else {
            // The scan's own form: the kind told by its number.
            using Kind = GeneralTableInfoWriter::StatementKind;
            const Kind kind = e.kind == "insert"   ? Kind::Insert
                              : e.kind == "update" ? Kind::Update
                                                   : Kind::Delete;
            ASSERT_TRUE(w.WriteStatement(w.Table(e.databaseName, e.tableName), kind, e.time,
                                         e.position, e.length, e.logNumber, error, timeSerial))
                << error;
        }
        written.push_back(e);
    }
    ASSERT_TRUE(w.Close(error)) << error;
    EXPECT_LT(fs::file_size(f.dir / "e") + fs::file_size(f.dir / "e_index"), count * 7);

    GeneralTableInfoReader reader;
    ASSERT_TRUE(reader.Open(f.dir / "e", f.dir / "e_index", error)) << error;
    ASSERT_EQ(reader.EntryCount(), written.size());
    EXPECT_EQ(reader.TableCount(), 4u);  // (shop, Orders), (shop, orders_1), ("", both)
    GeneralTableEntry e;
    for (std::size_t i = 0; i < written.size(); ++i) {
        ASSERT_TRUE(reader.Next(e, error)) << i << ": " << error;
        SCOPED_TRACE(i);
        ExpectSame(written[i], e);
        if (HasFatalFailure()) return;
    }
    EXPECT_FALSE(reader.Next(e, error));
    EXPECT_TRUE(error.empty()) << error;
    for (const std::size_t n : {written.size() - 1, std::size_t{0}, std::size_t{512},
                                std::size_t{513}, std::size_t{20001}, std::size_t{511}}) {
        SCOPED_TRACE(n);
        reader.SeekEntry(n);
        ASSERT_TRUE(reader.Next(e, error)) << error;
        ExpectSame(written[n], e);
        if (n + 1 < written.size()) {
            ASSERT_TRUE(reader.Next(e, error)) << error;
            ExpectSame(written[n + 1], e);
        }
    }
}

// Damaged files are reported with the entry or the part of the index, and
// the entries before the damage are still read.
TEST(GeneralWorkingFiles, DamageIsReportedNeverReadPast) {
    Folder f;
    GeneralTableInfoWriter w;
    std::string error;
    ASSERT_TRUE(w.Open(f.dir / "e", f.dir / "e_index", error)) << error;
    for (std::size_t i = 0; i < 1200; ++i) {
        const GeneralTableEntry e = Statement(i + 1);
        ASSERT_TRUE(w.WriteStatement(w.Table(e.databaseName, e.tableName), e.kind, e.time,
                                     e.position, e.length, e.logNumber, error));
    }
    ASSERT_TRUE(w.Close(error)) << error;
    const std::string entries = Bytes(f.dir / "e");
    const std::string index = Bytes(f.dir / "e_index");

    struct Case {
        const char* name;
        std::string entries, index;
        const char* openError;  // nullptr: opens, and reading stops at damage
    };
    std::string badTable = entries;
    badTable[1] = 0x7F;  // the first entry's table number: no such table
    std::string longTableCount = index;
    longTableCount[20] = '\xFF';
    const Case cases[] = {
        {"cut entries", entries.substr(0, entries.size() - 1), index, nullptr},
        {"table number out of range", badTable, index, nullptr},
        {"index of another format", entries, "QGTI\x01" + index.substr(5), "not an index"},
        {"table count past the index", entries, longTableCount, "header"},
        {"block offsets cut", entries, index.substr(0, index.size() - 3), "block offsets"},
        {"no index", entries, "", "not an index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(f.dir / "d", c.entries);
        Put(f.dir / "d_index", c.index);
        GeneralTableInfoReader reader;
        const bool opened = reader.Open(f.dir / "d", f.dir / "d_index", error);
        if (c.openError != nullptr) {
            EXPECT_FALSE(opened);
            EXPECT_NE(error.find(c.openError), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(opened) << error;
        GeneralTableEntry e;
        std::size_t read = 0;
        while (reader.Next(e, error)) ++read;
        EXPECT_LT(read, 1200u);
        EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
        EXPECT_FALSE(reader.Next(e, error));  // nothing past the damage
    }
}

// A write that fails is reported by a later write, however many entries took
// the short way before it, and again when the writer closes.
TEST(GeneralWorkingFiles, AFailedWriteIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    Folder f;
    for (const bool ofTable : {true, false}) {
        SCOPED_TRACE(ofTable);
        GeneralTableInfoWriter w;
        std::string error;
        ASSERT_TRUE(w.Open("/dev/full", f.dir / "e_index", error)) << error;
        const std::uint32_t table = w.Table("shop", "orders");
        using Kind = GeneralTableInfoWriter::StatementKind;
        // Entries of a few bytes each: several blocks' worth fill the buffer.
        std::size_t failedAt = 0;
        for (std::size_t i = 1; i <= 1000000 && failedAt == 0; ++i) {
            const bool ok = ofTable ? w.WriteStatement(table, Kind::Insert, "2024-06-01 10:00:00",
                                                       i * 40, 30, 0, error, 1)
                                    : w.WriteOther("2024-06-01 10:00:00", i * 40, 30, 0, error, 1);
            if (!ok) failedAt = i;
        }
        ASSERT_GT(failedAt, 0u);
        EXPECT_FALSE(error.empty());
        error.clear();
        EXPECT_FALSE(w.Close(error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
