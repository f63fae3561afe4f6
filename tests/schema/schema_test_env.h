// What the table-definition tests share: an application state and engine with
// a recording main window, a temporary data folder that is removed again, and
// the places of the genuine files the tests read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "support/job_fakes.h"

// A folder under the system's temporary folder, removed with its contents.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// An engine over a data folder, with its log lines recorded.
struct SchemaTestEngine {
    explicit SchemaTestEngine(const std::filesystem::path& dataFolder);
    AppState app;
    RecordingFrameLink frame{app};
    std::unique_ptr<CLogEngine> engine;
    std::vector<std::string> LogLines() const { return frame.LogLines(); }
};

// The mariadb-test-data folder of genuine MySQL files, or empty when absent.
std::filesystem::path MysqlTestDataFolder();
std::filesystem::path FixturesFolder();

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Copies `source` to dataFolder/database/table.frm (making the folder).
std::filesystem::path PlaceFrm(const std::filesystem::path& dataFolder, const std::string& database,
                               const std::string& table, const std::filesystem::path& source);
