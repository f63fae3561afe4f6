// A reader of MySQL option files (my.cnf, my.ini): "[group]" headers, "key",
// "key = value" and "key=value" lines, "#" and ";" comment lines, quoted
// values with the server's escapes, and the "!include FILE" and
// "!includedir FOLDER" directives (the folder's "*.cnf" files, in name order).
// It reads the options the way the server itself does, so a file's options
// come out as the server's own option printer lists them.
//
// Files are only read. A file that is missing is passed over; one that cannot
// be read, an include that cannot be followed, an include cycle or nesting
// deeper than ten files is noted in `problems` and passed over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct OptionEntry {
    std::string group;     // as written in its header, without the brackets
    std::string key;       // as written ("log-bin", "loose-innodb_x")
    std::string value;     // after quotes and escapes are resolved
    bool hasValue = false; // "key" alone has none; "key=" has an empty one
    std::filesystem::path file;
};

struct OptionFileRead {
    std::vector<OptionEntry> options;  // in reading order, of the asked groups only
    std::vector<std::filesystem::path> filesRead;
    std::vector<std::string> problems;
};

// Reads `files` in order, following their includes, and keeps the options of
// the `groups` named (matched exactly, as the server matches them).
[[nodiscard]] OptionFileRead ReadOptionFiles(const std::vector<std::filesystem::path>& files,
                                             const std::vector<std::string>& groups);

// The key as the server matches it: lower-cased, "_" for "-", without a
// leading "loose-".
[[nodiscard]] std::string NormalizeOptionName(std::string_view key);

// The entry of the last option named `name` (normalised alike), as the last
// one wins; none when it is not set.
[[nodiscard]] const OptionEntry* FindOption(const OptionFileRead& read, std::string_view name);

// "--key=value" or "--key", the form the server's option printer writes.
[[nodiscard]] std::string OptionArgument(const OptionEntry& entry);

}  // namespace platform
