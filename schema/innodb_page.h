// One 16 KiB page of an InnoDB tablespace file (ibdata1, mysql.ibd), read
// whole into a buffer so that every field read is bounded by the page:
// numbers are big-endian, and a field that would reach past the page reads as
// zeros (texts stop at the page's end).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/file.h"

struct InnoDbPage {
    static constexpr std::uint32_t kSize = 16384;
    std::array<std::uint8_t, kSize> b{};

    std::uint8_t U8(std::int64_t at) const {
        return at >= 0 && at < static_cast<std::int64_t>(kSize) ? b[static_cast<std::size_t>(at)]
                                                                : 0;
    }
    std::uint16_t BE16(std::int64_t at) const {
        return static_cast<std::uint16_t>((U8(at) << 8) | U8(at + 1));
    }
    std::uint32_t BE32(std::int64_t at) const {
        return (static_cast<std::uint32_t>(BE16(at)) << 16) | BE16(at + 2);
    }
    std::uint64_t BE64(std::int64_t at) const {
        return (static_cast<std::uint64_t>(BE32(at)) << 32) | BE32(at + 4);
    }
    // `n` bytes from `at`, kept as read, cut at the page's end.
    std::string Bytes(std::int64_t at, std::int64_t n) const {
        std::string out;
        for (std::int64_t i = 0; i < n && at + i < static_cast<std::int64_t>(kSize); ++i) {
            if (at + i >= 0) out += static_cast<char>(b[static_cast<std::size_t>(at + i)]);
        }
        return out;
    }
    // The same bytes up to the first zero byte.
    std::string Text(std::int64_t at, std::int64_t n) const {
        std::string out = Bytes(at, n);
        const std::size_t zero = out.find('\0');
        if (zero != std::string::npos) out.resize(zero);
        return out;
    }
};

// Reads page `number` of `file` whole; false when the file does not hold all
// of it.
inline bool ReadInnoDbPage(platform::ReadOnlyFile& file, std::uint64_t number, InnoDbPage& page) {
    page.b.fill(0);
    if (number >= (std::uint64_t{1} << 40)) return false;
    const std::uint64_t at = number * InnoDbPage::kSize;
    if (at + InnoDbPage::kSize > file.Length()) return false;
    file.Seek(at);
    return file.Read(page.b) == InnoDbPage::kSize;
}
