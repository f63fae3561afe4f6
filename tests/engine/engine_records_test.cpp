// The engine's record lists, the table records, and the raw double and date
// helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/app_state.h"
#include "engine/double_precision.h"
#include "engine/log_engine.h"
#include "platform/paths.h"

namespace {

TEST(EngineRecordLists, AppendCopiesWorkNodesAndClearsOnlyItsOwnList) {
    AppState app;
    CLogEngine engine(app);
    EXPECT_EQ(engine.m_binlogOutputs.Head(), nullptr);
    engine.ClearBinlogOutputNodes();  // clearing an empty list is harmless
    EXPECT_TRUE(engine.m_binlogOutputs.Empty());

    engine.m_binlogOutput.first = {"1", "a"};
    engine.AppendBinlogOutputNode();
    // The work node is reused for the next record. The head must still read "1", "a" afterwards,
    // which holds only if the append copied the node rather than linking it.
    engine.m_binlogOutput.first = {"2"};
    engine.AppendBinlogOutputNode();
    engine.m_generalOutput.second = {"x"};
    engine.AppendGeneralOutputNode();
    ASSERT_EQ(engine.m_binlogOutputs.Size(), 2u);
    EXPECT_EQ(engine.m_binlogOutputs.Head()->first, (std::vector<std::string>{"1", "a"}));
    EXPECT_EQ(engine.m_binlogOutputs.Tail()->first, std::vector<std::string>{"2"});

    engine.ClearBinlogOutputNodes();
    EXPECT_TRUE(engine.m_binlogOutputs.Empty());
    EXPECT_EQ(engine.m_generalOutputs.Size(), 1u);
    // Appending after a clear must start a new list: head and tail are the same single node, so no
    // pointer to a freed node was left behind.
    engine.AppendBinlogOutputNode();
    EXPECT_EQ(engine.m_binlogOutputs.Head(), engine.m_binlogOutputs.Tail());
}

TEST(EngineRecordLists, ValueChunksFollowTheTableWidthAndRestoreByIndex) {
    AppState app;
    CLogEngine engine(app);
    engine.m_columnFlags.assign(1500, 0);  // wider than any fixed buffer would allow
    for (int k = 0; k < 3; ++k) {
        // A new chunk takes its width from m_columnFlags and starts with zeros. The mark k + 1 in
        // the last column tells the chunks apart and proves that the full width is usable.
        ValueChunkNode& chunk = engine.AppendValueChunk();
        ASSERT_EQ(chunk.flags.size(), 1500u);
        EXPECT_EQ(std::count(chunk.flags.begin(), chunk.flags.end(), 0), 1500);
        chunk.flags[1499] = static_cast<std::uint8_t>(k + 1);
    }
    // Indexes count from 0, so chunk 2 is the third one and carries the mark 3.
    ASSERT_TRUE(engine.RestoreColumnFlags(2));
    EXPECT_EQ(engine.m_columnFlags[1499], 3);
    // Beyond the last chunk, or after Stop: the flags stay as they were.
    EXPECT_FALSE(engine.RestoreColumnFlags(3));
    EXPECT_EQ(engine.m_columnFlags[1499], 3);
    app.stopFlag = 1;
    // Chunk 0 exists and carries the mark 1, so a flag that still reads 3 shows that Stop alone
    // prevented the restore.
    EXPECT_FALSE(engine.RestoreColumnFlags(0));
    EXPECT_EQ(engine.m_columnFlags[1499], 3);
    engine.FreeValueChunks();
    EXPECT_TRUE(engine.m_valueChunks.Empty());
}

TEST(EngineLifetime, DeletingTheEngineLeavesTheApplicationsTablesAlone) {
    AppState app;
    app.redoTables.push_back(std::make_unique<TableInfo>());
    app.redoTables[0]->tableName = "t1";
    {
        CLogEngine engine(app);
        // The engine only borrows this pointer; the table belongs to the unique_ptr in
        // app.redoTables. If the engine's destructor deleted it, the table would be freed twice.
        engine.m_currentTable = app.redoTables[0].get();
    }
    ASSERT_EQ(app.redoTables.size(), 1u);
    EXPECT_EQ(app.redoTables[0]->tableName, "t1");
    // A fresh engine starts empty.
    CLogEngine second(app);
    EXPECT_EQ(second.m_currentTable, nullptr);
    EXPECT_TRUE(second.m_tableDefinitions.Empty());
}

TEST(TableInfoRecords, ColumnChainKeepsOrder) {
    TableInfo table;
    EXPECT_EQ(table.firstColumn, nullptr);
    EXPECT_EQ(table.lastColumn, nullptr);
    table.AddColumnInfo().name = "first";
    table.AddColumnInfo().name = "second";
    table.AddColumnInfo().name = "third";
    std::vector<std::string> names;
    for (ColumnInfo* c = table.firstColumn; c; c = c->next) names.push_back(c->name);
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(table.lastColumn->name, "third");
    EXPECT_EQ(table.lastColumn->next, nullptr);
    EXPECT_TRUE(table.columnArray.empty());
    // Moving the table keeps the chain's addresses.
    ColumnInfo* first = table.firstColumn;
    // Code that holds a ColumnInfo pointer may go on using it after the table has moved, so the
    // columns must not be stored inside the TableInfo object itself.
    TableInfo moved = std::move(table);
    EXPECT_EQ(moved.firstColumn, first);
    EXPECT_EQ(moved.ChainLength(), 3u);
}

TEST(DoublePrecision, DecodesEveryClassOfValue) {
    struct Case {
        std::uint64_t pattern;
        double expected;
    };
    // The top bit is the sign, the next 11 bits the exponent plus 1023, the rest the fraction.
    // 0xC002... has exponent 0x400 - 1023 = 1 and fraction 0.125, so it is -(1.125 * 2) = -2.25;
    // 0x43B... has exponent 1083 - 1023 = 60, so it is 2 to the power 60. The pattern 1 is the
    // smallest denormal.
    const Case cases[] = {
        {0x3FF8000000000000ull, 1.5},
        {0xC002000000000000ull, -2.25},
        {0x43B0000000000000ull, 1152921504606846976.0},
        {0x0000000000000000ull, 0.0},
        {0x0000000000000001ull, std::ldexp(1.0, -1074)},
        {0x7FF0000000000000ull, std::numeric_limits<double>::infinity()},
        {0xFFF0000000000000ull, -std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        double out = 99;
        EXPECT_EQ(CDoublePrecision(c.pattern).ToDouble(out), 1);
        EXPECT_EQ(out, c.expected);
    }
    // Negative zero and NaN stay out of the table because == cannot check them: -0.0 equals 0.0,
    // and NaN does not equal even itself.
    double out = 0;
    CDoublePrecision(0x8000000000000000ull).ToDouble(out);
    EXPECT_TRUE(out == 0.0 && std::signbit(out));
    CDoublePrecision(0x7FF8000000000000ull).ToDouble(out);
    EXPECT_TRUE(std::isnan(out));
}

TEST(CompareDates, OrdersByYearThenMonthThenDay) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // The fields are month/day/year and are compared as numbers. Plain text order would put
    // "12/31/2019" after "01/01/2020". The year "20" is taken as the year 20, not 2020, so it
    // sorts earlier.
    const Case cases[] = {
        {"12/31/2019", "01/01/2020", -1}, {"02/15/2021", "02/03/2021", 1},
        {"07/04/2022", "07/04/2022", 0},  {"01/20/2021", "12/01/2020", 1},
        {"1x/01/2020", "01/01/2020", 0},  // "1x" reads as 1
        {"", "01/01/0000", -1},           // a missing field counts as 0
        {"01/01/20", "01/01/2020", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CompareDates(c.a, c.b), c.expected);
    }
}

TEST(EngineLifetime, TheWorkFolderGoesWithTheEngineButNothingOutsideTheCache) {
    namespace fs = std::filesystem;
    AppState app;
    fs::path own;
    {
        CLogEngine engine(app);
        std::string error;
        ASSERT_TRUE(platform::MakeAnalysisWorkFolder(engine.m_workFolder, error)) << error;
        // The path is copied while the engine lives, since its member is gone once the scope ends.
        own = engine.m_workFolder;
        // A file in the folder makes the removal prove itself on a folder that isn't empty. The
        // temporary stream closes at the end of this statement, before the engine is destroyed.
        std::ofstream(own / "GeneralTableInfo") << "x";
    }
    EXPECT_FALSE(fs::exists(own));

    const fs::path elsewhere = fs::temp_directory_path() / "quandrel-engine-workfolder-test";
    fs::create_directories(elsewhere);
    {
        CLogEngine engine(app);
        // This folder is set by hand and lies outside the cache, so the engine's destructor must
        // leave it, and the test removes it itself.
        engine.m_workFolder = elsewhere;
    }
    EXPECT_TRUE(fs::exists(elsewhere));
    fs::remove_all(elsewhere);
}

}  // namespace
