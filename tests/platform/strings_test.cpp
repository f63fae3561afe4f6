// The string table's texts are built into log lines by appending counts and
// dates, so their blanks and line feeds matter byte for byte.
#include "resources/strings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

using namespace resources;

// Each text is looked up by number through LoadString and compared in full, including leading line
// feeds, trailing blanks and the spelling as it stands. Texts with an inner structure are checked
// by that structure instead, and unknown numbers have a test of their own.
TEST(StringTableTest, TextsAreExact) {
    struct Case {
        unsigned id;
        const char* text;
    };
    const Case cases[] = {
        {IDS_SCAN_STARTED_ON, "Scanning process started on "},
        {IDS_SCAN_SUCCEEDED, "\n\nSelected MySQL database analyzed successfully."},
        {IDS_TOTAL_TABLES, "Total Tables present  :"},
        {IDS_TOTAL_CREATES, "Total create transactions present    :"},
        {IDS_TOTAL_OTHERS, "Total other transactions present :"},
        {IDS_TOTAL_FIELDS, "Total fields present  :  "},
        {IDS_ABORT_QUESTION,
         "\nThis process can not be resumed from the current stage.\n\n Do you want to abort the "
         "current process?"},
        {IDS_RECORDS_LABEL, " Records: "},
        {IDS_DATABASE_ACCESS_FAILED, "Initilizing OLE"},
        {IDS_PRODUCT_KEY, "SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(LoadString(c.id), c.text);
    }
    EXPECT_EQ(std::string(LoadString(IDS_SEPARATOR_LINE)), std::string(62, '-'));
    EXPECT_STREQ(LoadString(IDS_PRODUCT_KEY_FALLBACK), LoadString(IDS_PRODUCT_KEY));

    // Seven fields mean exactly six line feeds. The size is asserted first because the lines below
    // index into the result; fields[5] is the sixth field.
    const auto fields = platform::Split(LoadString(IDS_DOC_TEMPLATE), '\n');
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields[0], "Quandrel");
    EXPECT_EQ(fields[5], "QuandrelDatabase.Document");
}

TEST(StringTableTest, UnknownNumbersGiveEmptyText) {
    for (const unsigned id : {0u, 123u, 61281u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        // The pointer is checked before the text: even an unknown number has to give a real, empty
        // C string, which a caller can append without testing for null.
        ASSERT_NE(LoadString(id), nullptr);
        EXPECT_STREQ(LoadString(id), "");
    }
}

}  // namespace
