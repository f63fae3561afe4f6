// Registry-style settings over two INI files. See settings.h for the layout.
#include "platform/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

struct Section {
    std::string key;  // normalised key path
    std::vector<std::pair<std::string, std::string>> values;
};
using Ini = std::vector<Section>;

// Guards the pinned paths and each load-change-write of a file within this process. A static
// inside a function is built on first use, so settings can be used while other static objects are
// being set up. The mutex is not recursive: a method holding it must not call another public
// method that takes it.
std::mutex& Lock() {
    static std::mutex mutex;
    return mutex;
}
// An empty path means nothing is pinned. Access it with Lock() held.
fs::path& PinnedMachinePath() {
    static fs::path path;
    return path;
}
fs::path& PinnedUserPath() {
    static fs::path path;
    return path;
}

// A variable set to an empty text counts as not set.
fs::path EnvPath(const char* variable) {
    const char* value = std::getenv(variable);
    return (value != nullptr && value[0] != '\0') ? fs::path(value) : fs::path();
}

fs::path DefaultMachinePath() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    // Relative to the program, not the working folder: for /opt/q/bin/app the file is sought below
    // /opt/q/share. lexically_normal removes the ".." without touching the disk.
    return (exe.parent_path() / ".." / "share" / "quandrel" / "machine.ini").lexically_normal();
}

// A pinned path comes first, then the environment variable, then the default. It reads the pinned
// paths, so Lock() must be held. An empty result means no file is known: Load then gives no
// sections and Modify refuses to write.
fs::path HivePath(Hive hive) {
    if (hive == Hive::LocalMachine) {
        if (!PinnedMachinePath().empty()) return PinnedMachinePath();
        if (fs::path env = EnvPath("QUANDREL_MACHINE_INI"); !env.empty()) return env;
        return DefaultMachinePath();
    }
    if (!PinnedUserPath().empty()) return PinnedUserPath();
    if (fs::path env = EnvPath("QUANDREL_USER_INI"); !env.empty()) return env;
    const fs::path config = ConfigFolder();
    return config.empty() ? fs::path() : config / "profile.ini";
}

// "\A\\B\" and "a\b" name the same key; empty components carry no meaning.
std::string NormaliseKey(std::string_view keyPath) {
    std::string key;
    for (const std::string& part : Split(keyPath, '\\')) {
        if (part.empty()) continue;
        if (!key.empty()) key += '\\';
        key += part;
    }
    return key;
}

// Keys and value names are compared without regard to case, so "Port" and "port" are one value.
bool SameName(std::string_view a, std::string_view b) {
    return CompareNoCase(a, b) == 0;
}

// ---- escaping --------------------------------------------------------------

enum class Field { SectionName, ValueName, Value };

// Encodes what Parse would otherwise misread. "%" is encoded so that a literal "%41" does not come
// back as "A", line breaks because they end an entry, and a blank at either end because Parse
// trims: " a b" becomes "%20a b". UTF-8 bytes are kept.
std::string Escape(std::string_view text, Field field) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the "< 0x20" test and
        // index kHex wrongly.
        const auto b = static_cast<unsigned char>(text[i]);
        const bool atEnd = i == 0 || i + 1 == text.size();
        bool escape = b == '%' || b < 0x20 || b == 0x7F || (atEnd && b == ' ');
        if (field == Field::ValueName) {
            // Parse splits at the first "=" and judges a line by its first character, so a value
            // name must not show these. A value stands after the "=", where they do no harm.
            escape = escape || b == '=' || (i == 0 && (b == '[' || b == ';' || b == '#'));
        }
        if (escape) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits is an ordinary character, so hand-made
// files with "100%" in them read as written.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && text.size() - i >= 3) {
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                // The decoded character is not looked at again: "%2541" gives "%41", not "A".
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// ---- the INI text ----------------------------------------------------------

Section* FindSection(Ini& ini, std::string_view key) {
    // `key` must already be normalised. The pointer returned refers into the vector and is invalid
    // once a section is added.
    for (Section& s : ini) {
        if (SameName(s.key, key)) return &s;
    }
    return nullptr;
}

const Section* FindSection(const Ini& ini, std::string_view key) {
    // The cast only shares the loop above; nothing is changed, and the result is const again.
    return FindSection(const_cast<Ini&>(ini), key);
}

// Replaces the value in place, keeping its position and the first spelling of its name.
void SetValue(Section& section, std::string_view name, std::string_view value) {
    for (auto& [n, v] : section.values) {
        if (SameName(n, name)) {
            v = std::string(value);
            return;
        }
    }
    section.values.emplace_back(std::string(name), std::string(value));
}

Ini Parse(std::string_view text) {
    Ini ini;
    Section* current = nullptr;  // values before the first section belong to no key
    for (const std::string& rawLine : Split(text, '\n')) {
        const std::string line = Trim(rawLine, " \t\r");
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            const std::string key =
                NormaliseKey(Unescape(std::string_view(line).substr(1, line.size() - 2)));
            // A section that appears twice is merged into the first, and for a repeated value name
            // the later line wins.
            current = FindSection(ini, key);
            if (current == nullptr) {
                ini.push_back(Section{key, {}});
                current = &ini.back();
            }
            continue;
        }
        const std::ptrdiff_t equals = Find(line, '=');
        if (equals < 0 || current == nullptr) continue;
        // Trimmed before decoding, so blanks written as "%20" survive while those around the "="
        // are dropped.
        SetValue(*current, Unescape(Trim(Left(line, equals), " \t")),
                 Unescape(Trim(Mid(line, equals + 1), " \t")));
    }
    return ini;
}

// Writes what Parse reads back. A section without values still gets its header, so a key remains
// after its last value is deleted. Comment lines are not held in Ini and so are not written.
std::string Serialise(const Ini& ini) {
    std::string out;
    for (const Section& section : ini) {
        if (!out.empty()) out += '\n';
        out += '[' + Escape(section.key, Field::SectionName) + "]\n";
        for (const auto& [name, value] : section.values) {
            out += Escape(name, Field::ValueName) + '=' + Escape(value, Field::Value) + '\n';
        }
    }
    return out;
}

// The hive's contents; a file that is missing or cannot be read gives none.
Ini Load(Hive hive) {
    const fs::path path = HivePath(hive);
    std::string text;
    if (path.empty() || !ReadWholeFile(path, text)) return {};
    return Parse(text);
}

// Writes `text` to a temporary file beside `path`, then renames it over `path`.
bool ReplaceFile(const fs::path& path, std::string_view text, std::string& error) {
    std::error_code ec;
    // The error code is not examined here: if the folder could not be made, creating the temporary
    // file fails and reports the reason.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // Placed in the same folder because rename replaces a file in one step only within a file
    // system; readers see the old or the new contents, not a part. mkostemp overwrites the X
    // characters in `temp` with the real name.
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot write \"" + path.string() + "\": " + std::system_category().message(errno);
        return false;
    }
    std::size_t done = 0;
    int err = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked for, so the loop continues from `done`.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that a crash cannot leave the new name pointing at data that
    // was not yet stored. `err` keeps the first failure, and any failure stops the rename.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        error = "Cannot write \"" + path.string() + "\": " + std::system_category().message(err);
        return false;
    }
    return true;
}

// Loads the hive's file, lets `change` edit it and writes it back. `change` returns false when
// there is nothing to write, which counts as success. The caller must hold Lock() throughout, or
// two threads could each write back a copy lacking the other's change.
template <typename Change>
bool Modify(Hive hive, Change change, std::string* error) {
    std::string message;
    const fs::path path = HivePath(hive);
    bool ok = false;
    if (hive == Hive::LocalMachine) {
        message = "The installed settings are read-only";
    } else if (path.empty()) {
        message = "Cannot write the settings: no configuration folder is known";
    } else {
        Ini ini;
        std::string text;
        std::error_code ec;
        if (ReadWholeFile(path, text)) {
            // When the file does not exist, `ini` stays empty and the first write creates it.
            ini = Parse(text);
        } else if (fs::exists(path, ec) || ec) {
            // Rewriting a profile we could not read would lose what it holds.
            message = "Cannot read \"" + path.string() + "\"";
            if (error) *error = message;
            return false;
        }
        if (!change(ini)) return true;  // nothing to change
        ok = ReplaceFile(path, Serialise(ini), message);
    }
    if (!ok && error) *error = message;
    return ok;
}

}  // namespace

void Settings::SetMachineIniPath(const fs::path& path) {
    // Passing an empty path removes the pin and brings back the environment variable and default.
    std::lock_guard guard(Lock());
    PinnedMachinePath() = path;
}

void Settings::SetUserIniPath(const fs::path& path) {
    std::lock_guard guard(Lock());
    PinnedUserPath() = path;
}

fs::path Settings::MachineIniPath() {
    std::lock_guard guard(Lock());
    return HivePath(Hive::LocalMachine);
}

fs::path Settings::UserIniPath() {
    std::lock_guard guard(Lock());
    return HivePath(Hive::CurrentUser);
}

std::string Settings::ReadString(Hive hive, std::string_view keyPath, std::string_view valueName,
                                 std::string_view fallback) {
    std::lock_guard guard(Lock());
    // The file is read again for every call, so a change made from outside is seen by the next
    // read.
    const Ini ini = Load(hive);
    if (const Section* section = FindSection(ini, NormaliseKey(keyPath))) {
        for (const auto& [name, value] : section->values) {
            if (SameName(name, valueName)) return value;
        }
    }
    return std::string(fallback);
}

int Settings::ReadInt(Hive hive, std::string_view keyPath, std::string_view valueName,
                      int fallback) {
    // No lock is taken here because ReadString takes it; locking twice in one thread would hang.
    const std::string text = Trim(ReadString(hive, keyPath, valueName), " \t");
    std::size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // Catches an empty text and a sign alone: for "-" both `digits` and the size are 1.
    if (digits == text.size()) return fallback;
    for (std::size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return fallback;
    }
    const std::int64_t value = ParseInt64(text);
    // Out of range gives the fallback rather than a cut-off number: "3000000000" fits 64 bits but
    // not a 32-bit int.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return static_cast<int>(value);
}

bool Settings::KeyExists(Hive hive, std::string_view keyPath) {
    std::lock_guard guard(Lock());
    const std::string key = NormaliseKey(keyPath);
    for (const Section& section : Load(hive)) {
        if (SameName(section.key, key)) return true;
        // A key also exists when just a deeper one is stored: "a\b" exists if "a\b\c" does, but
        // not because of "a\bc", since a "\" must follow the prefix. The empty key exists once the
        // hive has any section.
        if (key.empty() || (section.key.size() > key.size() && section.key[key.size()] == '\\' &&
                            SameName(std::string_view(section.key).substr(0, key.size()), key))) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> Settings::EnumerateSubKeys(Hive hive, std::string_view keyPath) {
    std::lock_guard guard(Lock());
    const std::string key = NormaliseKey(keyPath);
    std::vector<std::string> children;
    for (const Section& section : Load(hive)) {
        std::string_view rest = section.key;
        if (!key.empty()) {
            // Needs at least one character after the separator, so the key itself is not its own
            // child. The length test also protects the index that follows.
            if (rest.size() <= key.size() + 1 || rest[key.size()] != '\\' ||
                !SameName(rest.substr(0, key.size()), key)) {
                continue;
            }
            rest.remove_prefix(key.size() + 1);
        }
        // Only the next component is taken: for key "a", the sections "a\b\c", "a\B" and "a\d"
        // give "b" and "d". The first spelling met is kept.
        const std::string child(rest.substr(0, rest.find('\\')));
        const bool known = std::any_of(children.begin(), children.end(),
                                       [&](const std::string& c) { return SameName(c, child); });
        if (!known) children.push_back(child);
    }
    std::sort(children.begin(), children.end(),
              [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    return children;
}

bool Settings::WriteString(Hive hive, std::string_view keyPath, std::string_view valueName,
                           std::string_view value, std::string* error) {
    std::lock_guard guard(Lock());
    const std::string key = NormaliseKey(keyPath);
    return Modify(
        hive,
        [&](Ini& ini) {
            Section* section = FindSection(ini, key);
            if (section == nullptr) {
                ini.push_back(Section{key, {}});
                // Taken after push_back, which may have moved the sections.
                section = &ini.back();
            }
            SetValue(*section, valueName, value);
            return true;
        },
        error);
}

bool Settings::WriteInt(Hive hive, std::string_view keyPath, std::string_view valueName, int value,
                        std::string* error) {
    // Takes no lock of its own, since WriteString does.
    return WriteString(hive, keyPath, valueName, Format("%d", value), error);
}

bool Settings::DeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName,
                           std::string* error) {
    std::lock_guard guard(Lock());
    const std::string key = NormaliseKey(keyPath);
    return Modify(
        hive,
        [&](Ini& ini) {
            Section* section = FindSection(ini, key);
            // Deleting something that is not there returns false to Modify, so the file is left
            // untouched and the caller still gets true.
            if (section == nullptr) return false;
            auto& values = section->values;
            const auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) {
                return SameName(v.first, valueName);
            });
            if (it == values.end()) return false;
            values.erase(it);
            return true;
        },
        error);
}

}  // namespace platform
