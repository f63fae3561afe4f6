// Genuine redo logs and scratch folders for tests.
//
// The archives of fixtures/redo/ hold whole data folders written by MySQL 5.5,
// 5.6 and 5.7 servers (see that folder's README). RedoFixtures unpacks an
// archive the first time a test asks for it, once per test program, into a
// private temporary folder that is removed when the program ends; the
// archives themselves are only read.
//
//   const auto folder = RedoFixtures::DataFolder("mysql-5.7.30-win-avito-test");
//   if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class RedoFixtures {
  public:
    // QUANDREL_FIXTURES_DIR/redo.
    static std::filesystem::path ArchiveFolder();
    // True when the archive folder is there.
    static bool Available();
    // The archives' names without ".tar.xz", sorted, of the archives that hold
    // a data folder (not those of binary logs, "...-binlogs"); empty when the
    // folder is absent.
    static std::vector<std::string> Archives();
    // The unpacked data folder holding ib_logfile0 of `archive` (a name from
    // Archives(); for an archive of several snapshots, `snapshot` picks the
    // sub-folder, e.g. "s04_2014-05-09", else the first in name order). Empty
    // when the archive is missing or cannot be unpacked; Problem() says why.
    static std::filesystem::path DataFolder(const std::string& archive,
                                            const std::string& snapshot = std::string());
    // Why the last DataFolder call returned nothing.
    static const std::string& Problem();
};

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class RedoTempFolder {
  public:
    RedoTempFolder();
    ~RedoTempFolder();
    RedoTempFolder(const RedoTempFolder&) = delete;
    RedoTempFolder& operator=(const RedoTempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};
