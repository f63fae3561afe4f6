/*
 * Turns systemd unit files into ServiceUnit records, asks systemctl for a unit's state or start,
 * and probes a TCP port. ListMySqlServices collects unit names, settles which file each name
 * stands for, parses that file and its drop-ins into one UnitText, and then expands specifiers and
 * variables. That order matters: specifiers need the final unit name, and the command line needs
 * the finished environment. Unit data is not cached, so a new call reads the folders again.
 * ServiceControl runs both its commands through RunProgram and keeps the last argument vector
 * between calls.
 */
#include "platform/services.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include "platform/file.h"

// The environment of this process; RunProgram hands it unchanged to the programs it starts.
extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;
using Environment = std::vector<std::pair<std::string, std::string>>;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a copy rather than a view, so a caller may assign the result to the very string it
// trimmed. Text made of blanks alone gives "".
std::string Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Changes ASCII letters only and ignores the locale; bytes of UTF-8 sequences pass through
// unchanged.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A match anywhere in the name counts, so "backup-mysql.service" is accepted as well. For such a
// unit serverProgram stays empty unless its command line names a server binary.
bool IsMySqlName(std::string_view name) {
    const std::string lower = Lower(name);
    return lower.find("mysql") != std::string::npos || lower.find("mariadb") != std::string::npos;
}

// The size test must come first: with a longer tail the subtraction would wrap around and substr
// would throw.
bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Searches from the back so that the last assignment of a name wins. A name that is not set gives
// "", the same as one set to nothing.
std::string Lookup(const Environment& env, std::string_view name) {
    for (auto it = env.rbegin(); it != env.rend(); ++it)
        if (it->first == name) return it->second;
    return {};
}

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// "${NAME}" anywhere, and with `bare`, "$NAME" too, replaced by the value.
std::string ExpandVariables(std::string_view text, const Environment& env, bool bare) {
    // Values are appended to `out` and not scanned again, so a "$" inside a value stays text. With
    // X=1, "a${X}b" gives "a1b".
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            const std::size_t close = text.find('}', i + 2);
            // Without a closing brace the "$" falls through to the end of the loop and is copied
            // as it stands.
            if (close != std::string_view::npos) {
                out += Lookup(env, text.substr(i + 2, close - i - 2));
                // Rests on the brace, which the loop's own ++i then steps over.
                i = close;
                continue;
            }
        }
        if (bare && text[i] == '$' && i + 1 < text.size() && IsNameChar(text[i + 1])) {
            std::size_t end = i + 1;
            while (end < text.size() && IsNameChar(text[end])) ++end;
            out += Lookup(env, text.substr(i + 1, end - i - 1));
            // `end` is one past the name, so step back one for the loop's ++i; otherwise the
            // character after the name would be lost.
            i = end - 1;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Words of a line split by systemd's quoting, without variables.
std::vector<std::string> SplitWords(std::string_view text, std::vector<bool>* quotedWhole = nullptr) {
    // A word ends at a blank outside quotes, and quotes may open in the middle of one: --a="b c"
    // gives the single word --a=b c. `quotedWhole`, when given, gets one flag per word, true as
    // soon as any part of that word was quoted.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size()) break;
        std::string word;
        bool anyQuote = false;
        while (i < text.size() && !IsBlank(text[i])) {
            const char c = text[i];
            if (c == '"' || c == '\'') {
                anyQuote = true;
                const char quote = c;
                ++i;
                while (i < text.size() && text[i] != quote) {
                    // Skips the backslash so that the next character is taken literally; an
                    // escaped quote therefore does not close the quoted part.
                    if (text[i] == '\\' && i + 1 < text.size()) ++i;
                    word += text[i++];
                }
                // Steps over the closing quote. If the quote was never closed, the text has ended
                // and the word keeps what was read so far.
                if (i < text.size()) ++i;
            } else if (c == '\\' && i + 1 < text.size()) {
                word += text[i + 1];
                i += 2;
            } else {
                word += c;
                ++i;
            }
        }
        // Pushed even when empty, so "" in the line remains an argument of its own.
        words.push_back(std::move(word));
        if (quotedWhole) quotedWhole->push_back(anyQuote);
    }
    return words;
}

// Instance names are written escaped: "\x2d" for a byte, "-" for "/".
std::string UnescapeInstance(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Handled before the "-" rule, so a decoded "-" stays a dash: "var\x2dlib-mysql" becomes
        // "var-lib/mysql". The length test makes sure both digits exist.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            const std::string hex(s.substr(i + 2, 2));
            char* end = nullptr;
            const long v = std::strtol(hex.c_str(), &end, 16);
            // Both characters must have been used up as hex digits; otherwise the backslash is
            // copied as plain text.
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        }
        out += s[i] == '-' ? '/' : s[i];
    }
    return out;
}

std::string ExpandSpecifiers(std::string_view text, const std::string& unit, const std::string& instance) {
    const std::size_t at = unit.find('@');
    const std::size_t dot = unit.rfind('.');
    const std::string prefix = unit.substr(0, at != std::string::npos ? at : dot);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        // Takes the letter together with its "%", so "%%i" yields the text "%i" and not the
        // instance.
        const char s = text[++i];
        switch (s) {
            case 'i': out += instance; break;
            case 'I': out += UnescapeInstance(instance); break;
            case 'n': out += unit; break;
            case 'N': out += unit.substr(0, dot); break;
            case 'p': out += prefix; break;
            case '%': out += '%'; break;
            default:
                // A specifier not handled here stays in the text as written, which keeps it
                // visible in the result.
                out += '%';
                out += s;
                break;
        }
    }
    return out;
}

// What one unit's files say, before any expansion. The unit file and its drop-ins are parsed into
// the same object one after another, so each continues from, or resets, what earlier ones left.
struct UnitText {
    std::string description;
    std::vector<std::string> execStarts;
    std::vector<std::string> environment;      // raw Environment= values, in order
    std::vector<std::string> environmentFiles;  // raw EnvironmentFile= values
};

// Reads the keys this program needs from one unit file or drop-in.
void ParseUnitFile(const fs::path& path, UnitText& unit) {
    std::string text;
    // A file that cannot be read leaves `unit` as it was, so an unreadable drop-in does not
    // discard the main file's values.
    if (!ReadWholeFile(path, text)) return;
    std::string section;
    std::string pending;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        // Skipped only outside a continued value. Inside one, a blank line falls through and ends
        // the value, so the next key is not glued to it.
        if (pending.empty() && (line.empty() || line[0] == '#' || line[0] == ';')) continue;
        if (!line.empty() && line.back() == '\\') {
            // The backslash becomes a blank, so the words on either side of the line break stay
            // apart.
            line.back() = ' ';
            pending += line;
            continue;
        }
        // A comment line inside a continued value is dropped, as systemd does.
        if (!pending.empty() && !line.empty() && (line[0] == '#' || line[0] == ';')) continue;
        line = pending + line;
        pending.clear();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // The first "=" separates key and value; later ones, as in ExecStart=/usr/sbin/mysqld
        // --port=3307, belong to the value.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Trim(std::string_view(line).substr(0, eq));
        const std::string value = Trim(std::string_view(line).substr(eq + 1));
        if (section == "Unit" && key == "Description") {
            unit.description = value;
        } else if (section == "Service" && key == "ExecStart") {
            // An empty assignment clears the list. This is how a drop-in replaces a command:
            // "ExecStart=" followed by "ExecStart=/new/mysqld" leaves one entry, while the second
            // line alone would leave the old command in front.
            if (value.empty()) {
                unit.execStarts.clear();
            } else {
                unit.execStarts.push_back(value);
            }
        } else if (section == "Service" && key == "Environment") {
            if (value.empty()) {
                unit.environment.clear();
            } else {
                unit.environment.push_back(value);
            }
        } else if (section == "Service" && key == "EnvironmentFile") {
            if (!value.empty()) unit.environmentFiles.push_back(value);
        }
    }
}

void ReadEnvironmentFile(std::string path, Environment& env) {
    // A leading "-" is systemd's mark for a file that may be missing. It is not part of the path,
    // and a missing file adds nothing in either case.
    if (!path.empty() && path[0] == '-') path.erase(0, 1);
    std::string text;
    if (!ReadWholeFile(path, text)) return;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = Trim(std::string_view(line).substr(eq + 1));
        // Removes one matching pair of quotes around the whole value. The size test keeps a lone
        // quote character from being taken as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // Appended after the existing entries, so Lookup prefers these to earlier ones of the same
        // name.
        env.emplace_back(Trim(std::string_view(line).substr(0, eq)), value);
    }
}

// The value of "--name=" in the text, up to a blank, a quote or ";".
std::string FindOptionValue(std::string_view text, std::string_view option) {
    // `option` includes its "=", as in "--defaults-file=". A quote straight after it lets the
    // value hold blanks. Given "--defaults-file=/a --defaults-file=/b" the result is "/b".
    std::string value;
    std::size_t at = 0;
    while ((at = text.find(option, at)) != std::string_view::npos) {
        std::size_t i = at + option.size();
        std::string found;
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const char quote = text[i++];
            while (i < text.size() && text[i] != quote) found += text[i++];
        } else {
            while (i < text.size() && !IsBlank(text[i]) && text[i] != '"' && text[i] != '\'' &&
                   text[i] != ';')
                found += text[i++];
        }
        value = found;  // the last one wins, as for the server's own options
        at = i;
    }
    return value;
}

// Where a unit name was first met. With `inWants` set, `entry` is an enabling link inside a
// ".wants" or ".requires" folder, so the unit's own file is looked up before it is used.
struct Candidate {
    fs::path folder;
    fs::path entry;  // the file or link as found
    bool inWants = false;
};

}  // namespace

// Shell punctuation separates words here, so a server inside a wrapper is found: in /bin/sh -c
// 'exec /usr/sbin/mysqld $OPTS' the word /bin/sh fails the name test, "-c" and "exec" are not
// absolute, and /usr/sbin/mysqld is returned.
std::string FindServerProgram(std::string_view text) {
    std::size_t i = 0;
    auto separator = [](char c) { return IsBlank(c) || std::strchr(";\"'`|&()<>=", c) != nullptr; };
    while (i < text.size()) {
        while (i < text.size() && separator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !separator(text[i])) ++i;
        const std::string word(text.substr(start, i - start));
        if (word.empty() || word[0] != '/') continue;
        const std::string name = fs::path(word).filename().string();
        if (name == "mysqld" || name == "mariadbd" || name == "mysqld-debug" ||
            name == "mariadbd-debug")
            return word;
    }
    return {};
}

// The order is the precedence: ListMySqlServices keeps the first entry of a name and its file
// search stops at the first hit.
std::vector<fs::path> DefaultUnitFolders() {
    return {"/etc/systemd/system", "/run/systemd/system", "/usr/lib/systemd/system",
            "/lib/systemd/system"};
}

// Braced variables are replaced before splitting, while "$NAME" is left for the loop, which must
// see it as a separate word. With OPTS="-a -b", the line "/x $OPTS" gives three words; an unset
// OPTS gives just "/x".
std::vector<std::string> SplitUnitCommandLine(std::string_view text, const Environment& environment) {
    std::vector<bool> quoted;
    const std::vector<std::string> words = SplitWords(ExpandVariables(text, environment, false), &quoted);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A word with any quoted part, or with text beside the name as in "$A/b", is passed on as
        // it is.
        if (!quoted[i] && w.size() > 1 && w[0] == '$' && IsNameChar(w[1]) &&
            std::all_of(w.begin() + 1, w.end(), IsNameChar)) {
            for (std::string& part : SplitWords(Lookup(environment, w.substr(1))))
                out.push_back(std::move(part));
        } else {
            out.push_back(w);
        }
    }
    return out;
}

std::vector<ServiceUnit> ListMySqlServices(const std::vector<fs::path>& unitFolders) {
    // Unit names as the folders hold them, the first folder winning.
    std::map<std::string, Candidate> names;
    std::vector<std::string> instances;
    for (const fs::path& folder : unitFolders) {
        // With an error code given, a folder that does not exist yields no entries instead of
        // throwing.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            std::error_code ec2;
            if (entry.is_directory(ec2) && (EndsWith(name, ".wants") || EndsWith(name, ".requires"))) {
                std::error_code ec3;
                for (const auto& sub : fs::directory_iterator(entry.path(), ec3)) {
                    const std::string subName = sub.path().filename().string();
                    if (EndsWith(subName, ".service") && IsMySqlName(subName))
                        names.emplace(subName, Candidate{folder, sub.path(), true});
                }
                continue;
            }
            // emplace keeps an existing entry, which gives earlier folders precedence. Within one
            // folder the order of entries is unspecified, so a plain unit may already be recorded
            // through its ".wants" link.
            if (EndsWith(name, ".service") && IsMySqlName(name))
                names.emplace(name, Candidate{folder, entry.path(), false});
        }
    }

    // The first folder holding the name wins. A link to /dev/null counts as existing, so a mask in
    // an earlier folder hides the real unit in a later one.
    auto findFile = [&](const std::string& name) -> fs::path {
        for (const fs::path& folder : unitFolders) {
            std::error_code ec;
            const fs::path p = folder / name;
            if (fs::exists(p, ec)) return p;
        }
        return {};
    };

    std::map<std::string, ServiceUnit> units;
    for (const auto& [name, candidate] : names) {
        const std::size_t at = name.find('@');
        std::string unitName = name;
        std::string instance;
        fs::path file;
        if (at != std::string::npos) {
            instance = name.substr(at + 1, name.size() - at - 1 - std::string(".service").size());
            if (instance.empty()) continue;  // a bare template runs nothing by itself
            // A file written for this very instance comes before the shared template
            // "mariadb@.service".
            file = findFile(name);
            if (file.empty()) file = findFile(name.substr(0, at + 1) + ".service");
        } else {
            file = candidate.inWants ? findFile(name) : candidate.entry;
            if (file.empty()) file = candidate.entry;
        }
        if (file.empty()) continue;
        std::error_code ec;
        // Following the links shows what the name really stands for: another unit for an alias,
        // /dev/null for a masked unit.
        const fs::path resolved = fs::weakly_canonical(file, ec);
        if (ec || resolved == "/dev/null" || !fs::is_regular_file(resolved, ec)) continue;  // masked
        if (at == std::string::npos) {
            // An alias is listed under the name of the unit it points to.
            const std::string target = resolved.filename().string();
            if (EndsWith(target, ".service")) unitName = target;
        }
        // An alias and its target arrive here under the same name; whichever comes first is kept,
        // so the service is listed once.
        if (units.count(unitName)) continue;

        UnitText text;
        ParseUnitFile(resolved, text);
        const std::string base = at != std::string::npos ? name.substr(0, at + 1) + ".service" : unitName;
        std::vector<fs::path> dropIns;
        for (const std::string& dirName : {base + ".d", unitName + ".d"}) {
            for (const fs::path& folder : unitFolders) {
                std::error_code ec2;
                for (const auto& e : fs::directory_iterator(folder / dirName, ec2))
                    if (e.path().extension() == ".conf") dropIns.push_back(e.path());
            }
            // Without an instance both folder names are equal; stopping here avoids applying the
            // same drop-ins twice.
            if (base == unitName) break;
        }
        // Ordered by file name across all folders, so "10-a.conf" is applied before "20-b.conf"
        // wherever they lie. The order decides the result, since a later file can reset or
        // override an earlier one.
        std::sort(dropIns.begin(), dropIns.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
        for (const fs::path& d : dropIns) ParseUnitFile(d, text);

        ServiceUnit unit;
        unit.name = unitName;
        unit.instance = instance;
        unit.unitFile = resolved;
        unit.description = ExpandSpecifiers(text.description, unitName, instance);
        Environment env;
        // Specifiers are expanded first, then the value is split, because one line can hold
        // several assignments: "A=b c" D=e sets A to "b c" and D to "e".
        for (const std::string& raw : text.environment)
            for (const std::string& assignment : SplitWords(ExpandSpecifiers(raw, unitName, instance))) {
                const std::size_t eq = assignment.find('=');
                if (eq != std::string::npos) env.emplace_back(assignment.substr(0, eq), assignment.substr(eq + 1));
            }
        // Read after the Environment= values so that entries from the files override them.
        for (const std::string& f : text.environmentFiles)
            ReadEnvironmentFile(ExpandSpecifiers(f, unitName, instance), env);
        if (!text.execStarts.empty()) {
            // A unit may have several ExecStart lines; the fields below describe the first.
            std::string line = ExpandSpecifiers(text.execStarts.front(), unitName, instance);
            std::size_t skip = 0;
            bool argv0Given = false;
            // systemd's prefix characters stand before the program path and are not part of it, so
            // they are removed before splitting.
            while (skip < line.size() && std::strchr("-@:+!", line[skip]) != nullptr) {
                argv0Given = argv0Given || line[skip] == '@';
                ++skip;
            }
            line.erase(0, skip);
            // Gets the line with its variables still in place, because SplitUnitCommandLine has to
            // see "$NAME" words itself to split their values.
            unit.argv = SplitUnitCommandLine(line, env);
            // With "@" the second word is the name the process is shown under, not an argument:
            // "@/usr/sbin/mysqld db --x" becomes /usr/sbin/mysqld and --x.
            if (argv0Given && unit.argv.size() >= 2) unit.argv.erase(unit.argv.begin() + 1);
            unit.execStart = ExpandVariables(line, env, false);
            // A shell wrapper ("/bin/sh -c '... $OPTS ...'") gets its variables
            // from the unit's environment too, so look for the options there.
            const std::string searched = ExpandVariables(line, env, true);
            unit.defaultsFile = FindOptionValue(searched, "--defaults-file=");
            unit.defaultsExtraFile = FindOptionValue(searched, "--defaults-extra-file=");
            unit.defaultsGroupSuffix = FindOptionValue(searched, "--defaults-group-suffix=");
            unit.serverProgram = FindServerProgram(searched);
        }
        unit.environment = env;
        units.emplace(unitName, std::move(unit));
    }
    std::vector<ServiceUnit> out;
    // The map is ordered by unit name, which gives the sorted result.
    for (auto& [name, unit] : units) out.push_back(std::move(unit));
    return out;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ProgramRun run;
    if (argv.empty()) {
        run.error = "no program given";
        return run;
    }
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of the started program, apart from the copies made
    // below as its descriptors 1 and 2. The -1 start values tell the clean-up which ends were
    // opened.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        run.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0) ::close(fd);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is used as a path, with no search through PATH. posix_spawn returns its error
    // number, which is why `rc` and not errno is reported. Both write ends are closed afterwards,
    // or the reads below would never see the end of output.
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        run.error = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return run;
    }
    run.started = true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Both pipes are polled together: reading one to its end first could block for good if the
    // program filled the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    bool timedOut = false;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                (k == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(fds[k].fd);
                // poll ignores negative descriptors, so a finished pipe drops out while the other
                // is still read. The loop ends once both are -1.
                fds[k].fd = -1;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    if (timedOut) {
        ::kill(pid, SIGKILL);
        run.error = argv[0] + " did not end in time and was stopped";
    }
    int status = 0;
    // Collects the exit status so that no zombie remains, also after a kill. An interrupted wait
    // is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A run that timed out has `started` true, exitCode -1 and `error` set; callers test exitCode
    // as well as `started`.
    run.exitCode = (!timedOut && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return run;
}

const char* ServiceStateText(ServiceState state) {
    switch (state) {
        case ServiceState::Running: return "active";
        case ServiceState::Starting: return "activating";
        case ServiceState::Stopped: return "inactive";
        case ServiceState::Failed: return "failed";
        case ServiceState::NoSystemd: return "systemd is not running";
        case ServiceState::Unknown: break;
    }
    return "unknown";
}

ServiceControl::ServiceControl(fs::path systemctl) : systemctl_(std::move(systemctl)) {
    if (systemctl_.empty()) {
        std::error_code ec;
        systemctl_ = fs::exists("/usr/bin/systemctl", ec) ? "/usr/bin/systemctl" : "/bin/systemctl";
    }
}

namespace {

bool SaysNoSystemd(const std::string& text) {
    return text.find("not been booted with systemd") != std::string::npos ||
           text.find("Failed to connect to bus") != std::string::npos;
}

// Prefers the error output and falls back on standard output when that is blank. A program that
// did not start has neither, so its start error is returned alone.
std::string Describe(const ProgramRun& run) {
    if (!run.started) return run.error;
    std::string text = Trim(run.err);
    if (text.empty()) text = Trim(run.out);
    std::string out = "exit code " + std::to_string(run.exitCode);
    if (!run.error.empty()) out += ", " + run.error;
    if (!text.empty()) out += ": " + text;
    return out;
}

}  // namespace

ServiceState ServiceControl::QueryState(const std::string& unit, std::string* detail) const {
    // lastArguments_ is mutable, so even this const call changes the object. It is set before the
    // run, which leaves the command available for the log when the run fails.
    lastArguments_ = {systemctl_.string(), "show", "-p", "ActiveState", "--value", "--", unit};
    const ProgramRun run = RunProgram(lastArguments_, std::chrono::seconds(30));
    const std::string state = Trim(run.out);
    if (run.started && run.exitCode == 0 && !state.empty()) {
        // A reloading service is still serving, so it counts as running; one that is deactivating
        // counts as stopped. A word not listed here falls through to Unknown with `detail` filled
        // in.
        if (state == "active" || state == "reloading") return ServiceState::Running;
        if (state == "activating") return ServiceState::Starting;
        if (state == "inactive" || state == "deactivating") return ServiceState::Stopped;
        if (state == "failed") return ServiceState::Failed;
    }
    if (detail) *detail = Describe(run);
    if (SaysNoSystemd(run.err)) return ServiceState::NoSystemd;
    return ServiceState::Unknown;
}

bool ServiceControl::Start(const std::string& unit, std::string* detail) const {
    lastArguments_ = {systemctl_.string(), "--no-ask-password", "start", "--", unit};
    const ProgramRun run = RunProgram(lastArguments_);
    // Filled on success too, unlike in QueryState, which leaves `detail` alone when it recognises
    // the state.
    if (detail) *detail = Describe(run);
    return run.started && run.exitCode == 0;
}

bool ProbeTcpPort(const std::string& host, unsigned port, std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The port is checked first, so getaddrinfo has allocated nothing when an invalid one is
    // refused.
    if (port == 0 || port > 65535 ||
        ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool reached = false;
    // A host name can resolve to several addresses, IPv6 and IPv4 among them; they are tried in
    // order until one accepts.
    for (addrinfo* a = found; a != nullptr && !reached; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and the wait is limited by poll rather
        // than by the system's own connect timeout.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            reached = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(timeout.count())) == 1) {
                int error = 0;
                socklen_t len = sizeof error;
                // A refused connection also makes the socket ready, so being writable is no proof
                // of success; SO_ERROR holds the actual outcome.
                reached = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return reached;
}

}  // namespace platform
