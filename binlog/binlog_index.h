// Which binary logs belong to a server: the files its ".index" names, one per
// line. The names may be absolute, or relative to the server's data folder
// ("./mysql-bin.000001" on Linux, ".\mysql-bin.000001" with backslashes on
// Windows); each is looked for beside the index by its file name when the
// written path does not exist here (an index copied from another machine).
// When the index cannot be read or names nothing that exists, the numbered
// files beside it are found by probing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The existing log files the index names, in its order, without repeats. An
// unreadable or empty index falls back to ProbeBinaryLogFiles.
std::vector<std::filesystem::path> ListBinaryLogFiles(const std::filesystem::path& indexPath);

// The files beside `indexPath` named after its base name and a six-digit
// number from ".000001" on, stopping at the first number that does not exist
// once at least one was found (at most 999999).
std::vector<std::filesystem::path> ProbeBinaryLogFiles(const std::filesystem::path& indexPath);

// The entries of an index text, as written (line ends of either system, blank
// lines dropped).
std::vector<std::string> ParseIndexText(const std::string& text);
