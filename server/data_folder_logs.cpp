#include "server/data_folder_logs.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "binlog/binlog_index.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "platform/file.h"

namespace fs = std::filesystem;

namespace {

// A file counts as present when it can be opened for reading.
bool Readable(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    platform::ReadOnlyFile file;
    return file.Open(path);
}

std::vector<fs::path> SortedEntries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// "name.000123": a numbered binary log.
bool IsNumberedLog(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext.size() == 7 &&
           std::all_of(ext.begin() + 1, ext.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A general query log opens with the server's banner line.
bool HasGeneralLogHeader(const fs::path& p) {
    platform::ReadOnlyFile file;
    if (!file.Open(p)) return false;
    std::array<std::uint8_t, 1024> head{};
    const std::size_t n = file.Read(head);
    const std::string text(reinterpret_cast<const char*>(head.data()), n);
    return text.find(", Version: ") != std::string::npos && text.find("started with:") != std::string::npos;
}

// The general logs of the folder, best last: those with the server's banner,
// else any ".log" that is not a slow log or a server's own recovery log.
std::vector<fs::path> GeneralLogCandidates(const fs::path& folder) {
    std::vector<fs::path> withHeader, named;
    for (const fs::path& p : SortedEntries(folder)) {
        if (p.extension() != ".log" || !Readable(p)) continue;
        const std::string name = p.filename().string();
        if (name.find("slow.log") != std::string::npos) continue;
        if (HasGeneralLogHeader(p)) {
            withHeader.push_back(p);
        } else if (name.rfind("ddl_recovery", 0) != 0 && name != "tc.log") {
            named.push_back(p);
        }
    }
    return withHeader.empty() ? named : withHeader;
}

std::string BaseOfIndex(const fs::path& index) {
    const std::string stem = index.stem().string();
    const std::size_t dot = stem.find('.');
    return dot != std::string::npos && dot > 0 ? stem.substr(0, dot) : stem;
}

}  // namespace

void FindDataFolderLogs(CLogEngine& engine, const fs::path& redoLogPath) {
    AppState& app = engine.m_app;
    for (auto& list : app.foundFiles) list.clear();
    const fs::path folder = app.dataFolder.empty() ? redoLogPath.parent_path() : app.dataFolder;
    app.dictionaryFilePath = folder / "mysql.ibd";

    // Redo logs: ib_logfile0 and the numbered ones after it, up to the first
    // one missing.
    if (Readable(redoLogPath)) {
        app.foundFiles[kRedo].push_back(redoLogPath);
        engine.m_redoLogName = (redoLogPath.parent_path() / "ib_logfile").string() + "(REDO LOGS)";
        for (char n = '1'; n <= '5'; ++n) {
            fs::path next = redoLogPath;
            std::string name = next.filename().string();
            if (name.empty()) break;
            name.back() = n;
            next.replace_filename(name);
            if (!Readable(next)) break;
            app.foundFiles[kRedo].push_back(next);
        }
    }

    // Binary logs: through their index, chosen in a fixed order: the one of
    // the server's own base name, the one picked before, the first by name.
    std::error_code ec;
    fs::path binFolder = folder;
    if (!app.binaryLogPath.empty()) {
        binFolder = fs::is_directory(app.binaryLogPath, ec) ? app.binaryLogPath : app.binaryLogPath.parent_path();
    }
    fs::path index;
    // An index picked by hand in the log dialog is the one used.
    if (app.binaryLogPath.extension() == ".index" && Readable(app.binaryLogPath)) index = app.binaryLogPath;
    if (index.empty() && !engine.server.m_binaryLogBase.empty()) {
        const fs::path kept = binFolder / (fs::path(engine.server.m_binaryLogBase).filename().string() + ".index");
        if (Readable(kept)) index = kept;
    }
    if (index.empty() && !app.binaryIndexPath.empty() && app.binaryIndexPath.parent_path() == binFolder &&
        Readable(app.binaryIndexPath))
        index = app.binaryIndexPath;
    const std::vector<fs::path> binEntries = SortedEntries(binFolder);
    if (index.empty()) {
        for (const fs::path& p : binEntries)
            if (p.extension() == ".index" && Readable(p)) {
                index = p;
                break;
            }
    }
    std::string base;
    if (!index.empty()) {
        app.binaryIndexPath = index;
        base = BaseOfIndex(index);
        if (!engine.StopRequested()) app.foundFiles[kBinary] = ListBinaryLogFiles(index);
    } else {
        // No index: the numbered logs of the first base name found.
        for (const fs::path& p : binEntries)
            if (IsNumberedLog(p) && Readable(p)) {
                base = p.stem().string();
                break;
            }
        for (const fs::path& p : binEntries)
            if (!base.empty() && IsNumberedLog(p) && p.stem() == base && Readable(p))
                app.foundFiles[kBinary].push_back(p);
    }
    engine.m_binaryLogName = (binFolder / base).string() + ".00000(BINARY LOGS)";

    // General log: one picked by hand, else the folder's own.
    engine.m_generalLogName.clear();
    fs::path general;
    if (!app.generalLogPath.empty() && Readable(app.generalLogPath)) {
        general = app.generalLogPath;
    } else {
        const std::vector<fs::path> candidates = GeneralLogCandidates(folder);
        if (!candidates.empty()) general = candidates.back();
    }
    if (!general.empty()) {
        app.foundFiles[kGeneral].push_back(general);
        app.generalLogPath = general;
        engine.m_generalLogName = general.string() + "(GENERAL LOGS)";
    }

    // MySQL 8 keeps its dictionary in mysql.ibd; opened read-only, so a copy
    // the user may not write still counts.
    app.serverMajorVersion = Readable(app.dictionaryFilePath) ? 8 : 5;
}

bool IsServerDataFolder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    if (Readable(folder / "ib_logfile0") || fs::is_directory(folder / "#innodb_redo", ec) ||
        Readable(folder / "mysql.ibd"))
        return true;
    for (const fs::path& p : SortedEntries(folder))
        if ((p.extension() == ".index" || IsNumberedLog(p)) && Readable(p)) return true;
    for (const fs::path& p : GeneralLogCandidates(folder))
        if (HasGeneralLogHeader(p)) return true;
    return false;
}
