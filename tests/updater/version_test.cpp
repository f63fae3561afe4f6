// Version comparison, the reading of the version file, and the texts the
// updater shows. The cases are the installed-version situations an update
// server can present, including files that are not version files.
#include <gtest/gtest.h>

#include "updater/auto_updater.h"
#include "updater/update_texts.h"

namespace {

using quandrel::CAutoUpdater;

// The results read as grades: 2 for a newer major number, 1 for a newer later part, 0 for equal,
// -1 for older. A string that cannot be split gives -21 when it is the candidate and -22 when it
// is the installed version.
TEST(CompareVersionsTest, MajorFirstThenMinorPartsAndBadVersionsRefused) {
    struct Case {
        const char* newer;
        const char* installed;
        int expected;
    };
    const Case cases[] = {
        {"3.0.0.0", "2.9.9.9", 2},    {"2.9.9.9", "3.0.0.0", -1},  {"2.4", "2.3.9.9", 1},
        {"2.3.0.1", "2.3.0.1", 0},    {"2.3", "2.3.0.0", 0},       {"4..1", "4.1", 0},
        {".4.1.", "4.1.0.0", 0},      {"2.3.0.0", "2.3.0.1", -1},  {"1.2.3.4.5", "1.0", -21},
        {"1.0", "1.2.3.4.5", -22},    {"1a", "1.0", -21},          {"1.0", "1a", -22},
        {"", "1.0", -21},             {"...", "1.0", -21},         {"1.0", "", -22},
        {"-1", "1.0", -21},           {"1.2.3.4.5", "x", -21},  // the candidate is split first
        {"99999999999", "2147483647", 0},                           // parts saturate
        {"2147483648.1", "2147483647.0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.newer) + " against " + c.installed);
        EXPECT_EQ(CAutoUpdater::CompareVersions(c.newer, c.installed), c.expected);
    }
}

// Every case is judged against the installed version 2.3.0.1. Result 9 stands for up to date and 0
// for malformed, so a 0 here is not the "equal" that CompareVersions reports with the same number.
TEST(VersionFileTest, FirstTwoLinesGiveTheResultAndTheVersionsShown) {
    struct Case {
        const char* name;
        std::string body;
        int result;
        const char* offered;
        const char* second;
    };
    const Case cases[] = {
        {"newer minor", "2.3.0.4 release notes\n", 1, "2.3.0.4", ""},
        {"newer major", "3.0.0.0\n", 2, "3.0.0.0", ""},
        {"same", "2.3.0.1\n", 9, "2.3.0.1", ""},
        {"older", "2.2.9.9\n", 9, "2.2.9.9", ""},
        {"second line with a newer first", "2.3.0.4\n3.0.0.0\n", 3, "2.3.0.4", "3.0.0.0"},
        {"second line offers", "2.3.0.1\n2.3.0.5\n", 1, "2.3.0.5", "2.3.0.5"},
        {"second line overrides", "3.0.0.0\n2.3.0.1\n", 9, "3.0.0.0", "2.3.0.1"},
        {"empty body", "", 9, "", ""},
        {"no line end", "2.3.0.4", 1, "2.3.0.4", ""},
        {"CR kept, outside the 7 columns", "2.3.0.4\r\n", 1, "2.3.0.4", ""},
        {"CR inside a short version", "2.4\r\n", 0, "2.4\r", ""},
        {"an error page", "<html><body>Not Found</body></html>\n", 0, "<html><", ""},
        {"five parts cut to 7 columns", "1.2.3.4.5\n", 9, "1.2.3.4", ""},
        {"letters", "1a\n", 0, "1a", ""},
        {"third line ignored", "2.3.0.1\n2.3.0.1\n9.9.9.9\n", 9, "2.3.0.1", "2.3.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start filled, so the empty body case also proves that they are cleared and
        // not left with an earlier answer.
        std::string offered = "old", second = "old";
        const int result = CAutoUpdater::EvaluateVersionFile(c.body, "2.3.0.1", offered, second);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(second, c.second);
    }
    std::string offered, second;
    // A readable version file cannot make up for an unreadable installed version: the comparison
    // gives -22, which ends as malformed and not as up to date.
    EXPECT_EQ(CAutoUpdater::EvaluateVersionFile("2.3.0.1\n", "not a version", offered, second),
              quandrel::kUpdateMalformed);
}

TEST(ExeNameTest, OnlyPlainFileNames) {
    for (const char* good : {"quandrel", "Quandrel_2-x.y"}) EXPECT_TRUE(CAutoUpdater::IsSafeExeName(good)) << good;
    // The name becomes part of a URL and of a file path, so separators, a leading dot, spaces and
    // percent signs must all fail.
    for (const char* bad : {"", ".hidden", "..", "a/b", "../x", "a b", "a\\b", "q%2F"})
        EXPECT_FALSE(CAutoUpdater::IsSafeExeName(bad)) << bad;
    // The longest accepted name has 129 characters; 130 is the first length refused.
    EXPECT_FALSE(CAutoUpdater::IsSafeExeName(std::string(130, 'a')));
}

TEST(UpdateTextsTest, SizesAndTheDownloadLine) {
    struct Size {
        std::int64_t bytes;
        const char* text;
    };
    // The last size is one byte short of 1 GB: its unit is still MB, and 1023.999999 prints as
    // 1024.00 at two decimals.
    for (const Size& s : {Size{1536, "1.50 KB"}, Size{1048576, "1.00 MB"}, Size{500, "500.00 bytes"},
                          Size{0, "0.00 bytes"}, Size{1023, "1023.00 bytes"}, Size{1024, "1.00 KB"},
                          Size{3LL << 30, "3.00 GB"}, Size{(1LL << 30) - 1, "1024.00 MB"}})
        EXPECT_EQ(quandrel::FormatByteSize(s.bytes), s.text) << s.bytes;

    struct Line {
        std::uint64_t received, length;
        std::int64_t elapsed, lastNonZero;
        const char* text;
    };
    // With a known length the line shows 10 MB over 4 s as 2.50 MB/sec. A length of 0 means
    // unknown and switches to whole Ko, where 2048 / 3 is cut to 682.
    const Line lines[] = {
        {10u << 20, 20u << 20, 4, 1, "2.50 MB/sec (4 sec(10.00 MB of 20.00 MB copied))"},
        {4096, 20u << 20, 0, 1, "4.00 KB/sec (0 sec(4.00 KB of 20.00 MB copied))"},  // rate over 1 s
        {2u << 20, 0, 3, 1, "682 Ko/sec (2048 Ko in 3 sec)"},
        {3u << 20, 0, 0, 3, "1024 Ko/sec (3072 Ko in 0 sec)"},  // the last non-zero count
    };
    for (const Line& l : lines) EXPECT_EQ(quandrel::DownloadProgressText(l.received, l.length, l.elapsed, l.lastNonZero), l.text);
}

TEST(UpdateTextsTest, FailuresNeverSayUpToDate) {
    // Code 0 is what a malformed version file yields, so it has to read as a failure here although
    // 0 means success for a download.
    for (int result : {0, 4, 5, 6, 8, 42}) {
        SCOPED_TRACE(result);
        const auto message = quandrel::CheckFailureMessage(result);
        EXPECT_EQ(message.text.find("latest updates"), std::string::npos);
        EXPECT_NE(message.title, "Already Updated");
    }
    EXPECT_EQ(quandrel::CheckFailureMessage(4).title, "Internet Connection Fail");
    EXPECT_EQ(quandrel::DownloadResultMessage(0, "").text, "\n\nDownload completed.");
    // The reason passed in has to appear beside the general sentence, since it is what tells the
    // user why the installer was refused.
    const auto failed = quandrel::DownloadResultMessage(7, "The signature is not valid.");
    EXPECT_EQ(failed.title, "Update wizard");
    EXPECT_NE(failed.text.find("could not be established"), std::string::npos);
    EXPECT_NE(failed.text.find("The signature is not valid."), std::string::npos);
}

}  // namespace
