// The texts and decisions of the live connection that need no server: the
// typed host split into host and port, which hosts are this machine, which
// failure the connection box shows, and how failures are told apart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/odbc.h"
#include "server/live_connection.h"

namespace {

using platform::OdbcError;
using platform::OdbcErrorClass;

// Port 0 means that no usable port was given, and valid tells the two reasons apart: "localhost"
// has none and is valid, while 99999 exceeds the highest port, 65535, and is not. The host is
// split off even then. An IPv6 address without brackets is taken whole, since its colons cannot be
// told from a port's; "[::1]:3308" loses its brackets in the result.
TEST(LiveConnectionText, TypedHostsSplitIntoHostAndPort) {
    struct Case {
        const char* typed;
        const char* host;
        unsigned port;
        bool valid;
        bool local;
    };
    char name[256] = {};
    // One byte is held back and the buffer starts zeroed, because gethostname need not terminate a
    // name it cuts short.
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    // The last case keeps pointers into this string, so it must outlive the table.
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
        // The check gets the host as split, without port or brackets, so a mistake in SplitHost
        // can show up here too.
        EXPECT_EQ(IsLocalHost(h.host), c.local);
    }
}

// Builds an error that varies only in code, state and description. The message and source are
// fixed, and as the box text is compared whole, neither may appear in it.
OdbcError Failure(std::uint32_t code, const char* state, const char* description) {
    OdbcError e;
    e.code = code;
    e.sqlState = state;
    e.message = "General error";
    e.source = "[ma-3.1.15]";
    e.description = description;
    return e;
}

// With several drivers tried, the box reports the failure of one that did load, wherever it stands
// in the list: after a missing driver in the first two cases, before one in the last. Only when
// each attempt failed for want of a driver does it list the names and suggest the package. The
// description then comes from the last attempt, here the IM002 text and not the "Can't open lib"
// one.
TEST(LiveConnectionText, TheBoxSaysWhetherTheServerWasUnreachableRefusedOrNoDriverLoaded) {
    const OdbcError missing = Failure(
        0, "01000",
        "[unixODBC][Driver Manager]Can't open lib 'MySQL ODBC 5.1 Driver' : file not found");
    const OdbcError notRegistered =
        Failure(0, "IM002", "[unixODBC][Driver Manager]Data source name not found");
    const OdbcError denied = Failure(1045, "28000", "Access denied for user 'u'");
    const OdbcError unreachable = Failure(2002, "HY000", "Can't connect to server on 'h'");
    const struct {
        // Attempts stand in the order the drivers were tried, each with the error it gave.
        std::vector<ConnectionAttempt> attempts;
        std::string expected;
    } cases[] = {
        {{{"MySQL ODBC 5.1 Driver", missing}, {"MariaDB Unicode", denied}},
         "Unable to establish the connection.\n\nThe server at h:3307 refused the login of user "
         "\"u\" (native error "
         "1045, SQLSTATE 28000).\n\nDescription : Access denied for user 'u'\n"},
        {{{"MySQL ODBC 5.1 Driver", missing}, {"MariaDB Unicode", unreachable}},
         "Unable to establish the connection.\n\nThe server could not be reached at h:3307 (native "
         "error 2002, "
         "SQLSTATE HY000).\n\nDescription : Can't connect to server on 'h'\n"},
        {{{"MySQL ODBC 5.1 Driver", missing}, {"MariaDB Unicode", notRegistered}},
         "Unable to establish the connection.\n\nNo MySQL or MariaDB ODBC driver could be opened. "
         "Drivers tried: "
         "\"MySQL ODBC 5.1 Driver\", \"MariaDB Unicode\". Install the package odbc-mariadb "
         "(MariaDB "
         "Connector/ODBC).\n\nDescription : [unixODBC][Driver Manager]Data source name not "
         "found\n"},
        {{{"MySQL ODBC 5.1 Driver", Failure(2059, "HY000", "Plugin x could not be loaded")},
          {"x", missing}},
         "Unable to establish the connection.\n\nThe connection to h:3307 failed with the driver "
         "\"MySQL ODBC 5.1 "
         "Driver\" (native error 2059, SQLSTATE HY000).\n\nDescription : Plugin x could not be "
         "loaded\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionFailureMessage(c.attempts, "h:3307", "u"), c.expected);
    // The brackets keep the address's colons apart from the port's, the same form SplitHost takes
    // apart.
    EXPECT_EQ(HostPortText("::1", 3306), "[::1]:3306");
    // This description is replaced by a fixed text, although code 0 and HY000 say nothing
    // specific.
    EXPECT_EQ(FormatComError(Failure(0, "HY000", "This is not a valid password")), "File is password protected");
}

TEST(LiveConnectionText, RegisteredMySqlAndMariaDbDriversAreTriedAfterTheFourNames) {
    using platform::OdbcDriverEntry;
    const std::vector<OdbcDriverEntry> installed = {
        {"MySQL ODBC 8.0 Unicode Driver", {{"Driver", "libmyodbc8w.so"}}},
        {"MariaDB Unicode",
         {{"Driver", "libmaodbc.so"}, {"Description", "MariaDB Connector/ODBC(Unicode)"}}},
        {"PostgreSQL Unicode", {{"Driver", "psqlodbcw.so"}}},
        {"Connector", {{"driver", "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so"}}},
        {"MySQL ODBC 9.1 ANSI Driver", {{"Driver", "libmyodbc9a.so"}}},
        {"MariaDB Unicode", {{"Driver", "libmaodbc.so"}}},
    };
    EXPECT_EQ(
        OtherMySqlDriverNames(installed),
        (std::vector<std::string>{"MariaDB Unicode", "Connector", "MySQL ODBC 9.1 ANSI Driver"}));
}

// HY000 is a general state shared by several classes here, so the native code has to decide: 2013
// is a lost connection, 2002 a failed connect, 1007 an existing database. With code 0 the state
// can be enough, as with 08S01, 28000 or IM002. Where the state is general too, only the words are
// left, as in "Lost connection to MySQL server" with HY000 or "Can't open lib" with 01000.
TEST(LiveConnectionText, FailuresAreToldByCodeStateAndWords) {
    const struct {
        OdbcError error;
        OdbcErrorClass expected;
    } cases[] = {
        {Failure(2013, "HY000", "Lost connection to server during query"),
         OdbcErrorClass::LostConnection},
        {Failure(2006, "HY000", "Server has gone away"), OdbcErrorClass::LostConnection},
        {Failure(0, "08S01", "Communication link failure"), OdbcErrorClass::LostConnection},
        {Failure(0, "HY000", "Lost connection to MySQL server during query"),
         OdbcErrorClass::LostConnection},
        {Failure(2002, "HY000", "Can't connect to server on '127.0.0.1'"),
         OdbcErrorClass::CannotConnect},
        {Failure(2005, "HY000", "Unknown server host 'x'"), OdbcErrorClass::CannotConnect},
        {Failure(1045, "28000", "Access denied"), OdbcErrorClass::AccessDenied},
        {Failure(0, "28000", "Login refused"), OdbcErrorClass::AccessDenied},
        {Failure(0, "IM002", "[unixODBC][Driver Manager]Data source name not found"),
         OdbcErrorClass::DriverMissing},
        {Failure(0, "01000", "[unixODBC][Driver Manager]Can't open lib 'x' : file not found"),
         OdbcErrorClass::DriverMissing},
        {Failure(1007, "HY000", "Can't create database 'x'; database exists"),
         OdbcErrorClass::DatabaseExists},
        {Failure(1064, "42000", "You have an error in your SQL syntax"), OdbcErrorClass::Other},
    };
    for (const auto& c : cases) {
        // Descriptions differ from case to case, so a failed check names its row.
        SCOPED_TRACE(c.error.description);
        EXPECT_EQ(platform::ClassifyOdbcError(c.error), c.expected);
    }
}

}  // namespace
