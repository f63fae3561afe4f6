// Work state of the live-server writer and the MySQL environment.
#pragma once

#include <cstdint>

struct ServerWork {
    // ODBC driver of the live connection: 0 none yet, 1 "MySQL ODBC 5.1",
    // 2 "5.2 Unicode", 3 "5.3 Unicode", 4 "8.0 Unicode".
    std::int32_t m_driverChoice = 0;
};
