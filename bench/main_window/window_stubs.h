// What the window benches answer in place of a user: the data folder given,
// every question said yes to, nothing saved and nothing opened. A bench says
// itself which logs Log Detail picks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/prompts.h"

namespace bench {

class QuietPrompts : public quandrel::AppPrompts {
  public:
    std::filesystem::path folder;
    std::optional<std::filesystem::path> SelectDataFolder(wxWindow*) override { return folder; }
    int SaveAs(wxWindow*, AppState&) override { return 0; }
    void ResultBox(wxWindow*, const std::string&, const std::string&) override {}
    bool AskYesNo(wxWindow*, const std::string&, const std::string&) override { return true; }
    void Notice(wxWindow*, const std::string&) override {}
    void CantExit(wxWindow*) override {}
    std::optional<std::filesystem::path> SaveLogPath(wxWindow*, const std::string&) override {
        return {};
    }
    bool ConfirmOverwrite(wxWindow*) override { return true; }
    void QueryDetail(wxWindow*, const quandrel::QueryDetails&) override {}
};

class QuietLauncher final : public quandrel::Launcher {
  public:
    bool OpenFolder(const std::filesystem::path&) override { return true; }
    bool OpenUrl(const std::string&) override { return true; }
    bool OpenFile(const std::filesystem::path&) override { return true; }
    bool StartProgram(const std::vector<std::string>&) override { return true; }
};

}  // namespace bench
