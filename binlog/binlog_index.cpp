#include "binlog/binlog_index.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/file.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// An index is a short text; anything far larger is not one.
constexpr std::uintmax_t kLargestIndex = 16 * 1024 * 1024;

bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The last component of a name written on either system.
std::string LastComponent(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace

std::vector<std::string> ParseIndexText(const std::string& text) {
    std::vector<std::string> entries;
    for (std::string line : platform::Split(text, '\n')) {
        line = platform::Trim(line, " \t\r");
        if (!line.empty()) entries.push_back(line);
    }
    return entries;
}

std::vector<fs::path> ListBinaryLogFiles(const fs::path& indexPath) {
    std::vector<fs::path> files;
    std::error_code ec;
    const auto size = fs::file_size(indexPath, ec);
    std::string text;
    if (!ec && size <= kLargestIndex && platform::ReadWholeFile(indexPath, text)) {
        const fs::path folder = indexPath.parent_path();
        for (const std::string& entry : ParseIndexText(text)) {
            std::string name = entry;
            std::replace(name.begin(), name.end(), '\\', '/');
            fs::path candidate = fs::path(name);
            if (candidate.is_relative()) candidate = folder / candidate;
            if (!IsRegularFile(candidate)) {
                // Written on another machine or for another data folder: the
                // logs sit beside their index all the same.
                const std::string base = LastComponent(entry);
                if (base.empty() || base == "." || base == "..") continue;
                candidate = folder / base;
                if (!IsRegularFile(candidate)) continue;
            }
            candidate = candidate.lexically_normal();
            if (std::find(files.begin(), files.end(), candidate) == files.end())
                files.push_back(candidate);
        }
    }
    if (files.empty()) return ProbeBinaryLogFiles(indexPath);
    return files;
}

std::vector<fs::path> ProbeBinaryLogFiles(const fs::path& indexPath) {
    std::vector<fs::path> files;
    fs::path base = indexPath;
    base.replace_extension();
    const fs::path folder = base.parent_path();
    const std::string stem = base.filename().string();
    if (stem.empty()) return files;
    // Numbers may start above 1 (older logs purged); look at the first few
    // before giving up, then stop at the first gap.
    constexpr int kLeadingGap = 1000;
    for (int number = 1; number <= 999999; ++number) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06d", number);
        const fs::path candidate = folder / (stem + suffix);
        if (IsRegularFile(candidate)) {
            files.push_back(candidate);
        } else if (!files.empty() || number >= kLeadingGap) {
            break;
        }
    }
    return files;
}
