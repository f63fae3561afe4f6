// The scan on damaged copies of genuine logs: cut short anywhere, written
// over with random bytes or with whole blocks of one byte, with ib_logfile1
// empty, one byte long or missing, and MariaDB's own log. Every run ends,
// sends its end messages, and keeps the records that lie before the damage.
// Stop pressed at any point ends the scan as promptly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "redo/redo_scan_job.h"
#include "scan_env.h"
#include "support/redo_fixtures.h"

namespace {

namespace fs = std::filesystem;

// A scratch copy of a genuine folder: its two logs copied, everything else
// linked, so that the logs can be damaged.
struct DamagedCopy {
    RedoTempFolder folder;
    explicit DamagedCopy(const fs::path& source) {
        for (const auto& entry : fs::directory_iterator(source)) {
            const std::string name = entry.path().filename().string();
            if (name == "ib_logfile0" || name == "ib_logfile1") {
                fs::copy_file(entry.path(), folder / name);
            } else {
                fs::create_symlink(entry.path(), folder / name);
            }
        }
    }
    fs::path Log(int n) const { return folder / ("ib_logfile" + std::to_string(n)); }
    void Cut(int n, std::uintmax_t length) const { fs::resize_file(Log(n), length); }
    void Write(int n, std::uint64_t position, const std::vector<char>& bytes) const {
        std::fstream f(Log(n), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(position));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

using Places = std::set<std::pair<std::string, std::uint64_t>>;

// Records by (log number, position), of tables listed under their id.
std::map<std::uint64_t, Places> RecordsById(const RedoScanRun& run) {
    std::map<std::uint64_t, Places> out;
    for (const auto& t : run.app.redoTables) {
        for (const RedoRecordPlace& r : t->redoRecords)
            out[t->tableId].insert({r.FileNumber(), r.Position()});
    }
    return out;
}

bool Ended(const RedoScanRun& run) {
    bool finished = false;
    for (const auto& m : run.frame.Messages())
        if (m.message == UWM_PROGRESS && m.wParam == kProgressFinish) finished = true;
    return finished && run.frame.Count(UWM_FILL_TREE) == 1;
}

}  // namespace

// ib_logfile0 damaged at a place: what the log held well before that place is
// still found for every table found in both scans.
TEST(DamagedRedoLogs, RecordsBeforeTheDamageAreKept) {
    const auto source = RedoFixtures::DataFolder("mysql-5.5.50-debian-webistrano");
    if (source.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    const auto whole = RecordsById(RedoScanRun(source));
    struct Damage {
        const char* note;
        std::uint64_t at;  // file position of the damage
        int kind;          // 0 cut, 1 random bytes, 2..4 a block of 0x00, 0x94, 0xFF
    };
    std::vector<Damage> cases;
    for (const std::uint64_t block : {40u, 700u, 1800u, 3000u, 3811u}) {
        const std::uint64_t start = 2048 + block * 512;
        cases.push_back({"cut mid-block", start + 37, 0});
        cases.push_back({"cut at a block end", start, 0});
        cases.push_back({"random bytes", start + 100, 1});
    }
    for (int kind = 2; kind <= 4; ++kind)
        cases.push_back({"one-byte block", 2048 + 1500 * 512, kind});
    std::mt19937 random(15);
    for (const Damage& d : cases) {
        SCOPED_TRACE(std::string(d.note) + " at " + std::to_string(d.at));
        DamagedCopy copy(source);
        if (d.kind == 0) {
            copy.Cut(0, d.at);
        } else if (d.kind == 1) {
            std::vector<char> noise(64);
            for (char& c : noise) c = static_cast<char>(random());
            copy.Write(0, d.at, noise);
        } else {
            const char fill = d.kind == 2 ? '\0' : d.kind == 3 ? '\x94' : '\xFF';
            copy.Write(0, d.at, std::vector<char>(512, fill));
        }
        RedoScanRun run(copy.folder.Path());
        EXPECT_TRUE(Ended(run));
        if (d.kind != 0 && d.at < 2048 + 3811 * 512) {
            EXPECT_TRUE(run.HasLineContaining("is damaged: its checksum does not match"));
        }
        const auto damaged = RecordsById(run);
        for (const auto& [id, places] : whole) {
            for (const auto& place : places) {
                if (place.second + 4096 < d.at) {
                    EXPECT_TRUE(damaged.count(id) && damaged.at(id).count(place))
                        << "id " << id << " at " << place.second;
                }
            }
        }
    }
}

// The log that runs on into ib_logfile1, with that file cut, emptied, one
// byte long or missing: what ib_logfile0 holds is kept.
TEST(DamagedRedoLogs, SecondFileCutOrMissing) {
    const auto source = RedoFixtures::DataFolder("mysql-5.5.44-debian-unipub-wrapped");
    if (source.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    const auto whole = RecordsById(RedoScanRun(source));
    for (const std::int64_t length : {-1ll, 0ll, 1ll, 2048ll, 2048 + 512 * 100 + 7ll}) {
        SCOPED_TRACE(length);
        DamagedCopy copy(source);
        if (length < 0) {
            fs::remove(copy.Log(1));
        } else {
            copy.Cut(1, static_cast<std::uintmax_t>(length));
        }
        RedoScanRun run(copy.folder.Path());
        EXPECT_TRUE(Ended(run));
        const auto damaged = RecordsById(run);
        std::size_t kept = 0;
        for (const auto& [id, places] : whole) {
            for (const auto& place : places) {
                if (place.first != "0" || damaged.count(id) == 0) continue;
                EXPECT_TRUE(damaged.at(id).count(place));
                ++kept;
            }
        }
        EXPECT_GT(kept, 1000u);
    }
}

// Files that are not MySQL redo logs of this layout end the scan with a line.
TEST(DamagedRedoLogs, NoLogOrNoBlocks) {
    struct Case {
        const char* note;
        std::vector<char> bytes;  // of ib_logfile0; empty with `missing`
        bool missing;
    };
    std::mt19937 random(7);
    std::vector<char> noise(2048 + 512 * 40);
    for (char& c : noise) c = static_cast<char>(random());
    const Case cases[] = {
        {"missing", {}, true},
        {"empty", {}, false},
        {"header only", std::vector<char>(2048, '\0'), false},
        {"random bytes", noise, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        RedoTempFolder folder;
        if (!c.missing) {
            std::ofstream out(folder / "ib_logfile0", std::ios::binary);
            out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        }
        RedoScanRun run(folder.Path());
        EXPECT_TRUE(Ended(run));
        EXPECT_TRUE(run.app.redoTables.empty());
        EXPECT_GE(run.app.failureCount.load(), 1);
    }
}

// Stop pressed at the n-th message of the scan: the scan ends soon after,
// with its end messages, whatever n is.
TEST(DamagedRedoLogs, StopEndsTheScanAtAnyPoint) {
    const auto source = RedoFixtures::DataFolder("mysql-5.5.50-debian-webistrano");
    if (source.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    for (int n = 0; n < 12; ++n) {
        SCOPED_TRACE(n);
        AppState app;
        RecordingFrameLink frame(app);
        CLogEngine engine(app);
        app.dataFolder = source;
        app.chosenKinds = {1, 0, 0};
        engine.m_mainWindow = &frame;
        int sent = 0;
        frame.onSend = [&](unsigned) {
            if (sent++ == n) app.stopFlag = 1;
        };
        if (n == 0) app.stopFlag = 1;
        ScanRedoLog(engine, source / "ib_logfile0");
        EXPECT_EQ(frame.Count(UWM_FILL_TREE), 1);
        EXPECT_LE(app.redoTables.size(), 39u);  // what the whole scan lists
    }
}

// MariaDB's own redo log (another format) read from the private test server.
TEST(DamagedRedoLogsServer, MariaDbOwnLogEndsCleanly) {
    const char* datadir = std::getenv("QUANDREL_TEST_MYSQL_DATADIR");
    if (datadir == nullptr) GTEST_SKIP() << "the private MariaDB server is not running";
    RedoTempFolder folder;
    std::error_code ec;
    fs::copy_file(fs::path(datadir) / "ib_logfile0", folder / "ib_logfile0", ec);
    if (ec) GTEST_SKIP() << "no ib_logfile0 in " << datadir;
    RedoScanRun run(folder.Path());
    EXPECT_TRUE(Ended(run));
    EXPECT_TRUE(run.app.redoTables.empty());
}
