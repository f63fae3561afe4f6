#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzz {

namespace {

fs::path MakeScratchFolder() {
    std::error_code ec;
    fs::path base = "/dev/shm";
    if (!fs::is_directory(base, ec)) base = fs::temp_directory_path(ec);
    fs::path folder = base / ("quandrel-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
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
    for (const auto& entry : fs::directory_iterator(work / "tmp", ec))
        keep('\0', ReadAll(entry.path()));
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

}  // namespace fuzz
