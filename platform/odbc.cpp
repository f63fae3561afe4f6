// The ODBC layer over unixODBC. One environment and one connection handle per
// OdbcConnection; every statement gets a fresh statement handle that is freed
// before the call returns, so closing a connection never leaves a statement
// behind and a command needs no handle of its own.
#include "platform/odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// Opens connections through the ODBC driver manager, runs plain statements or commands with bound
// parameters on them, and turns the driver's diagnostics into OdbcError values that can be printed
// or sorted into classes. Both Execute methods take the connection's mutex, allocate a statement
// handle, publish it for Cancel and pass the outcome to Impl::Finish, which collects the rows and
// the row count. Open must have succeeded first, or they fail with state 08003. Failures are
// stored in the connection's lastError and reported as false, so the caller asks for the details
// afterwards.
constexpr unsigned kDefaultLoginTimeoutSeconds = 15;
// The limit counts the label but not the line feed that Line adds after cutting.
constexpr std::size_t kMaxLineLength = 1023;  // the lines were formatted into 1024-char buffers
constexpr std::size_t kChunkSize = 8192;

// SQL_SUCCESS_WITH_INFO has to count as success: SQLGetData answers with it for each piece of a
// long value except the last, and a connection that opened with a warning is still open.
bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The SQLSTATE classes of ISO SQL and ODBC that a MySQL driver reports, in words.
std::string DescribeSqlState(const std::string& state) {
    // An entry matches when the state starts with its prefix, so a two-character entry stands for
    // a whole class and a five-character one for a single state.
    struct Entry {
        const char* prefix;
        const char* text;
    };
    // Longest prefixes first: a full state wins over its class.
    static constexpr Entry kStates[] = {
        {"08S01", "Communication link failure"},
        {"08001", "Client unable to establish connection"},
        {"08003", "Connection does not exist"},
        {"08004", "Server rejected the connection"},
        {"HYT00", "Timeout expired"},
        {"HYT01", "Connection timeout expired"},
        {"IM002", "Data source name not found and no default driver specified"},
        {"01", "Warning"},
        {"07", "Dynamic SQL error"},
        {"08", "Connection exception"},
        {"21", "Cardinality violation"},
        {"22", "Data exception"},
        {"23", "Integrity constraint violation"},
        {"24", "Invalid cursor state"},
        {"25", "Invalid transaction state"},
        {"28", "Invalid authorization (login refused)"},
        {"34", "Invalid cursor name"},
        {"3D", "Invalid catalog name"},
        {"3F", "Invalid schema name"},
        {"40", "Transaction rollback"},
        {"42", "Syntax error or access rule violation"},
        {"44", "WITH CHECK OPTION violation"},
        {"HY", "General error"},
        {"IM", "Driver manager error"},
        {"S0", "Base table or view error"},
        {"S1", "General error"},
    };
    std::string text = "ODBC error";
    // The first match wins, so a new full state must be placed above its class. 08S01 gives
    // "Communication link failure", while 08007 has no entry of its own and falls through to "08",
    // "Connection exception". An empty state matches nothing and keeps the general text, without
    // the SQLSTATE suffix.
    for (const Entry& e : kStates) {
        if (state.starts_with(e.prefix)) {
            text = e.text;
            break;
        }
    }
    if (!state.empty()) text += " (SQLSTATE " + state + ")";
    return text;
}

// The bracketed components in front of a diagnostic text ("[unixODBC][Driver
// Manager]", "[ma-3.1.15]") name who raised it.
std::string LeadingComponents(const std::string& text) {
    // `end` moves only past closed brackets, so "[a][b]text" gives "[a][b]" and "[a][b" gives
    // "[a]". A text that does not start with a bracket gives an empty string, which
    // FormatOdbcError prints as "null".
    std::size_t end = 0;
    while (end < text.size() && text[end] == '[') {
        const std::size_t close = text.find(']', end);
        if (close == std::string::npos) break;
        end = close + 1;
    }
    return text.substr(0, end);
}

// Fills in only the state, the wording derived from it and the description; code and source keep
// the defaults of OdbcError unless the caller sets them, as ReadDiagnostic does.
OdbcError MakeError(std::string state, std::string description) {
    OdbcError error;
    error.sqlState = std::move(state);
    error.message = DescribeSqlState(error.sqlState);
    error.description = std::move(description);
    return error;
}

// Both Execute methods report this before any driver call, because a closed connection has no
// handle from which a diagnostic could be read.
OdbcError NotOpenError() {
    return MakeError("08003", "The connection to the server is not open.");
}

// Reads the first error record of a handle; warnings (class 01) come after it
// only if no error record exists.
OdbcError ReadDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, const char* call) {
    // Holds the first warning while the loop looks for a real error behind it. The records belong
    // to the handle, so this function must run before the handle is freed or used for another
    // call.
    std::optional<OdbcError> first;
    // ODBC numbers diagnostic records from 1. The upper bound keeps a driver that never reports
    // the end of its records from holding the loop.
    for (SQLSMALLINT record = 1; record <= 16; ++record) {
        std::array<SQLCHAR, 6> state{};
        SQLINTEGER native = 0;
        std::string text(SQL_MAX_MESSAGE_LENGTH, '\0');
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state.data(), &native,
                                     reinterpret_cast<SQLCHAR*>(text.data()),
                                     static_cast<SQLSMALLINT>(text.size()), &length);
        if (!Succeeded(rc)) break;
        // The reported length leaves out the terminator, so a text exactly as long as the buffer
        // has already lost its last character; hence >= and not >.
        if (length >= static_cast<SQLSMALLINT>(text.size())) {
            // The driver's text was longer than the buffer: ask again with room for it.
            text.assign(static_cast<std::size_t>(length) + 1, '\0');
            rc = SQLGetDiagRec(handleType, handle, record, state.data(), &native,
                               reinterpret_cast<SQLCHAR*>(text.data()),
                               static_cast<SQLSMALLINT>(text.size()), &length);
            if (!Succeeded(rc)) break;
        }
        // Cuts the buffer down to the text the driver wrote; a negative length counts as 0 and one
        // beyond the buffer is held to its size.
        text.resize(std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size()));
        if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);

        OdbcError error = MakeError(reinterpret_cast<const char*>(state.data()), text);
        error.code = static_cast<std::uint32_t>(native);
        error.source = LeadingComponents(text);
        if (!error.sqlState.starts_with("01")) return error;
        if (!first) first = std::move(error);
    }
    if (first) return *first;
    // With no readable record the state stays empty, and the name of the call is the only hint as
    // to what failed.
    return MakeError("", std::string(call) + " failed and the driver gave no reason.");
}

// The search goes on behind the inserted text, so a replacement that contains the searched text
// cannot loop for ever: replacing "***" by "***" ends. An empty `what` would match at every
// position and is turned away first.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

// The values of the PWD / PASSWORD attributes of a connection string, both as
// written (braces included) and as the driver reads them.
std::vector<std::string> PasswordsIn(std::string_view connection) {
    // Walks the string attribute by attribute. For "UID=a;PWD={p;1}}x};" it returns "{p;1}}x}" as
    // written and "p;1}x" as read: the semicolon inside the braces belongs to the value, and the
    // doubled brace stands for one.
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < connection.size()) {
        const std::size_t eq = connection.find('=', at);
        if (eq == std::string_view::npos) break;
        std::string key(connection.substr(at, eq - at));
        // Blanks around the key are dropped and its case is levelled, so " pwd =" is found as well
        // as "PWD=".
        key.erase(0, key.find_first_not_of(" \t"));
        key.erase(key.find_last_not_of(" \t") + 1);
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::size_t rawStart = eq + 1;
        const bool braced = rawStart < connection.size() && connection[rawStart] == '{';
        std::size_t pos = rawStart;
        std::string value;
        if (braced) {
            ++pos;
            while (pos < connection.size()) {
                if (connection[pos] == '}') {
                    // A doubled closing brace is one brace of the value, the reverse of what
                    // QuoteConnectionValue writes; a single one ends the value.
                    if (pos + 1 < connection.size() && connection[pos + 1] == '}') {
                        value += '}';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                value += connection[pos++];
            }
        }
        // The search starts at `pos`, which is behind the closing brace of a braced value, so a
        // semicolon within the braces does not end the attribute.
        const std::size_t semi = connection.find(';', pos);
        const std::size_t end = semi == std::string_view::npos ? connection.size() : semi;
        if (!braced) value = std::string(connection.substr(rawStart, end - rawStart));
        if (key == "PWD" || key == "PASSWORD") {
            // The written form goes in first, so that BlankPasswords replaces it whole before the
            // bare value can break it up. For an unbraced value the two are the same.
            found.emplace_back(connection.substr(rawStart, end - rawStart));
            found.push_back(value);
        }
        // When no semicolon follows, this lands one past the end of the string and the loop
        // condition stops the walk.
        at = end + 1;
    }
    return found;
}

// Drivers may quote parts of the connection string in their diagnostics. Only description and
// source carry driver text; message is built from the SQLSTATE alone and needs no blanking.
void BlankPasswords(OdbcError& error, const std::vector<std::string>& passwords) {
    for (const std::string& password : passwords) {
        // Very short values would blank ordinary words; the braced form is long enough.
        if (password.size() < 3) continue;
        ReplaceAll(error.description, password, "***");
        ReplaceAll(error.source, password, "***");
    }
}

// Cuts label and value together to kMaxLineLength bytes and adds the line feed afterwards, so that
// even a cut line is ended.
std::string Line(const char* label, std::string_view value) {
    std::string line = std::string(label) + std::string(value);
    if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
    return line + "\n";
}

// Makes a statement handle the one Cancel reaches while it runs.
class RunningStatement {
  public:
    // Publishes the handle in the slot under the mutex that Cancel takes. The object must be
    // created after the Statement that owns the handle: locals are destroyed in reverse order, so
    // the slot is emptied before the handle is freed.
    RunningStatement(std::mutex& mutex, SQLHSTMT& slot, SQLHSTMT handle) : mutex_(mutex), slot_(slot) {
        std::lock_guard lock(mutex_);
        slot_ = handle;
    }
    // Waits for a Cancel that is under way, since Cancel keeps the same mutex during SQLCancel.
    // The handle therefore cannot be freed while SQLCancel is using it.
    ~RunningStatement() {
        std::lock_guard lock(mutex_);
        slot_ = SQL_NULL_HSTMT;
    }
    RunningStatement(const RunningStatement&) = delete;
    RunningStatement& operator=(const RunningStatement&) = delete;

  private:
    // Both references point into the connection's Impl, which has to outlive this object.
    std::mutex& mutex_;
    SQLHSTMT& slot_;
};

// Frees a statement handle whatever way the statement ends.
class Statement {
  public:
    // A failed allocation leaves the null handle. Callers check get() for it and read the reason
    // from the connection handle, as there is no statement handle to ask.
    explicit Statement(SQLHDBC dbc) {
        if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle_))) handle_ = SQL_NULL_HSTMT;
    }
    ~Statement() {
        if (handle_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT get() const { return handle_; }

  private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

// Columns of these types are fetched as raw bytes; all others are asked for as character data, so
// numbers and dates arrive as text.
bool IsBinaryType(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Reads one column of the current row piece by piece, so long values need no
// size known in advance.
bool ReadColumn(SQLHSTMT stmt, SQLUSMALLINT column, bool binary, std::optional<std::string>& out) {
    const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_CHAR;
    // Character data ends in a terminator the driver adds to every piece.
    const std::size_t terminator = binary ? 0 : 1;
    std::array<char, kChunkSize> buffer;
    std::string value;
    for (;;) {
        SQLLEN indicator = 0;
        // Each call goes on where the previous one stopped, and the indicator tells how much was
        // left before the call. A text of 20000 characters comes as 8191, 8191 and 3618, with
        // indicators 20000, 11809 and 3618.
        const SQLRETURN rc = SQLGetData(stmt, column, cType, buffer.data(),
                                        static_cast<SQLLEN>(buffer.size()), &indicator);
        if (rc == SQL_NO_DATA) break;
        if (!Succeeded(rc)) return false;
        // NULL becomes an empty optional, whereas an empty value comes out as an empty string;
        // callers can tell the two apart.
        if (indicator == SQL_NULL_DATA) {
            out.reset();
            return true;
        }
        // The terminator takes one byte of the buffer for character data, so a full piece brings
        // 8191 characters or 8192 binary bytes.
        const std::size_t room = buffer.size() - terminator;
        std::size_t got = room;
        // An indicator below the room means that this piece holds the rest of the value. A larger
        // one, or SQL_NO_TOTAL, is taken as a full buffer.
        if (indicator != SQL_NO_TOTAL && indicator >= 0 &&
            static_cast<std::size_t>(indicator) < room) {
            got = static_cast<std::size_t>(indicator);
        }
        value.append(buffer.data(), got);
        // SQL_SUCCESS means this was the last piece; with-info means more follows,
        // unless the driver made no progress, which must not loop for ever.
        if (rc == SQL_SUCCESS || got == 0) break;
    }
    out = std::move(value);
    return true;
}

}  // namespace

// Gives four lines, each ended by a line feed. The code is written as at least eight hex digits:
// 1045 appears as 0x00000415. An empty source or description is shown as "null".
std::string FormatOdbcError(const OdbcError& error) {
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(error.code));
    return Line("Message : ", error.message) + Line("Code : ", code) +
           Line("Source : ", error.source.empty() ? "null" : error.source) +
           Line("Description : ", error.description.empty() ? "null" : error.description);
}

// Within braces a semicolon or an equals sign is plain text, and only the closing brace needs
// doubling: "a}b" becomes "{a}}b}".
std::string QuoteConnectionValue(std::string_view value) {
    std::string quoted = "{";
    for (char c : value) {
        quoted += c;
        if (c == '}') quoted += '}';
    }
    quoted += '}';
    return quoted;
}

// Values that come in as text are braced, so none of them can end its attribute early or start
// another; port and option are numbers and need no braces. PasswordsIn looks for the PASSWORD key
// written here, so a new key name has to be added there too.
std::string BuildConnectionString(std::string_view driverName, std::string_view host, unsigned port,
                                  std::string_view user, std::string_view password,
                                  std::string_view database, std::optional<unsigned long> option) {
    std::string text = "DRIVER=" + QuoteConnectionValue(driverName);
    text += ";SERVER=" + QuoteConnectionValue(host);
    text += ";Port=" + std::to_string(port);
    text += ";DATABASE=" + QuoteConnectionValue(database);
    text += ";USER=" + QuoteConnectionValue(user);
    text += ";PASSWORD=" + QuoteConnectionValue(password);
    text += ";";
    // Without an option the attribute is left out altogether, which is not the same as OPTION=0.
    if (option) text += "OPTION=" + std::to_string(*option) + ";";
    return text;
}

// Appends to the result of the shorter overload and relies on that text ending in a semicolon. An
// empty character set adds nothing.
std::string BuildConnectionString(std::string_view driverName, std::string_view host, unsigned port,
                                  std::string_view user, std::string_view password,
                                  std::string_view database, std::optional<unsigned long> option,
                                  std::string_view characterSet) {
    std::string text =
        BuildConnectionString(driverName, host, port, user, password, database, option);
    if (!characterSet.empty()) text += "CHARSET=" + QuoteConnectionValue(characterSet) + ";";
    return text;
}

// Compares keys ignoring case and returns the first match. A missing key and a key with an empty
// value both give an empty string.
std::string OdbcDriverEntry::Attribute(std::string_view key) const {
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const auto& [k, v] : attributes)
        if (same(k, key)) return v;
    return {};
}

// Needs only an environment handle of its own, so it works without a connection. A failure gives
// an empty or shorter list and no error.
std::vector<OdbcDriverEntry> InstalledOdbcDrivers() {
    std::vector<OdbcDriverEntry> drivers;
    SQLHENV env = SQL_NULL_HENV;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return drivers;
    // The ODBC version has to be declared before the environment is used for anything else; the
    // driver manager refuses other calls until then.
    if (Succeeded(SQLSetEnvAttr(
            env, SQL_ATTR_ODBC_VERSION,
            reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OV_ODBC3)), 0))) {
        std::array<SQLCHAR, 512> name{};
        std::array<SQLCHAR, 4096> attributes{};
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        // The count only bounds the loop should the driver manager never report the end of the
        // list; normally SQL_NO_DATA ends it.
        for (int guard = 0; guard < 1000; ++guard) {
            SQLSMALLINT nameLength = 0, attributesLength = 0;
            const SQLRETURN rc = SQLDrivers(
                env, direction, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength,
                attributes.data(), static_cast<SQLSMALLINT>(attributes.size()), &attributesLength);
            if (!Succeeded(rc)) break;
            direction = SQL_FETCH_NEXT;
            OdbcDriverEntry entry;
            entry.name = reinterpret_cast<const char*>(name.data());
            // "key=value" pairs, each ended by a NUL, the list by a second one.
            const char* p = reinterpret_cast<const char*>(attributes.data());
            // The reported length may exceed the buffer when the list was cut short, so the end is
            // held to the buffer's last byte.
            const char* end =
                p + std::min<std::size_t>(
                        attributes.size() - 1,
                        static_cast<std::size_t>(std::max<SQLSMALLINT>(0, attributesLength)));
            while (p < end && *p != '\0') {
                const std::string pair(p);
                // Steps over the pair and its NUL before the check below, so skipping an entry
                // without "=" still moves on.
                p += pair.size() + 1;
                const std::size_t eq = pair.find('=');
                if (eq == std::string::npos) continue;
                entry.attributes.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
            }
            drivers.push_back(std::move(entry));
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return drivers;
}

// State of one connection. `mutex` guards everything here except `running`, which has
// `runningMutex`. Where both are needed, `mutex` is taken first; Cancel takes only the second.
struct OdbcConnection::Impl {
    mutable std::mutex mutex;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool open = false;
    unsigned loginTimeout = kDefaultLoginTimeoutSeconds;
    // Describes the latest failure and is meaningful after a call returned false: a successful
    // Open clears it, a successful statement does not.
    OdbcError lastError;
    // -1 means unknown: no statement has finished since Open, or the driver gave no count.
    std::int64_t rowCount = -1;
    // The statement being executed, for Cancel from another thread. Its own
    // lock, never held while a statement runs, so Cancel does not wait.
    std::mutex runningMutex;
    SQLHSTMT running = SQL_NULL_HSTMT;

    // Caller holds the lock.
    bool CloseLocked() {
        // Kept for the return value, since `open` is cleared below. The handles are released even
        // when the connection never opened, which lets Open use this to clean up after a failure
        // halfway.
        const bool wasOpen = open;
        // ODBC requires this order: disconnect, free the connection handle, then free the
        // environment it was allocated from.
        if (open) SQLDisconnect(dbc);
        open = false;
        if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
        dbc = SQL_NULL_HDBC;
        env = SQL_NULL_HENV;
        return wasOpen;
    }

    // Runs a statement handle's execution result to the end: rows of the first
    // result into rows (when asked), the row count, then every further result
    // drained so the connection is free for the next statement.
    bool Finish(SQLHSTMT stmt, SQLRETURN rc, const char* call, std::vector<OdbcRow>* rows) {
        // SQL_NO_DATA is no failure here: ODBC 3 returns it for an UPDATE or DELETE that touched
        // no row. On a real failure rowCount keeps its earlier value.
        if (!Succeeded(rc) && rc != SQL_NO_DATA) {
            lastError = ReadDiagnostic(SQL_HANDLE_STMT, stmt, call);
            return false;
        }
        SQLLEN count = -1;
        if (rc != SQL_NO_DATA && Succeeded(SQLRowCount(stmt, &count))) {
            rowCount = count;
        } else {
            // A statement that touched nothing counts 0 rows; one whose count could not be read is
            // -1.
            rowCount = rc == SQL_NO_DATA ? 0 : -1;
        }
        SQLSMALLINT columns = 0;
        if (rc != SQL_NO_DATA && !Succeeded(SQLNumResultCols(stmt, &columns))) columns = 0;
        if (rows) rows->clear();
        // When the caller wants no rows, none are fetched; the SQLMoreResults loop below discards
        // them.
        if (columns > 0 && rows) {
            // The types are looked up once for the whole result, not for every row. A column that
            // cannot be described stays false and is read as text.
            std::vector<bool> binary(static_cast<std::size_t>(columns));
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                SQLSMALLINT type = 0;
                SQLULEN size = 0;
                SQLSMALLINT digits = 0;
                SQLSMALLINT nullable = 0;
                if (Succeeded(SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(c), nullptr, 0,
                                             nullptr, &type, &size, &digits, &nullable))) {
                    binary[static_cast<std::size_t>(c - 1)] = IsBinaryType(type);
                }
            }
            for (;;) {
                const SQLRETURN fetched = SQLFetch(stmt);
                if (fetched == SQL_NO_DATA) break;
                // Rows read before the failure stay in `rows`, so the caller must go by the return
                // value and not by whether rows are present.
                if (!Succeeded(fetched)) {
                    lastError = ReadDiagnostic(SQL_HANDLE_STMT, stmt, "SQLFetch");
                    return false;
                }
                OdbcRow row(static_cast<std::size_t>(columns));
                // Columns are read from left to right, because ODBC drivers need not support
                // SQLGetData in any other order.
                for (SQLSMALLINT c = 1; c <= columns; ++c) {
                    const std::size_t index = static_cast<std::size_t>(c - 1);
                    if (!ReadColumn(stmt, static_cast<SQLUSMALLINT>(c), binary[index],
                                    row[index])) {
                        lastError = ReadDiagnostic(SQL_HANDLE_STMT, stmt, "SQLGetData");
                        return false;
                    }
                }
                rows->push_back(std::move(row));
            }
        }
        // Later results (and errors they carry) of a multi-statement text.
        for (int guard = 0; guard < 1024; ++guard) {
            const SQLRETURN more = SQLMoreResults(stmt);
            if (more == SQL_NO_DATA) break;
            // An error in a later statement of the text makes the whole call fail, although the
            // earlier statements have already run and `rows` may be filled.
            if (!Succeeded(more)) {
                lastError = ReadDiagnostic(SQL_HANDLE_STMT, stmt, "SQLMoreResults");
                return false;
            }
        }
        return true;
    }
};

OdbcConnection::OdbcConnection() : impl_(std::make_unique<Impl>()) {}

// impl_ is null after the object was moved from, and then there is nothing to close.
OdbcConnection::~OdbcConnection() {
    if (impl_) Close();
}

// Leaves the source without an Impl. Most methods use impl_ unchecked, so a moved-from connection
// may only be destroyed or assigned to.
OdbcConnection::OdbcConnection(OdbcConnection&&) noexcept = default;

OdbcConnection& OdbcConnection::operator=(OdbcConnection&& other) noexcept {
    if (this != &other) {
        // The connection held so far is closed before its Impl is replaced, as Impl has no
        // destructor that would free the ODBC handles.
        if (impl_) Close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

// Takes effect at the next Open; a connection that is already open is not changed.
void OdbcConnection::SetLoginTimeout(unsigned seconds) {
    std::lock_guard lock(impl_->mutex);
    impl_->loginTimeout = seconds;
}

bool OdbcConnection::Open(const std::string& connectionString) {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    // Opening again replaces the current connection, and that one is gone even if the new attempt
    // fails.
    s.CloseLocked();
    s.rowCount = -1;

    // The driver takes the length as an SQLSMALLINT, so 32767 bytes is the most that can be passed
    // without the number wrapping.
    if (connectionString.find('\0') != std::string::npos ||
        connectionString.size() >
            static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max())) {
        s.lastError = MakeError("HY090", "The connection string is too long or holds a NUL byte.");
        return false;
    }
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &s.env))) {
        s.env = SQL_NULL_HENV;
        s.lastError = MakeError("", "The ODBC driver manager could not be started.");
        return false;
    }
    if (!Succeeded(SQLSetEnvAttr(
            s.env, SQL_ATTR_ODBC_VERSION,
            reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OV_ODBC3)), 0))) {
        // The diagnostic is read before CloseLocked, which frees the handle it is attached to; the
        // failure branches below keep the same order.
        s.lastError = ReadDiagnostic(SQL_HANDLE_ENV, s.env, "SQLSetEnvAttr");
        s.CloseLocked();
        return false;
    }
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, s.env, &s.dbc))) {
        s.dbc = SQL_NULL_HDBC;
        s.lastError = ReadDiagnostic(SQL_HANDLE_ENV, s.env, "SQLAllocHandle");
        s.CloseLocked();
        return false;
    }
    // Has to be set before connecting, as it limits the login itself. The result is ignored, so a
    // driver without this attribute can still connect.
    SQLSetConnectAttr(s.dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(s.loginTimeout)), 0);

    // The driver reads the string in place; it is not kept anywhere after this call.
    std::string text = connectionString;
    const SQLRETURN rc = SQLDriverConnect(s.dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                          static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                                          nullptr, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
        s.lastError = ReadDiagnostic(SQL_HANDLE_DBC, s.dbc, "SQLDriverConnect");
        // Must come before the error can be read by anyone; the lock is still held, so LastError
        // cannot see the text with the password in it.
        BlankPasswords(s.lastError, PasswordsIn(connectionString));
        std::fill(text.begin(), text.end(), '\0');
        s.CloseLocked();
        return false;
    }
    std::fill(text.begin(), text.end(), '\0');
    s.open = true;
    s.lastError = OdbcError{};
    return true;
}

// Returns whether a connection was open. It waits for a running statement, because Execute holds
// the same mutex until its rows are read; Cancel can end that wait sooner.
bool OdbcConnection::Close() {
    std::lock_guard lock(impl_->mutex);
    return impl_->CloseLocked();
}

// Goes from the most exact evidence to the vaguest: the native error number, then the SQLSTATE,
// then phrases in the text. Code 2003 with state 08S01 is therefore CannotConnect, although the
// state alone would give LostConnection.
OdbcErrorClass ClassifyOdbcError(const OdbcError& error) {
    switch (error.code) {
        case 2006: case 2013: case 1927: case 1053: return OdbcErrorClass::LostConnection;
        case 2002: case 2003: case 2005: return OdbcErrorClass::CannotConnect;
        case 1045: return OdbcErrorClass::AccessDenied;
        case 1007: return OdbcErrorClass::DatabaseExists;
        default: break;
    }
    if (error.sqlState == "08S01") return OdbcErrorClass::LostConnection;
    if (error.sqlState == "28000") return OdbcErrorClass::AccessDenied;
    const std::string& d = error.description;
    auto has = [&](const char* phrase) { return d.find(phrase) != std::string::npos; };
    // The driver manager's own failures: no such driver registered
    // (IM002), or its library cannot be loaded (IM003; unixODBC reports a
    // missing library as "Can't open lib" under 01000).
    if (error.sqlState == "IM002" || error.sqlState == "IM003" ||
        (error.code == 0 && has("[Driver Manager]") && has("Can't open lib")))
        return OdbcErrorClass::DriverMissing;
    if (has("Lost connection to MySQL server during query")) return OdbcErrorClass::LostConnection;
    if (has("Can't connect to MySQL server") || has("Unknown MySQL server host"))
        return OdbcErrorClass::CannotConnect;
    if (has("Access denied for user")) return OdbcErrorClass::AccessDenied;
    if (has("database exists")) return OdbcErrorClass::DatabaseExists;
    return OdbcErrorClass::Other;
}

// Takes only runningMutex, because `mutex` is held by the very statement that is to be stopped.
// Returns false when nothing is running; true means only that the request was accepted, and the
// statement's own call then reports how it ended.
bool OdbcConnection::Cancel() {
    std::lock_guard lock(impl_->runningMutex);
    if (impl_->running == SQL_NULL_HSTMT) return false;
    return Succeeded(SQLCancel(impl_->running));
}

// Tells whether Open succeeded and Close has not followed. The server is not asked, so a
// connection it has dropped still counts as open.
bool OdbcConnection::IsOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->open;
}

bool OdbcConnection::Execute(std::string_view sql, std::vector<OdbcRow>* rows) {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    // Emptied before the first check, so a call that fails early does not leave the rows of an
    // earlier statement behind.
    if (rows) rows->clear();
    if (!s.open) {
        s.lastError = NotOpenError();
        return false;
    }
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max())) {
        s.lastError = MakeError("HY090", "The statement is too long.");
        return false;
    }
    Statement stmt(s.dbc);
    if (stmt.get() == SQL_NULL_HSTMT) {
        s.lastError = ReadDiagnostic(SQL_HANDLE_DBC, s.dbc, "SQLAllocHandle");
        return false;
    }
    // SQLExecDirect wants a pointer to non-const characters, hence the copy. The length is passed
    // along, so the view need not end in a NUL.
    std::string text(sql);
    // Declared after `stmt` so that it is destroyed first. It lives until Finish returns, so
    // Cancel also reaches a statement whose rows are still being fetched.
    const RunningStatement running(s.runningMutex, s.running, stmt.get());
    const SQLRETURN rc = SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()),
                                       static_cast<SQLINTEGER>(text.size()));
    return s.Finish(stmt.get(), rc, "SQLExecDirect", rows);
}

std::int64_t OdbcConnection::LastRowCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->rowCount;
}

OdbcError OdbcConnection::LastError() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastError;
}

// Formats under the lock, so the text cannot mix the fields of two errors.
std::string OdbcConnection::LastErrorText() const {
    std::lock_guard lock(impl_->mutex);
    return FormatOdbcError(impl_->lastError);
}

// Keeps the address of the connection object, which must therefore outlive the command and stay
// where it is.
OdbcCommand::OdbcCommand(OdbcConnection& connection) : connection_(&connection) {}

void OdbcCommand::SetText(std::string sql) {
    text_ = std::move(sql);
}

// Parameters are copied and bound in the order they were added: the first one added fills the
// first "?" of the text. NUL bytes are kept, since the length is passed explicitly.
void OdbcCommand::AddBinary(std::span<const std::uint8_t> bytes) {
    parameters_.push_back({Parameter::Kind::Binary,
                           std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
}

void OdbcCommand::AddBinary(std::string_view bytes) {
    parameters_.push_back({Parameter::Kind::Binary, std::string(bytes)});
}

void OdbcCommand::AddText(std::string_view text) {
    parameters_.push_back({Parameter::Kind::Text, std::string(text)});
}

void OdbcCommand::AddNull() {
    parameters_.push_back({Parameter::Kind::Null, {}});
}

// Needed before a new set of values is added: neither SetText nor Execute drops the old ones.
void OdbcCommand::ClearParameters() {
    parameters_.clear();
}

// Prepares the text anew on each call, binds the parameters and runs it under the connection's own
// lock, so commands and plain statements on one connection take turns. Results and errors end up
// in the connection, where LastRowCount and LastError read them.
bool OdbcCommand::Execute(std::vector<OdbcRow>* rows) {
    OdbcConnection::Impl& s = *connection_->impl_;
    std::lock_guard lock(s.mutex);
    if (rows) rows->clear();
    if (!s.open) {
        s.lastError = NotOpenError();
        return false;
    }
    // Parameter numbers are passed as SQLUSMALLINT, so more than 65535 of them would wrap.
    if (text_.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max()) ||
        parameters_.size() > std::numeric_limits<SQLUSMALLINT>::max()) {
        s.lastError = MakeError("HY090", "The statement or its parameter list is too long.");
        return false;
    }
    Statement stmt(s.dbc);
    if (stmt.get() == SQL_NULL_HSTMT) {
        s.lastError = ReadDiagnostic(SQL_HANDLE_DBC, s.dbc, "SQLAllocHandle");
        return false;
    }
    SQLRETURN rc = SQLPrepare(stmt.get(), reinterpret_cast<SQLCHAR*>(text_.data()),
                              static_cast<SQLINTEGER>(text_.size()));
    if (!Succeeded(rc)) {
        s.lastError = ReadDiagnostic(SQL_HANDLE_STMT, stmt.get(), "SQLPrepare");
        return false;
    }

    // Lengths must stay where the driver was told they are until SQLExecute.
    std::vector<SQLLEN> lengths(parameters_.size());
    // Gives empty and NULL values a real address to bind, so the driver never sees a null data
    // pointer.
    static char empty = 0;
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        Parameter& p = parameters_[i];
        // ODBC counts parameters from 1, the vector from 0.
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLPOINTER data = p.bytes.empty() ? static_cast<SQLPOINTER>(&empty)
                                          : static_cast<SQLPOINTER>(p.bytes.data());
        // The column size is at least 1 even for an empty value, since drivers may refuse a size
        // of 0. The true length, 0, travels in lengths[i].
        const SQLULEN size = std::max<SQLULEN>(1, p.bytes.size());
        switch (p.kind) {
            case Parameter::Kind::Binary:
                lengths[i] = static_cast<SQLLEN>(p.bytes.size());
                rc = SQLBindParameter(stmt.get(), number, SQL_PARAM_INPUT, SQL_C_BINARY,
                                      SQL_LONGVARBINARY, size, 0, data, lengths[i], &lengths[i]);
                break;
            case Parameter::Kind::Text:
                lengths[i] = static_cast<SQLLEN>(p.bytes.size());
                rc = SQLBindParameter(stmt.get(), number, SQL_PARAM_INPUT, SQL_C_CHAR,
                                      SQL_LONGVARCHAR, size, 0, data, lengths[i], &lengths[i]);
                break;
            case Parameter::Kind::Null:
                // The indicator alone makes the parameter NULL; the type and the bound byte do not
                // matter to the value.
                lengths[i] = SQL_NULL_DATA;
                rc = SQLBindParameter(stmt.get(), number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                      1, 0, &empty, 0, &lengths[i]);
                break;
        }
        if (!Succeeded(rc)) {
            s.lastError = ReadDiagnostic(SQL_HANDLE_STMT, stmt.get(), "SQLBindParameter");
            return false;
        }
    }
    const RunningStatement running(s.runningMutex, s.running, stmt.get());
    // The driver reads the bound addresses only now, so parameters_ and `lengths` must not be
    // changed or resized between binding and this call.
    rc = SQLExecute(stmt.get());
    return s.Finish(stmt.get(), rc, "SQLExecute", rows);
}

}  // namespace platform
