/*
 * Joins prefix, number and source into one name and, when it is too long, replaces the end of the
 * source with a hash of the whole source; nothing is kept between calls, so equal arguments give
 * equal names.
 */
#include "server/recovered_names.h"

#include <cstdint>
#include <cstdio>

namespace {

// Characters of UTF-8 text: bytes that do not continue a sequence.
std::size_t Characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::uint32_t NameHash(const std::string& text) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

std::string RecoveredDatabaseName(const std::string& prefix, int number, const std::string& source,
                                  bool& shortened) {
    const std::string start = number > 0 ? prefix + std::to_string(number) + "_" : prefix;
    std::string name = start + source;
    if (Characters(name) <= kDatabaseNameChars) return name;
    // Only ever set to true here, so the caller must start it at false.
    shortened = true;
    char mark[16];
    std::snprintf(mark, sizeof mark, "~%08x", static_cast<unsigned>(NameHash(source)));
    // Nine is the length of the mark. "Redo_recovered_" has 15 characters and leaves 40 for the
    // source; a start longer than 55 would wrap this unsigned value.
    const std::size_t room = kDatabaseNameChars - Characters(start) - 9;
    // The first `room` characters of the source.
    std::size_t bytes = 0, characters = 0;
    while (bytes < source.size()) {
        std::size_t next = bytes + 1;
        while (next < source.size() && (static_cast<unsigned char>(source[next]) & 0xC0) == 0x80)
            ++next;
        if (characters + 1 > room) break;
        ++characters;
        bytes = next;
    }
    return start + source.substr(0, bytes) + mark;
}
