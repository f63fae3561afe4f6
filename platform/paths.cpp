// Safe file names, folder containment and the per-user folders. See paths.h.
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/file.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Lower case only, to match what HexValue accepts.
constexpr char kHex[] = "0123456789abcdef";

// "@" is on the list because it starts an escape. A dot matters only in first place, which is
// enough to keep a name from becoming "." or "..".
bool NeedsEscape(unsigned char b, std::size_t index) {
    return b == '/' || b == '\\' || b == '@' || b < 0x20 || b == 0x7F || (index == 0 && b == '.');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is never written, so it is never read either
}

// Absolute, with existing symbolic links resolved and "." and ".." gone. Falls
// back to the lexical form when the file system cannot be asked.
fs::path Resolve(const fs::path& p) {
    // Making the path absolute first lets relative and absolute spellings of one place compare
    // equal.
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    if (ec) absolute = p;
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    if (ec) resolved = absolute.lexically_normal();
    return resolved;
}

// Drops the empty last part that a trailing "/" leaves, so "a/b/" and "a/b" give the same list.
std::vector<fs::path> Components(const fs::path& p) {
    std::vector<fs::path> parts;
    for (const fs::path& part : p) {
        if (part.empty() || part == ".") continue;
        parts.push_back(part);
    }
    return parts;
}

// 1: `path` strictly below `folder`; 0: the same folder; -1: elsewhere.
int Containment(const fs::path& resolvedPath, const fs::path& resolvedFolder) {
    const auto path = Components(resolvedPath);
    const auto folder = Components(resolvedFolder);
    if (folder.empty() || path.size() < folder.size()) return -1;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (path[i] != folder[i]) return -1;
    }
    return path.size() == folder.size() ? 0 : 1;
}

// HOME counts only when absolute; otherwise the user database is asked. An empty path means
// neither gave an absolute folder, and callers must test for it.
fs::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        // pw_dir points into the local buffer; the returned path takes its own copy.
        return found->pw_dir;
    }
    return {};
}

// The XDG rule: the variable when it holds an absolute path, else the home
// folder's default.
fs::path XdgFolder(const char* variable, const char* homeDefault) {
    // With XDG_CACHE_HOME=/c the work folder is /c/quandrel; with it unset and HOME=/home/u it is
    // /home/u/.cache/quandrel.
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return fs::path(value) / "quandrel";
    const fs::path home = HomeFolder();
    if (home.empty()) return {};
    return home / homeDefault / "quandrel";
}

}  // namespace

// Leading slashes are removed because joining an absolute path with "/" would discard the folder
// and yield the name alone.
fs::path JoinPath(const fs::path& folder, std::string_view name) {
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    return folder / fs::path(std::string(name));
}

// Escapes byte by byte as "@00" and two hex digits: "a/b" becomes "a@002fb" and ".." becomes
// "@002e.". The empty name becomes a bare "@", which cannot clash with a real "@", written
// "@0040".
std::string SafeName(std::string_view nameFromLog) {
    if (nameFromLog.empty()) return "@";
    std::string out;
    out.reserve(nameFromLog.size());
    for (std::size_t i = 0; i < nameFromLog.size(); ++i) {
        const auto b = static_cast<unsigned char>(nameFromLog[i]);
        if (NeedsEscape(b, i)) {
            out += "@00";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

// Accepts exactly what SafeName writes, so each name has one safe form and anything else gives
// nullopt.
std::optional<std::string> DecodeSafeName(std::string_view safeName) {
    if (safeName == "@") return std::string();
    if (safeName.empty()) return std::nullopt;
    std::string out;
    out.reserve(safeName.size());
    for (std::size_t i = 0; i < safeName.size();) {
        const auto b = static_cast<unsigned char>(safeName[i]);
        if (b != '@') {
            // A byte that SafeName would have escaped cannot stand here as it is.
            if (NeedsEscape(b, out.size())) return std::nullopt;
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // An escape takes five characters; a shorter rest is refused before its digits are read.
        if (safeName.size() - i < 5 || safeName[i + 1] != '0' || safeName[i + 2] != '0') {
            return std::nullopt;
        }
        const int high = HexValue(safeName[i + 3]);
        const int low = HexValue(safeName[i + 4]);
        if (high < 0 || low < 0) return std::nullopt;
        const auto decoded = static_cast<unsigned char>(high * 16 + low);
        // Refuses needless escapes such as "@0061" for "a". out.size() is the position in the
        // decoded name, so "@002e" is valid at the start but not in "a@002e".
        if (!NeedsEscape(decoded, out.size())) return std::nullopt;
        out += static_cast<char>(decoded);
        i += 5;
    }
    return out;
}

// The folder itself counts as inside. An empty path on either side gives false.
bool IsInsideFolder(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty()) return false;
    return Containment(Resolve(path), Resolve(folder)) >= 0;
}

fs::path WorkFolder() {
    return XdgFolder("XDG_CACHE_HOME", ".cache");
}

fs::path ConfigFolder() {
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

// folder stays empty unless the call succeeds, and error then holds the reason.
bool MakeAnalysisWorkFolder(fs::path& folder, std::string& error) {
    folder.clear();
    error.clear();
    const fs::path root = WorkFolder();
    if (root.empty()) {
        error = "Cannot create a work folder: no home folder is known";
        return false;
    }
    std::error_code ec;
    // The result is not tested, since a missing parent makes the mkdir below fail and report it.
    // The last level is made separately to give it mode 0700.
    fs::create_directories(root.parent_path(), ec);
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "Cannot create \"" + root.string() + "\": " + std::system_category().message(errno);
        return false;
    }
    std::string pattern = (root / "analysis-XXXXXX").string();
    // mkdtemp creates the folder and writes its unique name over the X's in pattern, which is why
    // pattern is returned as the folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "Cannot create a work folder in \"" + root.string() +
                "\": " + std::system_category().message(errno);
        return false;
    }
    folder = pattern;
    return true;
}

// Works only strictly below WorkFolder(), as that is set at the time of the call; changing
// XDG_CACHE_HOME or HOME in between makes it refuse older folders.
bool RemoveWorkFolder(const fs::path& folder, std::string& error) {
    error.clear();
    const fs::path root = WorkFolder();
    if (root.empty() || folder.empty()) {
        error = "Refusing to remove \"" + folder.string() + "\": not a work folder";
        return false;
    }
    // Resolve the parent but not the last component: a link named here is
    // removed as a link, not the folder it points to.
    std::error_code ec;
    fs::path lexical = fs::absolute(folder, ec).lexically_normal();
    if (ec) lexical = folder.lexically_normal();
    // A trailing "/" leaves no file name; dropping it makes "analysis-x/" name the same entry as
    // "analysis-x".
    if (!lexical.has_filename()) lexical = lexical.parent_path();
    const fs::path target = Resolve(lexical.parent_path()) / lexical.filename();
    // Only 1 will do: 0 would be the root holding all the work folders. A path like root/../x has
    // lost its ".." by now and gives -1.
    if (Containment(target, Resolve(root)) != 1) {
        error = "Refusing to remove \"" + folder.string() + "\": it is not inside \"" +
                root.string() + "\"";
        return false;
    }
    (void)RemoveTree(target, ec);
    if (ec) {
        error = "Cannot remove \"" + target.string() + "\": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace platform
