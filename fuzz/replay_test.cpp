// Every input that once crashed, hung or ran away with memory in a fuzz target
// is kept under fuzz/regressions/<target>/ and fed again to the same entry
// function: each must now end, within the sanitizers' checks when they are on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

namespace fuzz {
void PrintTo(const Target& target, std::ostream* out) {
    *out << target.name;
}
}  // namespace fuzz

namespace {

namespace fs = std::filesystem;

class FuzzRegressions : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzRegressions, KeptInputsEndCleanly) {
    const fuzz::Target target = GetParam();
    const fs::path folder = fs::path(QUANDREL_FUZZ_REGRESSIONS) / target.name;
    std::vector<fs::path> inputs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        std::ifstream in(input, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        EXPECT_EQ(target.entry(bytes.data(), bytes.size()), 0);
    }
}

// A fuzzing process ends in ways that skip exit handlers (libFuzzer's _Exit
// after a crash, a time-out or the memory limit; a kill): its scratch folder
// goes all the same.
TEST(FuzzScratchFolder, IsRemovedHoweverTheProcessEnds) {
    enum class End { kExit, kQuickExit, kKill };
    for (const End end : {End::kExit, End::kQuickExit, End::kKill}) {
        SCOPED_TRACE(static_cast<int>(end));
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(channel[0]);
            // An input run as the targets run it makes the folder.
            const std::uint8_t input[] = "# Time: 0\n";
            fuzz::Targets().front().entry(input, sizeof input - 1);
            const std::string path = fuzz::ScratchFolder().string();
            if (::write(channel[1], path.data(), path.size()) < 0) ::_exit(2);
            ::close(channel[1]);
            if (end == End::kExit) std::exit(0);
            if (end == End::kQuickExit) ::_exit(0);
            ::raise(SIGKILL);
        }
        ::close(channel[1]);
        std::string path(4096, '\0');
        const ssize_t got = ::read(channel[0], path.data(), path.size());
        ::close(channel[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_GT(got, 0);
        path.resize(static_cast<std::size_t>(got));
        bool gone = false;
        for (int i = 0; i < 500 && !gone; ++i) {
            gone = !fs::exists(path);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(fuzz::Targets().begin(),
                                                                      fuzz::Targets().end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
