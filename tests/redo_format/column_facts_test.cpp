// The column facts the value formatters need, read from genuine definition
// files: each column's stored byte length, its character set's widest
// character and its fractional-second digits.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "schema/frm_reading.h"
#include "schema/redo_definition.h"
#include "schema/schema_work.h"
#include "schema/table_info.h"
#include "support/redo_fixtures.h"

namespace {

const std::filesystem::path kStdData = "/usr/share/mysql/mysql-test/std_data";

// MySQL 5.6.11's TIME(0..6), DATETIME(0..6) and TIMESTAMP(0..6) columns.
TEST(ColumnFactsTest, FractionDigitsOfGenuineMysql56Temporals) {
    if (!std::filesystem::exists(kStdData / "mysql56time.frm"))
        GTEST_SKIP() << "mariadb-test-data is not installed";
    AppState app;
    CLogEngine engine(app);
    for (const char* name : {"mysql56time.frm", "mysql56datetime.frm", "mysql56timestamp.frm"}) {
        SCOPED_TRACE(name);
        const FrmTable t = ReadFrmTable(engine, kStdData / name, FrmReadOptions{});
        ASSERT_EQ(t.outcome, FrmOutcome::Read);
        ASSERT_EQ(t.columns.size(), 7u);
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_EQ(t.columns[i].fractionDigits, i) << t.columns[i].name;
    }
}

// MySQL 5.6.17's library tables: CHAR columns in utf8 (three bytes a
// character, the length kept in bytes) and in cp1251 (one byte), and the
// system table of InnoDB statistics (TIMESTAMP2 without fraction, VARCHAR(64)
// utf8_bin). Loaded as the redo path loads them, down to the decoders'
// column descriptors.
TEST(ColumnFactsTest, CharacterColumnsOfAGenuineMysql56Server) {
    const std::filesystem::path data =
        RedoFixtures::DataFolder("mysql-5.6.17-win-library-ru-s06_2014-05-26");
    if (data.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    AppState app;
    app.dataFolder = data;
    CLogEngine engine(app);
    struct Expect {
        const char* database;
        const char* table;
        const char* column;
        std::uint32_t storedLength;
        std::uint8_t bytesPerCharacter;
        std::uint8_t fractionDigits;
    } expects[] = {
        {"library", "upload_books", "author", 192, 3, 0},
        {"library", "groups", "us_group", 16, 1, 0},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(std::string(e.table) + "." + e.column);
        TableInfo table;
        engine.m_currentTable = &table;
        engine.schema.m_redoColumns.clear();
        (void)LoadRedoTableDefinition(engine, e.database, e.table);
        const ColumnInfo* found = nullptr;
        for (const ColumnInfo* c = table.firstColumn; c != nullptr; c = c->next)
            if (c->name == e.column) found = c;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->storedLength, e.storedLength);
        EXPECT_EQ(found->bytesPerCharacter, e.bytesPerCharacter);
        EXPECT_EQ(found->fractionDigits, e.fractionDigits);
        bool described = false;
        for (const tempColInfo& d : engine.schema.m_redoColumns) {
            if (d.name != e.column) continue;
            described = true;
            EXPECT_EQ(d.storedLength, e.storedLength);
            EXPECT_EQ(d.bytesPerCharacter, e.bytesPerCharacter);
        }
        EXPECT_TRUE(described);
    }
    // The redo path leaves the mysql database's tables out; read directly.
    const FrmTable stats =
        ReadFrmTable(engine, data / "mysql" / "innodb_table_stats.frm", FrmReadOptions{});
    ASSERT_EQ(stats.outcome, FrmOutcome::Read);
    std::map<std::string, const FrmColumn*> byName;
    for (const FrmColumn& c : stats.columns) byName[c.name] = &c;
    ASSERT_TRUE(byName.count("table_name") && byName.count("last_update"));
    EXPECT_EQ(byName["table_name"]->storedLength, 192u);
    EXPECT_EQ(byName["table_name"]->bytesPerCharacter, 3);
    EXPECT_EQ(byName["last_update"]->typeCode, 17);
    EXPECT_EQ(byName["last_update"]->fractionDigits, 0);
}

}  // namespace
