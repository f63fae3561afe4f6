// Unpacking of the genuine redo-log archives, and scratch folders: see redo_fixtures.h.
#include "support/redo_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>

namespace {

const char* const kArchiveSuffix = ".tar.xz";

// The text lives in a function-local static, so it exists from the first use on. Problem() returns
// a reference to it, so a reference a caller keeps will show the outcome of later DataFolder calls
// too.
std::string& ProblemText() {
    static std::string text;
    return text;
}

// One shell word: the text in single quotes, each quote inside written as '\''.
std::string ShellQuote(const std::string& text) {
    // For example, it's becomes 'it'\''s': the quoted run is closed, an escaped quote is added,
    // and a new run is opened.
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Archive name -> the folder it was unpacked into. The root folder goes, with
// everything unpacked, when the program ends.
struct UnpackedArchives {
    RedoTempFolder root;
    std::map<std::string, std::filesystem::path> folders;
};

UnpackedArchives& Unpacked() {
    // Built on the first DataFolder call that finds its archive. As a static it is destroyed at
    // normal program exit, and that is when the root folder is deleted.
    static UnpackedArchives unpacked;
    return unpacked;
}

}  // namespace

RedoTempFolder::RedoTempFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "quandrel-redo-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer. On
    // failure path_ stays empty, which DataFolder takes as the sign that there is no folder.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

RedoTempFolder::~RedoTempFolder() {
    if (path_.empty()) return;
    std::error_code error;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(path_, error);
}

std::filesystem::path RedoFixtures::ArchiveFolder() {
    return std::filesystem::path(QUANDREL_FIXTURES_DIR) / "redo";
}

bool RedoFixtures::Available() {
    std::error_code error;
    return std::filesystem::is_directory(ArchiveFolder(), error);
}

std::vector<std::string> RedoFixtures::Archives() {
    std::vector<std::string> names;
    std::error_code error;
    // A missing folder sets the error and gives the end iterator, so the loop does not run and the
    // list stays empty.
    for (std::filesystem::directory_iterator it(ArchiveFolder(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string suffix = kArchiveSuffix;
        // Strictly longer, so that a file named just ".tar.xz" does not yield an empty archive
        // name.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            // The binary logs of a server (an archive "...-binlogs") are not a data folder.
            const std::string archive = name.substr(0, name.size() - suffix.size());
            const std::string binlogs = "-binlogs";
            if (archive.size() > binlogs.size() &&
                archive.compare(archive.size() - binlogs.size(), binlogs.size(), binlogs) == 0)
                continue;
            names.push_back(archive);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

const std::string& RedoFixtures::Problem() {
    return ProblemText();
}

std::filesystem::path RedoFixtures::DataFolder(const std::string& archive,
                                               const std::string& snapshot) {
    // Cleared first, so that after a success Problem() does not still show the reason of an
    // earlier failure.
    ProblemText().clear();
    const std::filesystem::path file = ArchiveFolder() / (archive + kArchiveSuffix);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        ProblemText() = "redo fixture archive not found: " + file.string();
        return {};
    }
    UnpackedArchives& unpacked = Unpacked();
    if (unpacked.root.Path().empty()) {
        ProblemText() = "cannot create a temporary folder";
        return {};
    }
    auto found = unpacked.folders.find(archive);
    // Only archives already unpacked in this run are in the map; a second request skips the shell
    // command and goes straight to the search below.
    if (found == unpacked.folders.end()) {
        const std::filesystem::path target = unpacked.root / archive;
        std::filesystem::create_directories(target, error);
        const std::string command = "xz -dc " + ShellQuote(file.string()) +
                                    " | tar -xf - --no-same-owner -C " +
                                    ShellQuote(target.string());
        // The shell's status is that of the last command in the pipe, tar. On failure the partly
        // filled target is removed and no map entry is made, so a later call for the same archive
        // tries again.
        if (error || std::system(command.c_str()) != 0) {
            ProblemText() = "cannot unpack " + file.string() + " (needs xz and tar)";
            std::filesystem::remove_all(target, error);
            return {};
        }
        found = unpacked.folders.emplace(archive, target).first;
    }
    std::vector<std::filesystem::path> dataFolders;
    for (std::filesystem::recursive_directory_iterator it(found->second, error), end;
         !error && it != end; it.increment(error)) {
        if (it->path().filename() == "ib_logfile0") dataFolders.push_back(it->path().parent_path());
    }
    // Directory iteration has no promised order; sorting makes the folder picked below the same on
    // every run.
    std::sort(dataFolders.begin(), dataFolders.end());
    for (const auto& folder : dataFolders) {
        if (snapshot.empty()) return folder;
        // Compares whole path components, so "s04" does not match a folder named "s04_2014-05-09".
        // The snapshot may be any component above ib_logfile0, not just its direct parent.
        for (const auto& part : folder) {
            if (part == snapshot) return folder;
        }
    }
    ProblemText() = "no ib_logfile0" + (snapshot.empty() ? "" : " in snapshot " + snapshot) +
                    " inside " + file.string();
    return {};
}
