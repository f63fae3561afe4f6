// The texts the updater shows: byte sizes, the download's rate and progress
// line, and the result boxes of a check and of a download.
#pragma once

#include <cstdint>
#include <string>

namespace quandrel {

// The count with two decimals and its unit: "1.50 KB", "1.00 MB",
// "500.00 bytes", "2.00 GB".
[[nodiscard]] std::string FormatByteSize(std::int64_t bytes);

// The download page's line after `received` bytes in `elapsedSeconds`
// (`lastNonZeroSeconds` is the last elapsed count that was not 0, 1 at
// first): "2.50 MB/sec (4 sec(10.00 MB of 20.00 MB copied))" when the length
// is known, "682 Ko/sec (2048 Ko in 3 sec)" when it is 0.
[[nodiscard]] std::string DownloadProgressText(std::uint64_t received, std::uint64_t length,
                                               std::int64_t elapsedSeconds,
                                               std::int64_t lastNonZeroSeconds);

// What the Update command shows for a check that offers no wizard (results
// other than 1, 2, 3 and 9): the message and the box's title. A failure is
// never reported as "up to date".
struct UpdateMessage {
    std::string text;
    std::string title;
};
[[nodiscard]] UpdateMessage CheckFailureMessage(int checkResult);

// The result box of a finished download (title "Update wizard"); `detail`
// says what went wrong and is added to a failure's text when not empty.
[[nodiscard]] UpdateMessage DownloadResultMessage(int downloadResult, const std::string& detail);

}  // namespace quandrel
