// The ODBC layer against the private MariaDB test server (scripts/test-server.sh):
// the program's four driver names reach it, parameters carry bytes exactly,
// hostile passwords are passed whole, and failures come back as the four-line
// text without the password in it.
#include "platform/odbc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::OdbcCommand;
using platform::OdbcConnection;
using platform::OdbcRow;

constexpr const char* kDriver80 = "MySQL ODBC 8.0 Unicode Driver";
// A database of the test's own, dropped before use as well as after, so a run that broke off does
// not spoil the next one.
constexpr const char* kDatabase = "quandrel_odbc_test";

struct ServerEnv {
    std::string host;
    unsigned port = 0;
    std::string user;
    std::string password;
    std::string odbcSysIni;
};

// Gives a value only if all five variables are set and the port is not zero. strtoul returns 0 for
// text without leading digits, so a port of "abc" counts as no server, just like an unset one.
std::optional<ServerEnv> ReadServerEnv() {
    const char* host = std::getenv("QUANDREL_TEST_MYSQL_HOST");
    const char* port = std::getenv("QUANDREL_TEST_MYSQL_PORT");
    const char* user = std::getenv("QUANDREL_TEST_MYSQL_USER");
    const char* password = std::getenv("QUANDREL_TEST_MYSQL_PASSWORD");
    const char* sysIni = std::getenv("QUANDREL_TEST_ODBCSYSINI");
    if (!host || !port || !user || !password || !sysIni) return std::nullopt;
    ServerEnv env{host, static_cast<unsigned>(std::strtoul(port, nullptr, 10)), user, password,
                  sysIni};
    if (env.port == 0) return std::nullopt;
    return env;
}

class OdbcServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::optional<ServerEnv> env = ReadServerEnv();
        if (!env) {
            // Skipping in SetUp() returns from it and keeps the test body from running, so the
            // bodies can rely on env_ being filled.
            GTEST_SKIP() << "no private MariaDB test server: QUANDREL_TEST_MYSQL_* and "
                            "QUANDREL_TEST_ODBCSYSINI are unset (./test.sh starts one; by hand: "
                            "scripts/test-server.sh start, then source the env file it names)";
        }
        env_ = *env;
        // The driver names are registered only in the server's private odbcinst.ini.
        setenv("ODBCSYSINI", env_.odbcSysIni.c_str(), 1);
        // Both variables are set before the first connection, because the driver manager uses them
        // to find its files. They hold for the whole process, and pointing ODBCINI into the
        // private folder keeps a user's own data sources out of the tests.
        setenv("ODBCINI", (env_.odbcSysIni + "/odbc.ini").c_str(), 1);
    }

    // A port of 0 stands for the test server's own port; only the closed-port case passes another.
    // Every connection starts in the database "mysql", which the DATABASE() checks rely on.
    std::string ConnectionString(const std::string& driver, const std::string& user,
                                 const std::string& password, unsigned port = 0) const {
        return platform::BuildConnectionString(driver, env_.host, port ? port : env_.port, user,
                                               password, "mysql", 16427);
    }

    // Returns nothing because ASSERT_TRUE needs a void function. A fatal failure leaves only this
    // helper, not the test that called it.
    void OpenAsTestUser(OdbcConnection& connection) const {
        ASSERT_TRUE(connection.Open(ConnectionString(kDriver80, env_.user, env_.password)))
            << connection.LastErrorText();
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Callers
    // therefore compare the rows, or at least their number, before relying on them.
    static std::vector<OdbcRow> Query(OdbcConnection& connection, const std::string& sql) {
        std::vector<OdbcRow> rows;
        EXPECT_TRUE(connection.Execute(sql, &rows)) << sql << "\n" << connection.LastErrorText();
        return rows;
    }

    ServerEnv env_;
};

TEST_F(OdbcServerTest, EveryDriverNameReachesTheServer) {
    for (const char* driver : {"MySQL ODBC 5.1 Driver", "MySQL ODBC 5.2 Unicode Driver",
                               "MySQL ODBC 5.3 Unicode Driver", "MySQL ODBC 8.0 Unicode Driver"}) {
        SCOPED_TRACE(driver);
        OdbcConnection connection;
        ASSERT_TRUE(connection.Open(ConnectionString(driver, env_.user, env_.password)))
            << connection.LastErrorText();
        EXPECT_TRUE(connection.IsOpen());
        const std::vector<OdbcRow> rows = Query(connection, "SELECT 1, NULL, DATABASE()");
        ASSERT_EQ(rows.size(), 1u);
        // Values come back as text, so the number 1 is "1", while SQL NULL is an empty optional
        // and not an empty string.
        EXPECT_EQ(rows[0], (OdbcRow{"1", std::nullopt, "mysql"}));
        EXPECT_TRUE(connection.Close());
        EXPECT_FALSE(connection.IsOpen());
        // A second Close() reports false, as there is no longer a connection to close.
        EXPECT_FALSE(connection.Close());
    }
}

TEST_F(OdbcServerTest, ParametersCarryBytesExactly) {
    OdbcConnection connection;
    OpenAsTestUser(connection);
    ASSERT_TRUE(connection.Execute(std::string("DROP DATABASE IF EXISTS ") + kDatabase));
    ASSERT_TRUE(
        connection.Execute(std::string("CREATE DATABASE ") + kDatabase + " CHARACTER SET utf8mb4"));
    // The current database belongs to the connection, so the commands below can name the table
    // plainly only because they all share this one.
    ASSERT_TRUE(connection.Execute(std::string("USE ") + kDatabase));
    ASSERT_TRUE(connection.Execute(
        "CREATE TABLE t (id INT PRIMARY KEY, b LONGBLOB NULL, s LONGTEXT NULL) ENGINE=InnoDB"))
        << connection.LastErrorText();

    std::string large(20000, '\0');
    // The factor 7 is odd, so the bytes run through all 256 values before repeating: index 0 gives
    // 3, index 36 gives 255 and index 37 wraps to 6. A piece lost or doubled at a join would shift
    // the pattern or change the length.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + 3);
    struct Case {
        const char* name;
        std::optional<std::string> binary;
        std::optional<std::string> text;
    };
    // The length 12 is given because the literal holds a NUL that would otherwise end the string
    // after "a". It also takes in the literal's closing NUL, so the value ends in a zero byte too.
    // The question mark in the text checks that a value is not read as a parameter marker.
    const Case cases[] = {
        {"NUL, quotes, backslash and high bytes", std::string("a\0b'c\"d\\e\xff;", 12),
         "O'Brien said \"\\\" and ? and \xc3\xa9\xe2\x82\xac"},
        {"empty values are not NULL", std::string(), std::string()},
        {"NULL in both", std::nullopt, std::nullopt},
        // Longer than one read piece of the result, so the pieces must join exactly.
        {"large values", large, std::string(17000, 'x') + "end"},
    };

    OdbcCommand insert(connection);
    insert.SetText("INSERT INTO t (id, b, s) VALUES (?, ?, ?)");
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The command is reused and its parameters add up, so without this the second case would
        // carry six instead of three. They are matched to the question marks by the order in which
        // they are added: id, b, s.
        insert.ClearParameters();
        insert.AddText(std::to_string(++id));
        c.binary ? insert.AddBinary(*c.binary) : insert.AddNull();
        c.text ? insert.AddText(*c.text) : insert.AddNull();
        ASSERT_EQ(insert.ParameterCount(), 3u);
        ASSERT_TRUE(insert.Execute()) << connection.LastErrorText();
        EXPECT_EQ(connection.LastRowCount(), 1);

        OdbcCommand select(connection);
        // LENGTH is counted in bytes by the server, which gives a check apart from the data read
        // back: "12" for the first case, "0" for the empty value, "20000" for the large one and
        // NULL for NULL.
        select.SetText("SELECT b, s, LENGTH(b) FROM t WHERE id = ?");
        select.AddText(std::to_string(id));
        std::vector<OdbcRow> rows;
        ASSERT_TRUE(select.Execute(&rows)) << connection.LastErrorText();
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), 3u);
        EXPECT_EQ(rows[0][0], c.binary);
        EXPECT_EQ(rows[0][1], c.text);
        // The server stored the bytes, not a text rendering of them.
        EXPECT_EQ(rows[0][2], c.binary
                                  ? std::optional<std::string>(std::to_string(c.binary->size()))
                                  : std::nullopt);
    }

    EXPECT_TRUE(connection.Execute(std::string("DROP DATABASE ") + kDatabase))
        << connection.LastErrorText();
}

TEST_F(OdbcServerTest, PasswordWithSeparatorsAndBracesIsPassedWhole) {
    OdbcConnection admin;
    OpenAsTestUser(admin);
    // Read naively, this password would end early and set DATABASE to a name
    // that does not exist; passed whole, the login works and DATABASE stays mysql.
    const std::string password = "a}b;DATABASE={nope};c=d";
    // Clears away the account of a run that broke off, since CREATE USER fails if it already
    // exists.
    ASSERT_TRUE(admin.Execute("DROP USER IF EXISTS 'quandrel_odd'@'127.0.0.1'"));
    // The password is pasted into a quoted SQL literal, which works because it has no single quote
    // and no backslash. A new value here must keep to that.
    ASSERT_TRUE(
        admin.Execute("CREATE USER 'quandrel_odd'@'127.0.0.1' IDENTIFIED BY '" + password + "'"))
        << admin.LastErrorText();
    ASSERT_TRUE(admin.Execute("GRANT SELECT ON mysql.* TO 'quandrel_odd'@'127.0.0.1'"));

    OdbcConnection odd;
    // EXPECT and not ASSERT, so that a failed login still reaches the DROP USER at the end; the
    // query is guarded by IsOpen() for the same reason.
    EXPECT_TRUE(odd.Open(ConnectionString(kDriver80, "quandrel_odd", password)))
        << odd.LastErrorText();
    if (odd.IsOpen()) {
        EXPECT_EQ(Query(odd, "SELECT DATABASE(), CURRENT_USER()"),
                  (std::vector<OdbcRow>{{"mysql", "quandrel_odd@127.0.0.1"}}));
    }
    odd.Close();
    EXPECT_TRUE(admin.Execute("DROP USER 'quandrel_odd'@'127.0.0.1'"));
}

TEST_F(OdbcServerTest, FailedLoginsGiveTheFourLinesWithoutThePassword) {
    struct Case {
        const char* name;
        bool closedPort;
        const char* code;
        const char* phrase;
    };
    // The codes are the server's and client's error numbers in hexadecimal: 0x415 is 1045 and
    // 0x7d2 is 2002.
    const Case cases[] = {
        {"wrong password", false, "Code : 0x00000415\n", "Access denied for user"},
        // Port 1 on the loopback: nothing listens there.
        {"no server on the port", true, "Code : 0x000007d2\n", "Can't connect"},
    };
    // The separators sit so that a naive split would leave pieces, which is why the check below
    // looks for "Pass" and not for the whole password. The search respects case, so the word
    // "password" in the server's own message does not match.
    const std::string password = "Wrong;Pass}word-4711";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdbcConnection connection;
        connection.SetLoginTimeout(10);
        EXPECT_FALSE(connection.Open(
            ConnectionString(kDriver80, env_.user, password, c.closedPort ? 1 : 0)));
        EXPECT_FALSE(connection.IsOpen());
        const std::string text = connection.LastErrorText();
        // Finding the label at position 0 means that the text starts with it. The later labels are
        // searched with a newline in front, so each must begin a line.
        EXPECT_EQ(text.rfind("Message : ", 0), 0u) << text;
        EXPECT_NE(text.find("\n" + std::string(c.code)), std::string::npos) << text;
        EXPECT_NE(text.find("\nSource : ["), std::string::npos) << text;
        const std::size_t description = text.find("\nDescription : ");
        ASSERT_NE(description, std::string::npos) << text;
        // Searching from the description onwards means that the phrase must stand there; finding
        // it in the message line alone is not enough.
        EXPECT_NE(text.find(c.phrase, description), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find("Pass"), std::string::npos) << text;
        EXPECT_EQ(text.find(env_.password), std::string::npos) << text;
    }
}

TEST_F(OdbcServerTest, StatementErrorsLeaveTheConnectionUsable) {
    OdbcConnection connection;
    OpenAsTestUser(connection);

    EXPECT_FALSE(connection.Execute("SELEC 1"));
    // 42000 is the SQLSTATE for a syntax error or access violation, and 42S02 below the one for a
    // table that is not found.
    EXPECT_EQ(connection.LastError().sqlState, "42000");
    const std::string text = connection.LastErrorText();
    EXPECT_NE(text.find("Code : 0x00000428\n"), std::string::npos) << text;  // 1064
    EXPECT_NE(text.find("error in your SQL syntax"), std::string::npos) << text;

    OdbcCommand command(connection);
    command.SetText("SELECT * FROM quandrel_no_such_table WHERE a = ?");
    command.AddBinary(std::string("x"));
    EXPECT_FALSE(command.Execute());
    EXPECT_EQ(connection.LastError().sqlState, "42S02") << connection.LastErrorText();

    // The point of the test: after a failed plain statement and a failed command with a parameter,
    // the same connection still answers.
    EXPECT_EQ(Query(connection, "SELECT 2"), (std::vector<OdbcRow>{{"2"}}));

    connection.Close();
    // The command outlives the open connection it was made for. Executing it must fail in an
    // orderly way, and the reason, 08003 for a connection that is not open, can still be read from
    // the closed connection.
    EXPECT_FALSE(command.Execute());
    EXPECT_EQ(connection.LastError().sqlState, "08003");
}

}  // namespace
