// The texts and decisions of the live connection that need no server: the
// typed host split into host and port, which hosts are this machine, which
// failure the connection box shows, and how failures are told apart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>

#include "platform/odbc.h"
#include "server/live_connection.h"

namespace {

using platform::OdbcError;
using platform::OdbcErrorClass;

TEST(LiveConnectionText, TypedHostsSplitIntoHostAndPort) {
    struct Case {
        const char* typed;
        const char* host;
        unsigned port;
        bool valid;
        bool local;
    };
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    const std::string own = name;
    const Case cases[] = {
        {"localhost", "localhost", 0, true, true},
        {"127.0.0.1:3307", "127.0.0.1", 3307, true, true},
        {"[::1]:3308", "::1", 3308, true, true},
        {"::1", "::1", 0, true, true},
        {"db.example.com:3310", "db.example.com", 3310, true, false},
        {"db.example.com:99999", "db.example.com", 0, false, false},
        {"db.example.com:x", "db.example.com", 0, false, false},
        {own.c_str(), own.c_str(), 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const HostAndPort h = SplitHost(c.typed);
        EXPECT_EQ(h.host, c.host);
        EXPECT_EQ(h.port, c.port);
        EXPECT_EQ(h.valid, c.valid);
        EXPECT_EQ(IsLocalHost(h.host), c.local);
    }
}

OdbcError Failure(std::uint32_t code, const char* state, const char* description) {
    OdbcError e;
    e.code = code;
    e.sqlState = state;
    e.message = "General error";
    e.source = "[ma-3.1.15]";
    e.description = description;
    return e;
}

TEST(LiveConnectionText, TheBoxShowsTheFirstFailureThatSaysWhy) {
    // In the order tried: 5.1, 5.3 Unicode, 5.2 Unicode, 8.0 Unicode.
    const std::array<OdbcError, 4> oneDenied = {
        Failure(0, "IM002", "Data source name not found"), Failure(1045, "28000", "Access denied for user 'u'"),
        Failure(2002, "HY000", "Can't connect to server on 'h'"), Failure(0, "IM002", "last")};
    EXPECT_EQ(ConnectionFailureMessage(oneDenied),
              "Unable to establish the connection.\n\nDescription : Access denied for user 'u'\n");
    const std::array<OdbcError, 4> noneSaysWhy = {Failure(0, "IM002", "a"), Failure(0, "IM002", "b"),
                                                  Failure(0, "IM002", "c"), Failure(0, "HY000", "")};
    EXPECT_EQ(ConnectionFailureMessage(noneSaysWhy), "Unable to establish the connection.\n\nDescription : null\n");
    EXPECT_EQ(FormatComError(Failure(0, "HY000", "This is not a valid password")), "File is password protected");
}

TEST(LiveConnectionText, FailuresAreToldByCodeStateAndWords) {
    const struct {
        OdbcError error;
        OdbcErrorClass expected;
    } cases[] = {
        {Failure(2013, "HY000", "Lost connection to server during query"), OdbcErrorClass::LostConnection},
        {Failure(2006, "HY000", "Server has gone away"), OdbcErrorClass::LostConnection},
        {Failure(0, "08S01", "Communication link failure"), OdbcErrorClass::LostConnection},
        {Failure(0, "HY000", "Lost connection to MySQL server during query"), OdbcErrorClass::LostConnection},
        {Failure(2002, "HY000", "Can't connect to server on '127.0.0.1'"), OdbcErrorClass::CannotConnect},
        {Failure(2005, "HY000", "Unknown server host 'x'"), OdbcErrorClass::CannotConnect},
        {Failure(1045, "28000", "Access denied"), OdbcErrorClass::AccessDenied},
        {Failure(1007, "HY000", "Can't create database 'x'; database exists"), OdbcErrorClass::DatabaseExists},
        {Failure(1064, "42000", "You have an error in your SQL syntax"), OdbcErrorClass::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.description);
        EXPECT_EQ(platform::ClassifyOdbcError(c.error), c.expected);
    }
}

}  // namespace
