// For tests: the items the general-log scan's reading threads hand over for
// a log, as text, so that two ways of making them can be compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// Reads the log at `path` in parts of `partBytes` (as the scan does, each part
// with a reader of its own) into batches of `batchItems` items and writes
// every item, each batch's end and each part's counts as one line of text.
// `quick` false makes every item from NextRecord's records.
std::string GeneralScanItemsText(const std::filesystem::path& path, std::uint64_t partBytes,
                                 std::size_t batchItems, bool quick, bool foldNames);
