// Entry functions of the fuzz targets: each takes one input of outside bytes,
// hands it to one reader the way the program would meet it (as a file in a
// folder, or as statement text), and returns 0. A target must end quickly on
// any input, read nothing outside the bytes given, and keep its memory
// bounded; a crash, hang or runaway allocation is a fault of the reader.
//
// The same functions are the libFuzzer entry points of the fuzz build and are
// replayed over the kept inputs of fuzz/regressions/<target>/ by the normal
// test build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzz {

using EntryFunction = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;  // also the folder of its kept inputs
    EntryFunction entry;
};

int FuzzBinlogEvents(const std::uint8_t* data, std::size_t size);
int FuzzBinlogScan(const std::uint8_t* data, std::size_t size);
int FuzzFrm(const std::uint8_t* data, std::size_t size);
int FuzzIbdata(const std::uint8_t* data, std::size_t size);
int FuzzDictionary80(const std::uint8_t* data, std::size_t size);
int FuzzGeneralLog(const std::uint8_t* data, std::size_t size);
// The scan's quick way through common entries gives the reader's items.
int FuzzGeneralLogQuick(const std::uint8_t* data, std::size_t size);
int FuzzWorkingFiles(const std::uint8_t* data, std::size_t size);
int FuzzStatements(const std::uint8_t* data, std::size_t size);
int FuzzRedoCursor(const std::uint8_t* data, std::size_t size);
int FuzzRedoDecode(const std::uint8_t* data, std::size_t size);
int FuzzRedoUpdate(const std::uint8_t* data, std::size_t size);
int FuzzRedoMeasure(const std::uint8_t* data, std::size_t size);

std::span<const Target> Targets();

}  // namespace fuzz
