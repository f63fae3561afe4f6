// Database and table names as the server keeps them on disk. MySQL 5.1 and
// later write a table's files, and InnoDB's dictionary its 'db/table' names,
// in a file-name-safe form: letters, digits and "_" stand as they are, and
// every other character becomes "@" and four hexadecimal digits of its code
// point ("my table" is "my@0020table"). MySQL 5.0 wrote names as they were.
//
// The readers show decoded names and build paths from encoded ones; a name
// read from a file never becomes a path part unchecked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Decodes every "@hhhh" (four hexadecimal digits, a code point from 1 to
// U+FFFF) into that character in UTF-8. Anything else, the server's
// two-character letter codes ("@0G") included, stays as it is.
[[nodiscard]] std::string DecodeTableFileName(std::string_view stored);

// The server's file-name form of a name: ASCII letters, digits and "_" kept,
// every other character of valid UTF-8 as "@hhhh" (lower-case hex), and any
// byte that is not valid UTF-8 as "@00hh". The result is always one safe path
// component ("." and "/" are encoded).
[[nodiscard]] std::string EncodeTableFileName(std::string_view name);

// True for a name that can stand as one path component as it is: not empty,
// not "." or "..", and free of "/", "\" and control bytes.
[[nodiscard]] bool IsPlainPathComponent(std::string_view name);

// Finds `name` in `folder`: the name itself when present, else the one entry
// whose name equals it ignoring ASCII letter case (data folders copied from
// Windows keep names whose case the dictionary does not). Only entries of the
// wanted kind count. Nothing when `name` is not a plain path component, the
// folder is empty or no entry matches. The folder listing is read lazily and
// stops at the match. With `caseBlind` false only the name itself counts
// (a server that keeps names as given: Orders and orders are two tables).
[[nodiscard]] std::optional<std::filesystem::path> FindFolderEntry(
    const std::filesystem::path& folder, std::string_view name, bool wantFolder,
    bool caseBlind = true);

// The entry for a name read from a log or dictionary: tried as it is (a MySQL
// 5.0 folder, or a name already in file-name form) and then in file-name form.
[[nodiscard]] std::optional<std::filesystem::path> FindTableFolderEntry(
    const std::filesystem::path& folder, std::string_view name, bool wantFolder,
    bool caseBlind = true);
