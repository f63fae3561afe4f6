// A binary log that mixes statements and rows events for one table (and a
// rows event of several rows): each transaction is read in its own format,
// list ids run in list order, a click shows the row clicked, and the save
// writes every row and replayable statements.
#include <gtest/gtest.h>

#include <cstring>

#include "../binlog/binlog_test_util.h"
#include "../binlog/event_builder.h"
#include "binlog/binlog_events.h"
#include "binlog/binlog_scan.h"
#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "platform/paths.h"
#include "python_reader.h"
#include "recorded_jobs.h"

namespace {

using namespace binlog_test;
using Strings = std::vector<std::string>;

std::string Field(int type, const std::string& value) {
    return std::string(1, static_cast<char>(type)) + Packed(value.size()) + value;
}

std::string Row(int id, const std::string& name, const char* note) {
    std::string r(1, note == nullptr ? '\x04' : '\0');
    r += LE(static_cast<std::uint64_t>(id), 4) + LE(name.size(), 1) + name;
    if (note != nullptr) r += LE(std::strlen(note), 1) + note;
    return r;
}

struct MixedLog : RecordedJobs<TestEngine> {

    MixedLog() {
        LogBuilder log("5.7.30");
        const std::vector<BuiltColumn> columns = {{kTypeLong, "", false},
                                                  {kTypeVarchar, std::string("\x14\x00", 2), true},
                                                  {kTypeVarchar, std::string("\x14\x00", 2), true}};
        const std::string meta =
            Field(4, Packed(2) + "id" + Packed(4) + "name" + Packed(4) + "note") + Field(8, Packed(0));
        log.Query("shop", "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20), note VARCHAR(20))", 1709800000);
        log.TableMap(7, "shop", "t", columns, meta);
        log.Rows(kWriteRowsEvent, 7, 3, Row(1, "apple", "ok") + Row(2, "pear", nullptr), 1709800001);
        log.Query("shop", "INSERT INTO t VALUES (3, 'Plum', 'it''s')", 1709800002);
        log.Query("shop", "UPDATE t SET note = 'X' WHERE id = 3", 1709800003);
        log.TableMap(7, "shop", "t", columns, meta);
        log.Rows(kDeleteRowsEvent, 7, 3, Row(1, "apple", "ok"), 1709800004);
        log.TableMap(7, "shop", "t", columns, meta);
        log.Rows(kUpdateRowsEvent, 7, 3, Row(2, "pear", nullptr) + Row(2, "pear", "ripe"), 1709800005);
        const fs::path path = t.workFolder / "logs" / "mysql-bin.000001";
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(log.Write(path));
        ScanBinaryLogs(*t.engine, path);
        t.app.binaryTablesFlag = 1;
    }
    void List() {
        listed.clear();
        t.app.kindFlags = {0, 1, 0};
        Run([](CRecoverThread& job) {
            job.databaseName = "shop";
            job.tableName = "t";
        });
    }
    std::vector<Strings> Click(int id) {
        shown.clear();
        Run([id](CRecoverThread& job) {
            job.rowDetailRequest = 1;
            job.recordId = id;
        });
        return shown;
    }
    output_test::Rows Save(std::uint8_t mode) {
        SaveSettings& s = t.app.saveSettings;
        s = SaveSettings{};
        s.saveTarget = 2;
        s.saveMode = mode;
        s.insertFilter = s.deleteFilter = s.updateFilter = 1;
        s.destinationFolder = t.workFolder / "saved";
        t.app.kindFlags = {0, 1, 0};
        t.app.selections[kBinary] = {{"t", "shop"}};
        t.app.saveRequested = 1;
        Run([](CRecoverThread&) {});
        std::string why;
        const std::string python = output_test::FindPython("csv", why);
        if (python.empty()) return {};
        auto back = output_test::ReadCsv(python, (s.binaryFolder / "shop" / "t_0.csv").string());
        EXPECT_TRUE(back.ok) << back.error;
        for (auto& row : back.rows) row.pop_back();  // the trailing comma's empty field
        return back.rows;
    }
};

TEST(BinlogMixed, EachTransactionIsReadInItsOwnFormat) {
    MixedLog m;
    m.List();
    ASSERT_EQ(m.listed.size(), 7u) << ::testing::PrintToString(m.t.LogLines());
    const Strings verbs = {"create", "insert", "insert", "insert", "update", "delete", "update"};
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        EXPECT_EQ(m.listed[i].transactionName, verbs[i]) << i;
        EXPECT_EQ(m.listed[i].recordId, std::to_string(i));
    }
    EXPECT_EQ(m.listed[3].query, "INSERT INTO t VALUES (3, 'Plum', 'it''s')");

    // The second row of the first rows event is the one shown.
    EXPECT_EQ(m.Click(2), (std::vector<Strings>{{"2", "pear", "NULL"}}));
    EXPECT_EQ(m.Click(1), (std::vector<Strings>{{"1", "apple", "ok"}}));
    // A statement's rows, from the statements before it.
    EXPECT_EQ(m.Click(4), (std::vector<Strings>{{"3", "Plum", "X"}, {"3", "Plum", "it's"}}));
    EXPECT_EQ(m.Click(6), (std::vector<Strings>{{"2", "pear", "ripe"}, {"2", "pear", "NULL"}}));

    std::string why;
    if (output_test::FindPython("csv", why).empty()) GTEST_SKIP() << why;
    EXPECT_EQ(m.Save(1), (output_test::Rows{{"id", "name", "note"},
                                            {"1", "apple", "ok"},
                                            {"2", "pear", "NULL"},
                                            {"3", "Plum", "it's"},
                                            {"3", "Plum", "X"},
                                            {"3", "Plum", "it's"},
                                            {"1", "apple", "ok"},
                                            {"2", "pear", "ripe"},
                                            {"2", "pear", "NULL"}}));
    const output_test::Rows lt = m.Save(2);
    ASSERT_EQ(lt.size(), 10u);
    EXPECT_EQ(lt[2][4], "insert into `t`( `id` , `name` , `note` )  values  ( 1 , 'apple' , 'ok' ) ");
    EXPECT_EQ(lt[3][4], "insert into `t`( `id` , `name` , `note` )  values  ( 2 , 'pear' , NULL ) ");
    EXPECT_EQ(lt[6][0], "PREVIOUS VALUE");
    EXPECT_EQ(lt[7][0], "delete");
    EXPECT_EQ(lt[7][4], "delete from `t` where `id` = 1 ; ");
    EXPECT_EQ(lt[9][0], "PREVIOUS VALUE");
    EXPECT_EQ(lt[9][4], "insert into `t`( `id` , `name` , `note` )  values  ( 2 , 'pear' , NULL ) ");
    EXPECT_EQ(m.t.Failures(), 0) << ::testing::PrintToString(m.t.LogLines());

    // After the save freed the tables, a click still shows the listed row.
    EXPECT_EQ(m.Click(2), (std::vector<Strings>{{"2", "pear", "NULL"}}));
}

}  // namespace
