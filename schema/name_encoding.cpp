/*
 * Converts names between UTF-8 and the server's file-name form, and finds the file or folder a
 * name stands for. The lookups build on each other: FindTableFolderEntry tries the name as given
 * and then its encoded form, both through FindFolderEntry, which refuses anything but a plain path
 * component before it joins a path. Decoding can yield characters such as "/", so a decoded name
 * has to pass that same check before it becomes part of a path. The functions share no state.
 */
#include "schema/name_encoding.h"

#include <cstdint>
#include <system_error>

#include "platform/text.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// There is no four-byte branch: the caller passes code points up to U+FFFF that are not
// surrogates. U+00E9 takes the middle branch and gives the bytes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Explicit ranges make the answer independent of the C locale, which isalnum would follow.
bool IsSafeAscii(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when
// the bytes there are not one.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, std::uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // The length comes from the lead byte alone, so it is checked against the end before the loop
    // below reads text[i + k]. On a return of 0, cp may already have been written and means
    // nothing.
    if (i + n > text.size()) return 0;
    if (!platform::IsValidUtf8(text.substr(i, n))) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    return n;
}

}  // namespace

std::string DecodeTableFileName(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Five bytes must remain, the "@" and four digits, so that stored[i + 4] is in range.
        if (stored[i] == '@' && stored.size() - i >= 5) {
            std::uint32_t cp = 0;
            bool hex = true;
            for (std::size_t k = 1; k <= 4; ++k) {
                const int v = HexValue(stored[i + k]);
                if (v < 0) {
                    hex = false;
                    break;
                }
                cp = (cp << 4) | static_cast<std::uint32_t>(v);
            }
            // "@0000" would put a zero byte into the name, and a surrogate has no valid UTF-8
            // form, so both stay as plain text.
            if (hex && cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                AppendUtf8(out, cp);
                // The loop's own step adds the fifth. In "my@0020table" the "@" is at 2, i becomes
                // 6, and the scan goes on with the "t" at 7.
                i += 4;
                continue;
            }
        }
        out += stored[i];
    }
    return out;
}

std::string EncodeTableFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (IsSafeAscii(b)) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t n = Utf8SequenceAt(name, i, cp);
        // Four digits cannot hold a code point above U+FFFF. Such a character is written byte by
        // byte, like invalid UTF-8, and DecodeTableFileName does not turn that back into the same
        // character.
        if (n != 0 && cp <= 0xFFFF) {
            out += platform::Format("@%04x", static_cast<unsigned>(cp));
            i += n;
        } else {
            out += platform::Format("@%04x", static_cast<unsigned>(b));
            ++i;
        }
    }
    return out;
}

bool IsPlainPathComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20; the cast
        // lets UTF-8 names through.
        const auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

std::optional<std::filesystem::path> FindFolderEntry(const std::filesystem::path& folder,
                                                     std::string_view name, bool wantFolder,
                                                     bool caseBlind) {
    // No folder (no data folder chosen) is no place to look: a relative path
    // would find the names in whatever folder the program runs in.
    if (folder.empty() || !IsPlainPathComponent(name)) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path exact = folder / std::filesystem::path(std::string(name));
    const auto kindOk = [&](const std::filesystem::path& p) {
        std::error_code e;
        return wantFolder ? std::filesystem::is_directory(p, e)
                          : std::filesystem::is_regular_file(p, e);
    };
    if (kindOk(exact)) return exact;
    if (!caseBlind) return std::nullopt;
    // An exact name has been tried by now, so it wins over one that differs in case. The order of
    // a directory listing is unspecified: if two entries match without regard to case, either may
    // be returned.
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string entry = it->path().filename().string();
        if (platform::CompareNoCase(entry, name) == 0 && kindOk(it->path())) return it->path();
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> FindTableFolderEntry(const std::filesystem::path& folder,
                                                          std::string_view name, bool wantFolder,
                                                          bool caseBlind) {
    if (auto found = FindFolderEntry(folder, name, wantFolder, caseBlind)) return found;
    const std::string encoded = EncodeTableFileName(name);
    // A name refused above for holding "/" gets another chance here, since "a/b" becomes
    // "a@002fb". When encoding changes nothing, a second lookup would repeat the first and is
    // skipped.
    if (encoded != name) return FindFolderEntry(folder, encoded, wantFolder, caseBlind);
    return std::nullopt;
}
