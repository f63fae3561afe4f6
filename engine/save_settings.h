// The save options chosen in the Save dialog, kept by the application for the
// save job, the exporters and the live-server writer.
#pragma once

#include <cstdint>
#include <string>

struct SaveSettings {
    std::uint8_t saveTarget = 0;  // 0 none yet, 1 MySQL server, 2 CSV, 3 HTML, 4 XLS
    std::uint8_t insertFilter = 0;
    std::uint8_t deleteFilter = 0;
    std::uint8_t updateFilter = 0;
    std::uint8_t saveMode = 0;  // 1 "Log Record", 2 "Log Transaction"
    std::uint8_t dateRangeFlag = 0;
    std::string dateFrom;  // MM/DD/YYYY
    std::string dateTo;
    std::string destinationFolder;
    std::string redoFolder;
    std::string binaryFolder;
    std::string generalFolder;
    std::int32_t openDestination = 0;
};
