// Paths the program builds for itself: names read from logs turned into file
// names that stay inside their folder, the test of whether a path lies inside
// a folder, and the per-user folders the program owns (the cache with one work
// folder per analysis, and the configuration folder). The program writes only
// into those folders, never into a folder it analyses.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// `folder` / `name`, with `name` always taken as relative: leading separators
// are dropped, so an absolute name cannot replace the folder. Use SafeName for
// names that come from a log.
[[nodiscard]] std::filesystem::path JoinPath(const std::filesystem::path& folder,
                                             std::string_view name);

// A single file-name component for a name read from a log, which can never
// name another folder. "/", "\", control bytes (below 0x20 and 0x7F) and "@"
// itself become "@00xx" (two more lower-case hex digits of the byte); a name
// starting with "." has that dot encoded, so ".", ".." and hidden names cannot
// arise; the empty name becomes "@". Every other byte, UTF-8 sequences
// included, is kept. The encoding is reversible with DecodeSafeName. A long
// name may exceed the file system's limit; opening it then fails with an error.
[[nodiscard]] std::string SafeName(std::string_view nameFromLog);
// The name SafeName was given; nothing for text SafeName cannot have made.
[[nodiscard]] std::optional<std::string> DecodeSafeName(std::string_view safeName);

// True when `path` is `folder` or lies below it. Both are made absolute and
// resolved through existing symbolic links first, and the test is by whole
// components: "/var/lib/mysql2" is not inside "/var/lib/mysql".
[[nodiscard]] bool IsInsideFolder(const std::filesystem::path& path,
                                  const std::filesystem::path& folder);

// ($XDG_CACHE_HOME or ~/.cache)/quandrel: the parent of every work folder.
// Empty when neither the variable nor a home folder is known.
[[nodiscard]] std::filesystem::path WorkFolder();
// ($XDG_CONFIG_HOME or ~/.config)/quandrel. Empty when unknown.
[[nodiscard]] std::filesystem::path ConfigFolder();

// Creates a new, empty folder of its own for one analysis's working files
// under WorkFolder() (mode 0700, unique name). On failure `error` says why.
[[nodiscard]] bool MakeAnalysisWorkFolder(std::filesystem::path& folder, std::string& error);

// Removes `folder` and everything in it, but only when it lies strictly inside
// WorkFolder(); any other path is refused and left alone. Symbolic links inside
// are removed as links, never followed.
[[nodiscard]] bool RemoveWorkFolder(const std::filesystem::path& folder, std::string& error);

}  // namespace platform
