// Stop during a real scan: a binary log of tens of megabytes, made by
// repeating the events of a genuine row-based log with their true positions
// and checksums, is scanned by the program's own scanner on the worker.
#include <fstream>
#include <iterator>

#include "binlog/binlog_events.h"
#include "main_window_fixture.h"

using namespace mw_test;

namespace {

void PutLE(std::string& s, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes `folder`/mysql-bin.000001 of at least `megabytes` and its index: the
// description event of `source`, then its events but those of a file's start
// or end, over and over.
void WriteLargeLog(const fs::path& folder, const fs::path& source, std::uint64_t megabytes) {
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string head;
    std::vector<std::string> events;
    for (std::size_t at = 4; at + 19 <= bytes.size();) {
        const std::uint32_t size = static_cast<std::uint8_t>(bytes[at + 9]) |
                                   static_cast<std::uint8_t>(bytes[at + 10]) << 8 |
                                   static_cast<std::uint8_t>(bytes[at + 11]) << 16 |
                                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 12])) << 24;
        if (size < 19 || at + size > bytes.size()) break;
        const auto type = static_cast<std::uint8_t>(bytes[at + 4]);
        if (head.empty()) head = bytes.substr(0, at + size);
        else if (type != kStopEvent && type != kRotateEvent && type != 35 /* previous GTIDs */)
            events.push_back(bytes.substr(at, size));
        at += size;
    }
    ASSERT_FALSE(events.empty());
    fs::create_directories(folder);
    std::ofstream out(folder / "mysql-bin.000001", std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    std::uint64_t position = head.size();
    while (position < megabytes * 1024 * 1024) {
        for (std::string e : events) {
            PutLE(e, 13, position + e.size());
            const std::uint32_t crc =
                Crc32(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(e.data()), e.size() - 4));
            PutLE(e, e.size() - 4, crc);
            out.write(e.data(), static_cast<std::streamsize>(e.size()));
            position += e.size();
        }
    }
    ASSERT_TRUE(out.good());
    std::ofstream(folder / "mysql-bin.index") << "./mysql-bin.000001\n";
    std::ofstream(folder / "ib_logfile0").put('\0');
}

}  // namespace

TEST_F(WindowFixture, StopDuringARealBinaryLogScanEndsItPromptlyAndTheWindowAnswersThroughout) {
    QUANDREL_NEEDS_FIXTURES();
    const fs::path folder = root / "large";
    WriteLargeLog(folder, FixturePath("binlog/mysql-5.7.18-row/mysql-bin.000006"), 96);
    prompts.kinds = {0, 1, 0};
    prompts.folder = folder;
    frame->RunCommand(quandrel::ID_DBFILE_OPEN);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return frame->ProgressShown(); }));

    // A timer of the UI thread keeps ticking while the scanner reads, through
    // Stop, to the job's end.
    wxTimer timer;
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration worst{};
    int ticks = 0;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const auto now = std::chrono::steady_clock::now();
        worst = std::max(worst, now - last);
        last = now;
        ++ticks;
    });
    timer.Start(10);
    gui_test::PumpUntil([&] { return ticks >= 4; });
    ASSERT_FALSE(frame->IsIdle()) << "the scan ended before Stop; make the log larger";

    prompts.yesNo = {true};
    const auto pressed = std::chrono::steady_clock::now();
    frame->RunCommand(quandrel::ID_FILE_STOP);
    ASSERT_TRUE(WaitIdle(std::chrono::milliseconds(5000)));
    const auto stopped = std::chrono::steady_clock::now() - pressed;
    gui_test::PumpUntil([&] { return ticks >= 8; });
    timer.Stop();
    const auto worstMs = std::chrono::duration_cast<std::chrono::milliseconds>(worst).count();
    RecordProperty("worst_timer_gap_ms", static_cast<int>(worstMs));
    RecordProperty("stop_to_end_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(stopped).count()));
    EXPECT_GE(ticks, 8);
    EXPECT_LT(worstMs, 500);
    EXPECT_LT(stopped, std::chrono::seconds(2));
    ASSERT_FALSE(prompts.resultBoxes.empty());
    EXPECT_EQ(prompts.resultBoxes.back().second, "Process Aborted");
    EXPECT_FALSE(frame->ProgressShown());

    // The window takes the next analysis: a small genuine folder scans to its end.
    EXPECT_TRUE(frame->IsCommandEnabled(quandrel::ID_DBFILE_OPEN));
    const fs::path small = MakeDataFolder(root / "small", "binlog/mysql-5.7.26-statement-gtid", "");
    Scan(small);
    EXPECT_EQ(prompts.resultBoxes.back().second, "Scan Complete");
    EXPECT_EQ(Labels(Tree().m_hRoot).size(), 1u);
}
