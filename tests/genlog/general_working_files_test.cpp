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

// The scan writes its statement entries through WriteStatement: they must be
// the bytes Write gives the same entry, also where entries cross the blocks
// the writer gathers them in, and read back whole.
TEST(GeneralWorkingFiles, StatementEntriesAreTheBytesOfWrite) {
    const fs::path dir = fs::temp_directory_path() /
                         ("quandrel-genwork-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    GeneralTableInfoWriter a, b;
    std::string error;
    ASSERT_TRUE(a.Open(dir / "a", dir / "a_index", error)) << error;
    ASSERT_TRUE(b.Open(dir / "b", dir / "b_index", error)) << error;
    GeneralTableEntry create;
    create.databaseName = "shop";
    create.tableName = "orders";
    create.isQuery = true;
    create.kind = "CREATE";
    create.time = "2024-06-01 10:00:00";
    create.columns.push_back({"id", "int", "11", "NOT NULL", "", 1, 0});
    ASSERT_TRUE(a.Write(create, error)) << error;
    ASSERT_TRUE(b.Write(create, error)) << error;
    const char* kinds[] = {"insert", "update", "delete"};
    const std::size_t count = 40000;  // well over one block
    for (std::size_t i = 0; i < count; ++i) {
        GeneralTableEntry e;
        e.databaseName = i % 7 == 0 ? "" : "shop";
        e.tableName = i % 5 == 0 ? "orders_1" : "orders";
        e.isQuery = true;
        e.kind = kinds[i % 3];
        e.time = i % 11 == 0 ? "" : "2024-06-01 10:00:01";  // unknown times are blank
        e.position = 1000000000000ULL + i * 97;
        e.length = static_cast<std::uint32_t>(i * 13);
        e.logNumber = static_cast<std::uint32_t>(i % 4);
        ASSERT_TRUE(a.Write(e, error)) << error;
        ASSERT_TRUE(b.WriteStatement(e.databaseName, e.tableName, e.kind, e.time, e.position,
                                     e.length, e.logNumber, error))
            << error;
    }
    ASSERT_TRUE(a.Close(error)) << error;
    ASSERT_TRUE(b.Close(error)) << error;
    EXPECT_EQ(Bytes(dir / "a"), Bytes(dir / "b"));
    EXPECT_EQ(Bytes(dir / "a_index"), Bytes(dir / "b_index"));

    GeneralTableInfoReader reader;
    ASSERT_TRUE(reader.Open(dir / "b", dir / "b_index", error)) << error;
    EXPECT_EQ(reader.EntryCount(), count + 1);
    GeneralTableEntry e;
    ASSERT_TRUE(reader.Next(e, error)) << error;
    EXPECT_EQ(e.columns.size(), 1u);
    reader.SeekEntry(count);  // the last one
    ASSERT_TRUE(reader.Next(e, error)) << error;
    EXPECT_EQ(e.kind, kinds[(count - 1) % 3]);
    EXPECT_EQ(e.position, 1000000000000ULL + (count - 1) * 97);
    EXPECT_EQ(e.logNumber, (count - 1) % 4);
    EXPECT_FALSE(reader.Next(e, error));
    EXPECT_TRUE(error.empty()) << error;
    fs::remove_all(dir);
}

}  // namespace
