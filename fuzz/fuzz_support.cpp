#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "redo/redo_log_stream.h"

extern char** environ;

namespace fuzz {

namespace {

constexpr const char* kScratchPrefix = "quandrel-fuzz-";

// Folders of earlier runs whose process is gone (left by a version that did
// not watch its folder, or by a machine that stopped) are removed.
void RemoveAbandonedFolders(const fs::path& base) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(base, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kScratchPrefix, 0) != 0) continue;
        const std::string digits = name.substr(std::strlen(kScratchPrefix));
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// libFuzzer ends a run in many ways that skip exit handlers (_Exit after a
// crash, a time-out, the memory limit or an interrupt; a kill from outside).
// So a small watcher process, in a session of its own and deaf to the
// terminal's signals, holds the read end of a pipe whose only write end this
// process keeps: when this process ends, however it ends, the pipe closes and
// the watcher removes the folder.
void WatchFolder(const fs::path& folder) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string script = "trap '' INT TERM HUP QUIT; cat >/dev/null; rm -rf -- \"$1\"";
    std::string shell = "/bin/sh", dashC = "-c", name = "quandrel-fuzz-watch",
                path = folder.string();
    char* argv[] = {shell.data(), dashC.data(), script.data(), name.data(), path.data(), nullptr};
    pid_t pid = 0;
    posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[0]);
    // The write end stays open, unseen, until this process ends; it is
    // close-on-exec, so programs this process starts do not hold it.
}

fs::path MakeScratchFolder() {
    std::error_code ec;
    fs::path base = "/dev/shm";
    if (!fs::is_directory(base, ec)) base = fs::temp_directory_path(ec);
    RemoveAbandonedFolders(base);
    fs::path folder = base / (kScratchPrefix + std::to_string(::getpid()));
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    WatchFolder(folder);
    return folder;
}

void RemoveScratchFolder() {
    std::error_code ec;
    fs::remove_all(ScratchFolder(), ec);
}

}  // namespace

const fs::path& ScratchFolder() {
    static const fs::path folder = [] {
        fs::path f = MakeScratchFolder();
        std::atexit(RemoveScratchFolder);
        return f;
    }();
    return folder;
}

void ResetFolder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
}

void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    WriteFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::size_t SplitInput(std::string_view input, std::string_view separator, std::string_view* parts,
                       std::size_t maxParts) {
    std::size_t count = 0;
    while (count + 1 < maxParts) {
        const std::size_t at = input.find(separator);
        if (at == std::string_view::npos) break;
        parts[count++] = input.substr(0, at);
        input.remove_prefix(at + separator.size());
    }
    parts[count++] = input;
    return count;
}

Engine::Engine() {
    dataFolder = ScratchFolder() / "data";
    workFolder = ScratchFolder() / "work";
    ResetFolder(dataFolder);
    ResetFolder(workFolder);
    engine = std::make_unique<CLogEngine>(app);
    engine->m_mainWindow = &frame;
    engine->m_workFolder = workFolder;
    app.dataFolder = dataFolder;
}

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// With QUANDREL_FUZZ_SEED_WORK naming a folder, the working files an input
// left are written there as inputs of the working-files target (its first
// byte chooses the kind), for seeding it from what genuine logs produce.
void KeepWorkingFiles(const fs::path& work) {
    const char* target = std::getenv("QUANDREL_FUZZ_SEED_WORK");
    if (target == nullptr || *target == '\0') return;
    static int kept = 0;
    const fs::path out(target);
    std::error_code ec;
    fs::create_directories(out, ec);
    const auto keep = [&](char kind, const std::string& bytes) {
        WriteFile(out / ("work-" + std::to_string(::getpid()) + "-" + std::to_string(++kept)),
                  std::string(1, kind) + bytes);
    };
    for (const auto& entry : fs::recursive_directory_iterator(work / "tmp", ec))
        if (entry.is_regular_file(ec)) keep('\0', ReadAll(entry.path()));
    for (const auto& entry : fs::directory_iterator(work, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("Position_binary")) keep('\2', ReadAll(entry.path()));
    }
    if (fs::exists(work / "GeneralTableInfo", ec))
        keep('\1', ReadAll(work / "GeneralTableInfo") + std::string("\0IDX\0", 5) +
                       ReadAll(work / "GeneralTableInfo_index"));
}

}  // namespace

Engine::~Engine() {
    engine.reset();
    KeepWorkingFiles(workFolder);
}

std::vector<std::uint8_t> RedoLogFile(const std::uint8_t* data, std::size_t size,
                                      std::size_t blocks) {
    std::vector<std::uint8_t> file(2048 + blocks * 512, 0);
    const auto put32 = [&file](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::size_t at = 2048 + k * 512;
        put32(at, static_cast<std::uint32_t>(k + 1));
        file[at + 4] = 0x02;  // data length 512: a full block
        const std::size_t from = k * kRedoBlockData;
        if (from < size)
            std::copy_n(data + from, std::min(kRedoBlockData, size - from),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 12));
        put32(at + 508, RedoBlockCrc32c(file.data() + at, 508));
    }
    return file;
}

std::uint64_t RedoFilePlace(std::size_t offset) {
    return 2048 + (offset / kRedoBlockData) * 512 + 12 + offset % kRedoBlockData;
}

}  // namespace fuzz
