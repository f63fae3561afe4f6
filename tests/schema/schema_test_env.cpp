/*
 * Sets up what a schema test runs on: a scratch folder that lives as long as its object, an engine
 * wired to a recording frame, and helpers that copy files byte for byte. PlaceFrm joins the byte
 * helpers, reading a source file whole and writing it under the data folder. The two folder
 * lookups give an empty path when the directory is absent, so a test can tell that its input is
 * not there.
 */
#include "schema_test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

TempFolder::TempFolder() {
    // The process id separates test programs running at once, the counter the folders within one
    // of them: process 812 gets names ending in 812-0, then 812-1.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("quandrel-schema-test-" + std::to_string(::getpid()) + "-" +
             std::to_string(counter.fetch_add(1)));
    // An earlier process with the same id may have left files here, and they would mix with this
    // test's.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

SchemaTestEngine::SchemaTestEngine(const std::filesystem::path& dataFolder) {
    app.dataFolder = dataFolder;
    engine = std::make_unique<CLogEngine>(app);
    // The engine keeps a plain pointer, which holds because frame is declared before engine and so
    // is destroyed after it.
    engine->m_mainWindow = &frame;
}

std::filesystem::path MysqlTestDataFolder() {
    const std::filesystem::path folder = "/usr/share/mysql/mysql-test";
    std::error_code ec;
    return std::filesystem::is_directory(folder / "std_data", ec) ? folder
                                                                  : std::filesystem::path();
}

std::filesystem::path FixturesFolder() {
    std::error_code ec;
    const std::filesystem::path folder = QUANDREL_FIXTURES_DIR;
    return std::filesystem::is_directory(folder, ec) ? folder : std::filesystem::path();
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    // Opening at the end makes tellg the file's size; a short read is trimmed below by gcount.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path PlaceFrm(const std::filesystem::path& dataFolder, const std::string& database,
                               const std::string& table, const std::filesystem::path& source) {
    const std::filesystem::path target = dataFolder / database / (table + ".frm");
    WriteBytes(target, ReadBytes(source));
    return target;
}
