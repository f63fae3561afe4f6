// Time texts of the binary-log analysis: the time of an event, shown in the
// machine's local time zone, and the value of a TIMESTAMP column, shown in UTC
// (a save into a server sets the session's time zone to UTC to match). Both use
// one layout: the year, "-", month, "-", day, two blanks, then hours, minutes
// and seconds joined by ":" (every field but the year two digits).
#pragma once

#include <cstddef>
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
    const std::string& Text(std::uint32_t seconds) {
        if (seconds == lastSeconds_ && !lastText_.empty()) return lastText_;
        return Make(seconds);
    }

  private:
    const std::string& Make(std::uint32_t seconds);

    std::uint32_t lastSeconds_ = 0;
    std::string lastText_;
    // The offsets of the quarter hours met last, by quarter hour: a log made
    // of several servers' events goes back and forth in time.
    static constexpr std::size_t kOffsets = 16;
    std::int64_t buckets_[kOffsets] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1};
    std::int64_t offsets_[kOffsets] = {};
    // The date part of the last local day met, "YYYY-MM-DD  ".
    std::int64_t day_ = INT64_MIN;
    char dayText_[24] = {};
    std::size_t dayLength_ = 0;
};
