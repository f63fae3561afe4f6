/*
 * Turns byte counts, download timings and result codes into the text the updater shows. The
 * progress line uses FormatByteSize when the length is known and whole Ko when it is not; the two
 * message functions map a result code to a box's text and title. Nothing here keeps state, so the
 * caller must remember the last non-zero elapsed count and pass it in.
 */
#include "updater/update_texts.h"

#include <cstdio>

#include "resources/strings.h"
#include "updater/auto_updater.h"

namespace quandrel {

namespace {

std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Whole-number division picks the unit, and the two decimals come from a separate float division.
// 1048575 is one byte short of 1 MB, so it stays in KB and rounds to "1024.00 KB".
std::string FormatByteSize(std::int64_t n) {
    // Single precision, as the sizes have always been shown.
    if (n / (1LL << 30) != 0) return Printf("%.2f GB", static_cast<float>(n) / static_cast<float>(1LL << 30));
    if (n / (1LL << 20) != 0) return Printf("%.2f MB", static_cast<float>(n) / static_cast<float>(1LL << 20));
    if (n / 1024 != 0) return Printf("%.2f KB", static_cast<float>(n) / 1024.0f);
    return Printf("%.2f bytes", static_cast<float>(n));
}

std::string DownloadProgressText(std::uint64_t received, std::uint64_t length, std::int64_t elapsed,
                                 std::int64_t lastNonZero) {
    // While elapsed is still 0 the rate divides by the last non-zero count or, failing that, by 1,
    // so there is no division by zero.
    if (elapsed != 0) lastNonZero = elapsed;
    if (lastNonZero <= 0) lastNonZero = 1;
    const auto total = static_cast<std::int64_t>(received);
    if (length > 0) {
        const std::string status = std::to_string(elapsed) + " sec(" + FormatByteSize(total) + " of " +
                                   FormatByteSize(static_cast<std::int64_t>(length)) + " copied)";
        return FormatByteSize(total / lastNonZero) + "/sec (" + status + ")";
    }
    const std::string status = std::to_string(total / 1024) + " Ko in " + std::to_string(elapsed) + " sec";
    // Both divisions drop the remainder: 5000 bytes in 2 seconds count as 4 Ko, shown as 2 Ko/sec.
    return std::to_string(total / 1024 / lastNonZero) + " Ko/sec (" + status + ")";
}

UpdateMessage CheckFailureMessage(int result) {
    switch (result) {
        case kUpdateNoConnection:
            return {resources::LoadString(resources::IDS_SERVER_UNREACHABLE), "Internet Connection Fail"};
        case kUpdateOpenFailed:
        case kUpdateReadFailed:
            return {resources::LoadString(resources::IDS_SERVER_UNREACHABLE), "Update Check Failed"};
        case kUpdateNoVersion:
            return {"\nThe installed version of Quandrel is not known, so no update can be offered.",
                    "Update Check Failed"};
        default:
            return {"\nThe update information could not be read. Please try later.", "Update Check Failed"};
    }
}

UpdateMessage DownloadResultMessage(int result, const std::string& detail) {
    if (result == kDownloadDone) return {resources::LoadString(resources::IDS_DOWNLOAD_COMPLETED), "Update wizard"};
    std::string text = resources::LoadString(resources::IDS_SERVER_UNREACHABLE);
    if (!detail.empty()) text += "\n\n" + detail;
    return {text, "Update wizard"};
}

}  // namespace quandrel
