#include "engine/table_names.h"

#include <cstdlib>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/option_file.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// True when a database folder under `dataFolder` holds a table's .ibd file
// under the lower-case form of its .frm file's name (companywallets.ibd
// beside companyWallets.frm): only a server that stores names in lower case
// writes that.
bool HasLowerCasedTableFiles(const fs::path& dataFolder) {
    std::error_code ec;
    fs::directory_iterator folders(dataFolder, ec);
    for (; !ec && folders != fs::directory_iterator(); folders.increment(ec)) {
        std::error_code kind;
        if (!folders->is_directory(kind)) continue;
        std::set<std::string> frm, ibd;
        std::error_code inner;
        fs::directory_iterator files(folders->path(), inner);
        for (; !inner && files != fs::directory_iterator(); files.increment(inner)) {
            const fs::path name = files->path().filename();
            if (name.extension() == ".frm") frm.insert(name.stem().string());
            if (name.extension() == ".ibd") ibd.insert(name.stem().string());
        }
        for (const std::string& f : frm) {
            const std::string lower = platform::MakeLower(f);
            if (lower != f && frm.count(lower) == 0 && ibd.count(f) == 0 && ibd.count(lower) != 0)
                return true;
        }
    }
    return false;
}

}  // namespace

bool FolderStoresLowerCaseNames(const fs::path& dataFolder) {
    if (dataFolder.empty()) return false;
    std::error_code ec;
    std::vector<fs::path> files;
    bool windowsFolder = false;
    for (const fs::path& folder : {dataFolder, dataFolder.parent_path()}) {
        for (const char* name : {"my.cnf", "my.ini"}) {
            const fs::path file = folder / name;
            if (!fs::is_regular_file(file, ec)) continue;
            files.push_back(file);
            if (std::string_view(name) == "my.ini") windowsFolder = true;
        }
    }
    if (!files.empty()) {
        const platform::OptionFileRead read =
            platform::ReadOptionFiles(files, {"mysqld", "server", "mysqld-5.5", "mysqld-5.6",
                                              "mysqld-5.7", "mysqld-8.0", "mariadb", "mariadbd"});
        if (const platform::OptionEntry* e = platform::FindOption(read, "lower_case_table_names"))
            return std::strtol(e->value.c_str(), nullptr, 10) > 0;
    }
    return windowsFolder || fs::exists(dataFolder / ".DS_Store", ec) ||
           HasLowerCasedTableFiles(dataFolder);
}

bool SameTableName(std::string_view a, std::string_view b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    if (!ignoreCase) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
