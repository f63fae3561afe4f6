// Time texts of the binary-log analysis: the time of an event, shown in the
// machine's local time zone, and the value of a TIMESTAMP column, shown in UTC
// (a save into a server sets the session's time zone to UTC to match). Both use
// one layout: the year, "-", month, "-", day, two blanks, then hours, minutes
// and seconds joined by ":" (every field but the year two digits).
#pragma once

#include <cstdint>
#include <string>

// The event time text of a binary-log timestamp (seconds since 1970 UTC).
std::string BinlogTimeToText(std::uint64_t seconds);

// The same layout in UTC, for TIMESTAMP values.
std::string UtcTimeText(std::uint64_t seconds);

// BinlogTimeToText for a scan, which meets millions of event times: the
// machine's offset from UTC is looked up once per quarter hour of event time
// (zones change their offset only at such boundaries) and the text is made
// without the C library's locking time functions. One per scan; not shared
// between threads.
class EventTimeTexts {
  public:
    const std::string& Text(std::uint32_t seconds);

  private:
    std::uint32_t lastSeconds_ = 0;
    std::string lastText_;
    std::int64_t bucket_ = -1;
    std::int64_t offset_ = 0;
};
