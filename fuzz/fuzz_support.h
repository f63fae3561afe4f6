// What the fuzz targets share: an engine wired to a main window that keeps
// nothing, and a scratch folder of the process where each input becomes the
// file a reader opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"

namespace fuzz {

namespace fs = std::filesystem;

// Takes every message and answers 0; the log pane's lines are dropped.
class SilentFrameLink : public FrameLink {
  public:
    std::intptr_t Send(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
};

// A fresh application state and engine for one input, with an empty data
// folder and work folder of their own under the scratch folder.
struct Engine {
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    AppState app;
    SilentFrameLink frame;
    std::unique_ptr<CLogEngine> engine;
    fs::path dataFolder;  // empty at the start
    fs::path workFolder;  // empty at the start
};

// The process's scratch folder (made once, removed at exit).
const fs::path& ScratchFolder();
// Empties `folder` (made when missing).
void ResetFolder(const fs::path& folder);
// Writes `bytes` to `path`, replacing what was there.
void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size);
void WriteFile(const fs::path& path, std::string_view bytes);

// A redo log file of `blocks` full 512-byte blocks numbered from 1, with
// their checksums, after the 2048-byte header: the blocks carry `data` (the
// rest zero).
std::vector<std::uint8_t> RedoLogFile(const std::uint8_t* data, std::size_t size,
                                      std::size_t blocks);
// The file position of byte `offset` of such a file's block data.
std::uint64_t RedoFilePlace(std::size_t offset);
// Bytes of data in one redo log block.
inline constexpr std::size_t kRedoBlockData = 496;

// Splits an input into parts at each occurrence of `separator` (at most
// `maxParts`, the last takes the rest).
std::size_t SplitInput(std::string_view input, std::string_view separator, std::string_view* parts,
                       std::size_t maxParts);

}  // namespace fuzz
