// Table definitions: a .frm file read by each of its three readers, and the
// two InnoDB dictionaries (ibdata1's SYS_TABLES, MySQL 8's mysql.ibd).
//
// The dictionaries are files of 16 KiB pages that the readers reach by page
// number. An input for them is a run of pages, each written at the page
// number its own header names (bytes 4 to 7, as InnoDB stores it), so that a
// few pages of a genuine file make a small input and the fuzzer can make
// pages point at each other.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "schema/frm_reading.h"
#include "schema/ibdata_dictionary.h"
#include "schema/redo_definition.h"
#include "schema/schema_api.h"

namespace fuzz {

namespace {

constexpr std::size_t kPageSize = 16384;
constexpr std::uint32_t kMostPages = 1024;  // a 16 MiB file at most

void WritePagedFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    std::uint32_t pages = 0;
    for (std::size_t at = 0; at < size; at += kPageSize) {
        const std::size_t n = std::min(kPageSize, size - at);
        std::uint32_t number = 0;
        if (n >= 8)
            number = (std::uint32_t{data[at + 4]} << 24) | (std::uint32_t{data[at + 5]} << 16) |
                     (std::uint32_t{data[at + 6]} << 8) | data[at + 7];
        number %= kMostPages;
        pages = std::max(pages, number + 1);
        (void)!::pwrite(fd, data + at, n, static_cast<off_t>(number) * kPageSize);
    }
    (void)!::ftruncate(fd, static_cast<off_t>(pages) * kPageSize);
    ::close(fd);
}

}  // namespace

int FuzzFrm(const std::uint8_t* data, std::size_t size) {
    Engine e;
    const fs::path folder = e.dataFolder / "shop";
    fs::create_directories(folder);
    const fs::path path = folder / "items.frm";
    WriteFile(path, data, size);
    FrmReadOptions options;
    options.defaults = true;
    options.keys = true;
    const FrmTable table = ReadFrmTable(*e.engine, path, options);
    ReportFrmReading(*e.engine, table);
    (void)ReadBinlogFrmDefinition(*e.engine, "shop", "items");
    (void)ReadFrmDefinition(*e.engine, "shop", "items");
    (void)LoadRedoTableDefinition(*e.engine, "shop", "items");
    return 0;
}

int FuzzIbdata(const std::uint8_t* data, std::size_t size) {
    Engine e;
    const fs::path path = ScratchFolder() / "ibdata1";
    WritePagedFile(path, data, size);
    e.engine->schema.m_ibdataDictionaryPass = 1;
    ReadIbdataDictionary(*e.engine, path);
    return 0;
}

int FuzzDictionary80(const std::uint8_t* data, std::size_t size) {
    Engine e;
    const fs::path path = ScratchFolder() / "mysql.ibd";
    WritePagedFile(path, data, size);
    e.app.dictionaryFilePath = path;
    LoadDictionary80(*e.engine);
    return 0;
}

}  // namespace fuzz
