// Definition-file records are read from pieces of the file read ahead: records
// and fields that straddle two pieces, and a field longer than a piece, read
// back as written.
#include <gtest/gtest.h>

#include "binlog/definition_file.h"
#include "binlog_test_util.h"
#include "platform/file.h"

namespace {

using namespace binlog_test;

DefinitionRecord Record(std::size_t i, std::size_t pathLength) {
    DefinitionRecord r;
    r.databaseName = "shop";
    r.tableName = "items";
    if (i % 7 == 0) {
        DefinitionColumn c;
        c.name = "c" + std::to_string(i);
        c.typeText = "enum";
        c.typeCode = 247;
        c.nullText = "NULL";
        c.members = {"a", std::string(i % 300, 'm'), "it's"};
        r.columns = {c};
    }
    r.kind = i % 2 == 0 ? "INSERT" : "UPDATE";
    r.timeText = "2024-01-02 03:04:05";
    r.position = 1000 + i;
    r.size = static_cast<std::uint32_t>(i);
    r.logFilePath = "/data/logs/" + std::string(pathLength, 'p');
    r.logFormat = "ROW";
    r.tableMapPosition = 500 + i;
    return r;
}

TEST(BinlogDefinitionReader, RecordsAcrossTheReadAheadPiecesReadBackAsWritten) {
    TempFolder folder;
    const fs::path path = folder.path / "defs";
    std::vector<std::string> written;
    std::string bytes;
    // Sizes that move each record's start through the pieces, then fields of
    // just under, just over and well past a piece's size.
    for (std::size_t i = 0; i < 3000; ++i)
        written.push_back(EncodeDefinitionRecord(Record(i, i % 97)));
    for (const std::size_t length : {65000u, 65536u, 70000u, 200000u, 10u})
        written.push_back(EncodeDefinitionRecord(Record(written.size(), length)));
    for (const std::string& w : written) bytes += w;
    ASSERT_GT(bytes.size(), 4u * 64 * 1024);
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes));

    DefinitionFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    DefinitionRecord r;
    std::size_t n = 0;
    while (reader.Next(r)) {
        ASSERT_LT(n, written.size());
        EXPECT_EQ(EncodeDefinitionRecord(r), written[n]) << n;
        ++n;
    }
    EXPECT_EQ(n, written.size());

    // Cut inside the long field: the records before it stay, nothing more.
    const std::size_t whole =
        bytes.size() - written.back().size() - written[written.size() - 2].size();
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes.substr(0, whole + 100000)));
    DefinitionFileReader cut;
    ASSERT_TRUE(cut.Open(path));
    n = 0;
    while (cut.Next(r)) ++n;
    EXPECT_EQ(n, written.size() - 2);
}

}  // namespace
