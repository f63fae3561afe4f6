// The program's one road to a live MySQL server: a small layer over the ODBC
// driver manager (unixODBC here). A connection is opened from an ODBC
// connection string naming one of the MySQL ODBC driver names; statements run
// as plain text or as a command with positional "?" parameters bound as binary
// bytes, text or NULL; a statement that returns rows hands them back as text.
//
// Nothing here throws. Every operation returns success or failure, and a
// failure leaves an OdbcError (from the driver's first diagnostic record) that
// FormatOdbcError turns into the program's four-line error text. Passwords are
// never kept, logged or put into an error text: the connection string is used
// for the one connect call and then dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// One failure of the database access layer, as the driver reported it.
struct OdbcError {
    std::string sqlState;     // five characters, e.g. "28000"; empty when no driver was reached
    std::string message;      // the SQLSTATE's class in words, with the SQLSTATE itself
    std::uint32_t code = 0;   // the server's or driver's native error number
    std::string source;       // the components that raised it, e.g. "[ma-3.1.15]"
    std::string description;  // the driver's diagnostic text
};

// The four lines "Message : %s\n", "Code : 0x%08lx\n", "Source : %s\n" and
// "Description : %s\n". An empty source or description reads "null"; each
// line is cut to 1023 characters.
std::string FormatOdbcError(const OdbcError& error);

// What a failure means for its caller, decided by the native error number and
// the SQLSTATE, with the MySQL client's texts as a second test (other drivers
// word their texts differently).
enum class OdbcErrorClass {
    Other,
    LostConnection,  // 2006, 2013, 1927, 1053, SQLSTATE 08S01
    CannotConnect,   // 2002, 2003, 2005
    AccessDenied,    // 1045, SQLSTATE 28000
    DatabaseExists,  // 1007
    DriverMissing,   // the driver manager found no such driver or could not load it
};
[[nodiscard]] OdbcErrorClass ClassifyOdbcError(const OdbcError& error);

// One driver registered with the driver manager (odbcinst.ini): its name and
// its attributes ("Driver", "Description", ...) as written there.
struct OdbcDriverEntry {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // The attribute's value, empty when the entry has none (names compared
    // without regard to case).
    [[nodiscard]] std::string Attribute(std::string_view key) const;
};

// The drivers the driver manager knows, in the order it lists them; empty
// when it cannot be asked.
[[nodiscard]] std::vector<OdbcDriverEntry> InstalledOdbcDrivers();

// Wraps one value of a connection string in braces, doubling every "}", so that
// ";", "=", "{" or "}" inside it cannot end the value or add an attribute.
std::string QuoteConnectionValue(std::string_view value);

// "DRIVER={driver};SERVER={host};Port=port;DATABASE={database};USER={user};
// PASSWORD={password};" and, when given, "OPTION=n;". Every text value is
// quoted by QuoteConnectionValue. The result holds the password: hand it to
// OdbcConnection::Open and do not keep, show or log it.
std::string BuildConnectionString(std::string_view driverName, std::string_view host, unsigned port,
                                  std::string_view user, std::string_view password,
                                  std::string_view database,
                                  std::optional<unsigned long> option = std::nullopt);
// The same with the client character set the driver is to use ("CHARSET="),
// so that the driver and the server agree on how text is written.
std::string BuildConnectionString(std::string_view driverName, std::string_view host, unsigned port,
                                  std::string_view user, std::string_view password,
                                  std::string_view database, std::optional<unsigned long> option,
                                  std::string_view characterSet);

// One row of a result: a value per column, std::nullopt for SQL NULL. Binary
// columns come back as their raw bytes, all others as the driver's text.
using OdbcRow = std::vector<std::optional<std::string>>;

class OdbcCommand;

// A connection to one server. Move-only. The calls are serialised by an
// internal lock, so Close may come from another thread than the one running a
// statement; it then waits until that statement has ended.
class OdbcConnection {
  public:
    OdbcConnection();
    ~OdbcConnection();
    OdbcConnection(OdbcConnection&&) noexcept;
    OdbcConnection& operator=(OdbcConnection&&) noexcept;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Seconds the driver may spend reaching the server on Open (15 unless set).
    void SetLoginTimeout(unsigned seconds);

    // Closes any open connection, then connects with the connection string,
    // never prompting. False on failure, with LastError() set; any password in
    // the string is blanked out of the error text.
    [[nodiscard]] bool Open(const std::string& connectionString);
    // Returns true when it closed an open connection, false when none was open.
    bool Close();
    // Asks the server to end the statement running on this connection, from
    // any thread, without waiting for it: the statement then fails. False when
    // none runs or the driver refused.
    bool Cancel();
    [[nodiscard]] bool IsOpen() const;

    // Runs one statement as text. Rows it returns are discarded unless rows is
    // given, which then receives the rows of its first result.
    [[nodiscard]] bool Execute(std::string_view sql, std::vector<OdbcRow>* rows = nullptr);

    // Rows changed by the last successful statement (-1 when the driver cannot say).
    std::int64_t LastRowCount() const;

    OdbcError LastError() const;
    // FormatOdbcError(LastError()).
    std::string LastErrorText() const;

  private:
    friend class OdbcCommand;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A statement with positional "?" parameters, run on a connection. The command
// keeps copies of the parameter values until ClearParameters; it refers to the
// connection it was made for, which must outlive it.
class OdbcCommand {
  public:
    explicit OdbcCommand(OdbcConnection& connection);

    void SetText(std::string sql);
    const std::string& Text() const { return text_; }

    // Appends the next parameter: bytes sent as they are (binary), text, or NULL.
    void AddBinary(std::span<const std::uint8_t> bytes);
    void AddBinary(std::string_view bytes);
    void AddText(std::string_view text);
    void AddNull();
    void ClearParameters();
    std::size_t ParameterCount() const { return parameters_.size(); }

    // Runs the text with the parameters in their order. Rows are handled as in
    // OdbcConnection::Execute; errors land in the connection's LastError().
    [[nodiscard]] bool Execute(std::vector<OdbcRow>* rows = nullptr);

    struct Parameter {
        enum class Kind { Binary, Text, Null };
        Kind kind = Kind::Null;
        std::string bytes;
    };

  private:
    OdbcConnection* connection_;
    std::string text_;
    std::vector<Parameter> parameters_;
};

}  // namespace platform
