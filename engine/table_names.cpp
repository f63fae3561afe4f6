/*
 * Tells from the files in and beside a data folder whether its server folds table names to lower
 * case, and compares two names under the answer, which the caller passes on as `ignoreCase`.
 */
#include "engine/table_names.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/option_file.h"

namespace fs = std::filesystem;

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
            platform::ReadOptionFiles(files, {"mysqld", "server", "mariadb", "mariadbd"});
        // A setting found in an option file outranks the signs of the platform: a my.ini with the
        // value 0 gives false although `windowsFolder` is true. Text that is no number reads as 0.
        if (const platform::OptionEntry* e = platform::FindOption(read, "lower_case_table_names"))
            return std::strtol(e->value.c_str(), nullptr, 10) > 0;
    }
    return windowsFolder || fs::exists(dataFolder / ".DS_Store", ec);
}

bool SameTableName(std::string_view a, std::string_view b, bool ignoreCase) {
    // Equal lengths also keep `b[i]` in range in the loop below.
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
