/*
 * Turns an index file, or a bare folder, into the ordered list of log files to read. Index entries
 * are resolved one by one to existing files, first at the path as written and then by file name
 * beside the index. When that gives no file at all, the result comes from a folder listing that
 * picks out numbered names and sorts each base name's logs by number. The same listing also serves
 * to find logs beside a usable index that it does not name. Nothing is kept between calls, so each
 * call looks at the disk again.
 */
#include "binlog/binlog_index.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "platform/file.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// An index is a short text; anything far larger is not one.
constexpr std::uintmax_t kLargestIndex = 16 * 1024 * 1024;

// The error_code overload makes a path that is absent or cannot be examined count as false instead
// of throwing.
bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The last component of a name written on either system.
std::string LastComponent(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// "mysql-bin.000012": the base name and the number, for a name of a numbered
// log (six digits, more once a server passes 999999).
bool SplitNumberedName(const std::string& name, std::string& base, std::uint64_t& number) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string digits = name.substr(dot + 1);
    // The limit of 18 digits keeps std::stoull from overflowing: 999999999999999999 still fits in
    // 64 bits.
    if (digits.size() < 6 || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    base = name.substr(0, dot);
    number = std::stoull(digits);
    return true;
}

// The numbered logs of a folder by base name, each series in number order.
std::map<std::string, std::vector<fs::path>> NumberedLogs(const fs::path& folder) {
    std::map<std::string, std::vector<std::pair<std::uint64_t, fs::path>>> found;
    std::error_code ec;
    // An index path without a folder has an empty parent path, which cannot be iterated, so "."
    // stands in. An error ends the loop and keeps what was found so far.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::string base;
        std::uint64_t number = 0;
        if (!SplitNumberedName(it->path().filename().string(), base, number)) continue;
        if (!IsRegularFile(it->path())) continue;
        found[base].emplace_back(number, it->path().lexically_normal());
    }
    std::map<std::string, std::vector<fs::path>> series;
    for (auto& [base, logs] : found) {
        // Pairs compare by number first, so "bin.999999" comes before "bin.1000000", which an
        // order by name would reverse.
        std::sort(logs.begin(), logs.end());
        for (auto& log : logs) series[base].push_back(std::move(log.second));
    }
    return series;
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

BinaryLogSeries FindBinaryLogSeries(const fs::path& indexPath) {
    BinaryLogSeries series;
    std::error_code ec;
    const auto size = fs::file_size(indexPath, ec);
    std::string text;
    const fs::path folder = indexPath.parent_path();
    // An index that is absent, too large or unreadable leaves `files` empty and so ends in the
    // fallback below.
    if (!ec && size <= kLargestIndex && platform::ReadWholeFile(indexPath, text)) {
        for (const std::string& entry : ParseIndexText(text)) {
            std::string name = entry;
            std::replace(name.begin(), name.end(), '\\', '/');
            fs::path candidate = fs::path(name);
            if (candidate.is_relative()) candidate = folder / candidate;
            if (!IsRegularFile(candidate)) {
                // Written on another machine or for another data folder: the
                // logs sit beside their index all the same.
                const std::string base = LastComponent(entry);
                candidate = folder / base;
                // An entry that ends in a separator has an empty last component.
                if (base.empty() || base == "." || base == ".." || !IsRegularFile(candidate)) {
                    series.missing.push_back(entry);
                    continue;
                }
            }
            // Normalizing lets two spellings of one path, such as "logs/./a.000001" and
            // "logs/a.000001", compare equal, so the log is listed once at its first place.
            candidate = candidate.lexically_normal();
            if (std::find(series.files.begin(), series.files.end(), candidate) ==
                series.files.end())
                series.files.push_back(candidate);
        }
    }
    // Entries already put in `missing` stay there for the caller, and `indexed` stays false.
    if (series.files.empty()) {
        series.indexUnusable = true;
        series.files = ProbeBinaryLogFiles(indexPath);
        return series;
    }
    series.indexed = true;
    // "mysql-bin.index" becomes "mysql-bin", the key of its own series; logs of other base names
    // in the folder are not reported.
    fs::path stem = indexPath;
    stem.replace_extension();
    const auto numbered = NumberedLogs(folder);
    const auto ours = numbered.find(stem.filename().string());
    if (ours != numbered.end()) {
        // By file name: an index may name the logs by a path of another machine.
        std::set<fs::path> listed;
        for (const fs::path& f : series.files) listed.insert(f.filename());
        for (const fs::path& log : ours->second)
            if (listed.count(log.filename()) == 0) series.unlisted.push_back(log);
    }
    return series;
}

BinaryLogSeries FindFolderLogSeries(const fs::path& folder) {
    BinaryLogSeries series;
    for (auto& [base, logs] : NumberedLogs(folder))
        series.files.insert(series.files.end(), logs.begin(), logs.end());
    return series;
}

std::vector<fs::path> ListBinaryLogFiles(const fs::path& indexPath) {
    return FindBinaryLogSeries(indexPath).files;
}

std::vector<fs::path> ProbeBinaryLogFiles(const fs::path& indexPath) {
    fs::path base = indexPath;
    base.replace_extension();
    // An empty path or one ending in a separator gives no base name to look for.
    if (base.filename().empty()) return {};
    auto numbered = NumberedLogs(base.parent_path());
    const auto found = numbered.find(base.filename().string());
    return found == numbered.end() ? std::vector<fs::path>{} : std::move(found->second);
}
