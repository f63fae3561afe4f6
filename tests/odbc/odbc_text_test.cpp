// The texts of the ODBC layer that need no server: connection strings whose
// values cannot add attributes, and the four-line error text.
#include "platform/odbc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

// Reads a connection string as ODBC does: key=value pairs split by ';', a value
// starting with '{' runs to the matching '}', with "}}" standing for one '}'.
// Returns false when the text does not parse.
bool ParseConnectionString(const std::string& text,
                           std::vector<std::pair<std::string, std::string>>& out) {
    // `at` marks the start of the next key and `pos` ends up just past the value. An empty text
    // skips the loop and parses to no pairs. A final ';' leaves `at` equal to the size, so it adds
    // no empty pair.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t eq = text.find('=', at);
        // A remainder without '=' fails the whole text, as in "a=1;b". Pairs already read stay in
        // `out`, so its content counts only when the result is true.
        if (eq == std::string::npos) return false;
        std::string key = text.substr(at, eq - at);
        std::string value;
        std::size_t pos = eq + 1;
        if (pos < text.size() && text[pos] == '{') {
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                if (text[pos] == '}') {
                    // Doubled braces are looked for before a closing one. In "{}}}}{}" the two
                    // pairs give "}}", then "{" is plain text and the last '}' closes, so the
                    // value is "}}{".
                    if (pos + 1 < text.size() && text[pos + 1] == '}') {
                        value += '}';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                value += text[pos++];
            }
            if (!closed) return false;
            // Only ';' or the end may follow the closing brace. A quote that ended too early
            // therefore fails the parse instead of losing its tail unnoticed.
            if (pos < text.size() && text[pos] != ';') return false;
        } else {
            // An unbraced value runs to the next ';' and has no escapes. The Port and OPTION
            // numbers are read this way.
            const std::size_t semi = text.find(';', pos);
            value = text.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
            pos = semi == std::string::npos ? text.size() : semi;
        }
        out.emplace_back(std::move(key), std::move(value));
        // Steps over the ';'. After a last value without one, `at` becomes size + 1, which ends
        // the loop too.
        at = pos + 1;
    }
    return true;
}

TEST(OdbcConnectionStringTest, PlainValuesGiveTheDriversFieldsInOrder) {
    EXPECT_EQ(platform::BuildConnectionString("MySQL ODBC 5.1 Driver", "localhost", 3306, "root",
                                              "secret", "mysql", 16427),
              "DRIVER={MySQL ODBC 5.1 Driver};SERVER={localhost};Port=3306;DATABASE={mysql};"
              "USER={root};PASSWORD={secret};OPTION=16427;");
    // With the last argument left out there is no OPTION field at all, whereas an empty password
    // still writes PASSWORD={}.
    EXPECT_EQ(platform::BuildConnectionString("MySQL ODBC 8.0 Unicode Driver", "db.example", 3307,
                                              "u", "", "mysql"),
              "DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER={db.example};Port=3307;"
              "DATABASE={mysql};USER={u};PASSWORD={};");
}

TEST(OdbcConnectionStringTest, HostileValuesStayInsideTheirAttribute) {
    struct Case {
        const char* name;
        std::string value;
        const char* quoted;
    };
    // Quoting wraps the value in braces and doubles each '}' inside it, while '{' stays single.
    const Case cases[] = {
        {"separator and new attribute", "x;DATABASE=other", "{x;DATABASE=other}"},
        {"closing brace ends a naive quote", "a};OPTION=0;PWD={b", "{a}};OPTION=0;PWD={b}"},
        {"only braces", "}}{", "{}}}}{}"},
        {"opening brace alone", "{", "{{}"},
        {"empty", "", "{}"},
        {"spaces and equals", " = ", "{ = }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::QuoteConnectionValue(c.value), c.quoted);

        // Every field carries the hostile text: the parse must give back exactly
        // the seven attributes, each with its own value.
        const std::string text =
            platform::BuildConnectionString(c.value, c.value, 3306, c.value, c.value, c.value, 3);
        // A vector rather than a map, so that an attribute added, repeated or moved breaks the
        // comparison below.
        std::vector<std::pair<std::string, std::string>> fields;
        ASSERT_TRUE(ParseConnectionString(text, fields)) << text;
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"DRIVER", c.value}, {"SERVER", c.value},   {"Port", "3306"}, {"DATABASE", c.value},
            {"USER", c.value},   {"PASSWORD", c.value}, {"OPTION", "3"},
        };
        EXPECT_EQ(fields, expected) << text;
    }
}

TEST(OdbcErrorTextTest, FourLinesWithNullForMissingParts) {
    platform::OdbcError error;
    error.message = "Invalid authorization (login refused) (SQLSTATE 28000)";
    // 1045 is 4 * 256 + 1 * 16 + 5, hence 0x415, printed with zeros up to eight digits.
    error.code = 1045;
    error.source = "[ma-3.1.15]";
    error.description =
        "[ma-3.1.15]Access denied for user 'root'@'127.0.0.1' (using password: YES)";
    EXPECT_EQ(platform::FormatOdbcError(error),
              "Message : Invalid authorization (login refused) (SQLSTATE 28000)\n"
              "Code : 0x00000415\n"
              "Source : [ma-3.1.15]\n"
              "Description : [ma-3.1.15]Access denied for user 'root'@'127.0.0.1' (using password: "
              "YES)\n");

    // Source and description are left unset here, and each must still print its line, with the
    // word null.
    platform::OdbcError bare;
    bare.message = "General error";
    bare.code = 0xfffffffful;
    EXPECT_EQ(platform::FormatOdbcError(bare),
              "Message : General error\nCode : 0xffffffff\nSource : null\nDescription : null\n");
}

TEST(OdbcErrorTextTest, LongLinesAreCutToTheirBuffer) {
    platform::OdbcError error;
    error.message = "m";
    error.description = std::string(5000, 'd');
    const std::string text = platform::FormatOdbcError(error);
    const std::size_t start = text.find("Description : ");
    // Stops here if the label is missing, since the subtraction below would then mean nothing. The
    // description is the last line, so the distance from its label to the end of the text is its
    // full length: 14 characters of label, 1009 of 'd' and the line end.
    ASSERT_NE(start, std::string::npos);
    // 1023 characters and the line end: what a 1024-character buffer holds.
    EXPECT_EQ(text.size() - start, 1024u);
    EXPECT_EQ(text.back(), '\n');
}

TEST(OdbcErrorTextTest, FailuresBeforeAnyServerAreValues) {
    platform::OdbcConnection connection;
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_FALSE(connection.Execute("SELECT 1"));
    EXPECT_EQ(connection.LastError().sqlState, "08003");
    // A backward search from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(connection.LastErrorText().rfind("Message : Connection does not exist", 0), 0u);

    // The command runs on the connection it was built with, and its failure is read from there.
    platform::OdbcCommand command(connection);
    command.SetText("SELECT ?");
    command.AddText("1");
    EXPECT_FALSE(command.Execute());
    EXPECT_EQ(connection.LastError().sqlState, "08003");

    // No driver of that name is registered anywhere: the driver manager says so
    // (unixODBC: "Can't open lib '...'"), and the password appears nowhere.
    const std::string password = "Sekret;Value}";
    // Quoted, this password becomes {Sekret;Value}}}. The search for "Sekret" further down would
    // find it even if a message quoted the string only up to the first ';'.
    EXPECT_FALSE(connection.Open(platform::BuildConnectionString(
        "Quandrel No Such Driver", "127.0.0.1", 1, "root", password, "mysql")));
    EXPECT_FALSE(connection.IsOpen());
    const std::string text = connection.LastErrorText();
    // Only the length of the state is fixed, five characters as for every SQLSTATE; which state it
    // is stays up to the driver manager.
    EXPECT_EQ(connection.LastError().sqlState.size(), 5u) << text;
    EXPECT_NE(text.find("Source : [unixODBC]"), std::string::npos) << text;
    EXPECT_NE(text.find("Quandrel No Such Driver"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sekret"), std::string::npos) << text;
    EXPECT_FALSE(connection.Close());

    // The explicit length of 19 keeps the zero byte and what follows it in the string; built from
    // the literal alone, it would end at "PWD=a". Open has to refuse such a text.
    EXPECT_FALSE(connection.Open(std::string("DRIVER={x};PWD=a\0b;", 19)));
    EXPECT_EQ(connection.LastError().sqlState, "HY090");
}

}  // namespace
