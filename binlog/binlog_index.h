// Which binary logs belong to a server: the files its ".index" names, one per
// line. The names may be absolute, or relative to the server's data folder
// ("./mysql-bin.000001" on Linux, ".\mysql-bin.000001" with backslashes on
// Windows); each is looked for beside the index by its file name when the
// written path does not exist here (an index copied from another machine).
//
// The index is the authority for what is read. A log it names that is not
// here, and numbered logs of its base name that lie beside it unnamed, are
// told to the caller, which says so. Without an index (none in a folder, or
// one that cannot be read or names nothing that exists) the numbered logs of
// the series are read in number order, gaps and all.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct BinaryLogSeries {
    std::vector<std::filesystem::path> files;  // to read, in order, without repeats
    // The files come from the index; false when they are the numbered logs
    // found beside it (or in the folder) instead.
    bool indexed = false;
    std::vector<std::string> missing;             // index entries, as written, with no file here
    std::vector<std::filesystem::path> unlisted;  // numbered logs of its base name it does not name
    bool indexUnusable = false;  // an index was given but could not be read or named nothing here
};

// The logs of the index at `indexPath` (which need not exist).
BinaryLogSeries FindBinaryLogSeries(const std::filesystem::path& indexPath);

// The numbered logs of a folder that holds no index: every series found
// ("<base name>.<six or more digits>"), by base name, each in number order.
BinaryLogSeries FindFolderLogSeries(const std::filesystem::path& folder);

// The existing log files the index names, in its order, without repeats. An
// unreadable or empty index falls back to ProbeBinaryLogFiles.
std::vector<std::filesystem::path> ListBinaryLogFiles(const std::filesystem::path& indexPath);

// The files beside `indexPath` named after its base name and a number of six
// or more digits, in number order.
std::vector<std::filesystem::path> ProbeBinaryLogFiles(const std::filesystem::path& indexPath);

// The entries of an index text, as written (line ends of either system, blank
// lines dropped).
std::vector<std::string> ParseIndexText(const std::string& text);
