/*
 * Flattens option files into one list of entries that keeps the order in which they were read.
 * ReadOptionFiles runs a single Reader over the files, and Reader::ReadFile walks each text line
 * by line, handing "!" lines to Directive and the key lines of wanted groups to Option. Directive
 * calls ReadFile again one level deeper, so an included file's options land exactly where the
 * include stands. FindOption depends on that order, since it searches from the back. Trouble with
 * a file or line is appended to the shared result and reading goes on.
 */
#include "platform/option_file.h"

#include <algorithm>
#include <system_error>

#include "platform/file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Files named by the caller have depth 0, so an include at depth 10 is still read and one at depth
// 11 is not.
constexpr int kMaxIncludeDepth = 10;

// Lines are split at "\n" alone, so counting "\r" as blank is what lets files with CRLF line ends
// read like the others.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The part of an option line before a "#" that stands outside quotes.
std::string_view WithoutEndComment(std::string_view line) {
    // The quote character now open, or 0 outside quotes. The other kind of quote inside it is
    // plain text, so the "'" in "it's" opens nothing.
    char quote = 0;
    bool escape = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if ((c == '\'' || c == '"') && !escape) {
            if (quote == 0) {
                quote = c;
            } else if (quote == c) {
                quote = 0;
            }
        }
        // For key = "x#y" # z the first "#" lies inside quotes and stays; the cut comes at the
        // second.
        if (quote == 0 && c == '#') return line.substr(0, i);
        // A backslash that is itself escaped escapes nothing, so in "a\\" the last quote still
        // closes the value. Outside quotes a backslash has no effect here.
        escape = quote != 0 && c == '\\' && !escape;
    }
    return line;
}

std::string Unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is copied as it is.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char c = value[++i];
            switch (c) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 's': out += ' '; break;
                case '"': out += '"'; break;
                case '\'': out += '\''; break;
                case '\\': out += '\\'; break;
                // An unknown escape keeps its backslash: C:\data stays whole, while C:\temp gets a
                // tab in place of "\t".
                default:
                    out += '\\';
                    out += c;
                    break;
            }
        } else {
            out += value[i];
        }
    }
    return out;
}

// Holds references to the groups and the result, so both must outlive it. The recursive ReadFile
// calls share stack_, the chain of files open at the moment.
class Reader {
  public:
    Reader(const std::vector<std::string>& groups, OptionFileRead& out) : groups_(groups), out_(out) {}

    // mustExist is false for the caller's own files, which may be absent without a note, and true
    // for includes.
    void ReadFile(const fs::path& path, int depth, bool mustExist) {
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            if (mustExist) out_.problems.push_back(path.string() + ": the included file does not exist");
            return;
        }
        if (depth > kMaxIncludeDepth) {
            out_.problems.push_back(path.string() + ": included more than ten files deep; passed over");
            return;
        }
        // The canonical form makes a file reached through a link or ".." compare equal to itself.
        // Only files still open are on the stack, so including one file twice in a row reads it
        // twice and is no cycle.
        const fs::path canonical = fs::weakly_canonical(path, ec);
        if (std::find(stack_.begin(), stack_.end(), canonical) != stack_.end()) {
            out_.problems.push_back(path.string() + ": includes itself; passed over");
            return;
        }
        std::string text;
        if (!fs::is_regular_file(path, ec) || !ReadWholeFile(path, text)) {
            out_.problems.push_back(path.string() + ": cannot be read");
            return;
        }
        out_.filesRead.push_back(path);
        // Pushed only after the last early return, so that each push is matched by the pop at the
        // end.
        stack_.push_back(canonical);
        // A group lasts to the end of its own file; an included file starts
        // with none, and the including file goes on in the group it was in.
        std::string group;
        // Separates "no header yet", which is reported, from "inside a group nobody asked for",
        // which is skipped silently.
        bool inGroup = false;
        bool keep = false;
        std::size_t start = 0;
        int lineNumber = 0;
        // When no "\n" is left, end becomes text.size(), which marks the last line. Blank and
        // comment lines are counted too, so the reported numbers match the file.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + start, end - start);
            start = end + 1;
            ++lineNumber;
            while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
            if (line.empty() || line.front() == '#' || line.front() == ';') {
                if (end == text.size()) break;
                continue;
            }
            // Tested before the group state, so a directive is followed even in an unwanted group
            // or ahead of the first header.
            if (line.front() == '!') {
                Directive(path, line.substr(1), depth);
            } else if (line.front() == '[') {
                const std::size_t close = line.find(']');
                // The group in force before the broken header stays in force.
                if (close == std::string_view::npos) {
                    out_.problems.push_back(path.string() + ":" + std::to_string(lineNumber) +
                                            ": group header without \"]\"; passed over");
                } else {
                    group = std::string(TrimBlanks(line.substr(1, close - 1)));
                    inGroup = true;
                    keep = Wanted(group);
                }
            } else if (!inGroup) {
                out_.problems.push_back(path.string() + ":" + std::to_string(lineNumber) +
                                        ": option before any group; passed over");
            } else if (keep) {
                Option(path, group, line);
            }
            if (end == text.size()) break;
        }
        stack_.pop_back();
    }

  private:
    bool Wanted(std::string_view group) const {
        // The server matches group names exactly, letter case included.
        for (const std::string& g : groups_)
            if (g == group) return true;
        return false;
    }

    void Directive(const fs::path& file, std::string_view rest, int depth) {
        // The blank after the word is required, which keeps "includedir /x" from matching
        // "include".
        auto startsWord = [&](std::string_view word) {
            return rest.size() > word.size() && rest.substr(0, word.size()) == word &&
                   IsBlank(rest[word.size()]);
        };
        if (startsWord("includedir")) {
            // Skips the ten characters of "includedir". A relative path is taken from the
            // process's current folder, not from the including file's.
            const fs::path folder(std::string(TrimBlanks(rest.substr(10))));
            std::vector<fs::path> names;
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec)) {
                if (entry.path().extension() == ".cnf") names.push_back(entry.path());
            }
            if (ec) {
                out_.problems.push_back(file.string() + ": cannot list " + folder.string());
                return;
            }
            // Directory listing has no defined order; without the sort, which file's option wins
            // could change from one run to the next.
            std::sort(names.begin(), names.end());
            for (const fs::path& name : names) ReadFile(name, depth + 1, true);
        } else if (startsWord("include")) {
            ReadFile(fs::path(std::string(TrimBlanks(rest.substr(7)))), depth + 1, true);
        }
    }

    // The end comment is cut first, then the line is split at the first "=", so a = b=c gives the
    // key "a" and the value "b=c".
    void Option(const fs::path& file, const std::string& group, std::string_view line) {
        line = WithoutEndComment(line);
        OptionEntry entry;
        entry.group = group;
        entry.file = file;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            entry.key = std::string(TrimBlanks(line));
        } else {
            entry.key = std::string(TrimBlanks(line.substr(0, eq)));
            std::string_view value = TrimBlanks(line.substr(eq + 1));
            // The size test keeps a value that is a single quote character from being taken as a
            // pair.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            // Unescaping comes after trimming and quote removal, so a blank made by "\s" survives
            // and a quote made by \" is not stripped.
            entry.value = Unescape(value);
            entry.hasValue = true;
        }
        if (entry.key.empty()) return;
        out_.options.push_back(std::move(entry));
    }

    const std::vector<std::string>& groups_;
    OptionFileRead& out_;
    std::vector<fs::path> stack_;
};

}  // namespace

OptionFileRead ReadOptionFiles(const std::vector<std::filesystem::path>& files,
                               const std::vector<std::string>& groups) {
    OptionFileRead out;
    Reader reader(groups, out);
    for (const auto& file : files) reader.ReadFile(file, 0, false);
    return out;
}

std::string NormalizeOptionName(std::string_view key) {
    std::string name;
    name.reserve(key.size());
    for (char c : key) name += c == '-' ? '_' : Lower(c);
    // Runs after the dashes are replaced, so one test covers both spellings: "Loose-InnoDB-X"
    // becomes "innodb_x".
    if (name.rfind("loose_", 0) == 0) name.erase(0, 6);
    return name;
}

// The pointer leads into read.options and is valid only while that list lives unchanged. Groups
// are not compared: the last match from any kept group wins.
const OptionEntry* FindOption(const OptionFileRead& read, std::string_view name) {
    const std::string wanted = NormalizeOptionName(name);
    for (auto it = read.options.rbegin(); it != read.options.rend(); ++it)
        if (NormalizeOptionName(it->key) == wanted) return &*it;
    return nullptr;
}

// Uses the key as written, not normalised. An empty value still prints its "=", as in "--key=".
std::string OptionArgument(const OptionEntry& entry) {
    return entry.hasValue ? "--" + entry.key + "=" + entry.value : "--" + entry.key;
}

}  // namespace platform
