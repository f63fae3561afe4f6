#include "platform/xls.h"

#include <algorithm>
#include <array>

#include "platform/file.h"
#include "platform/text.h"

namespace platform {
namespace {

// --- BIFF8 records -------------------------------------------------------

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kCodePage = 0x0042, kWindow1 = 0x003D,
                        kFont = 0x0031, kXf = 0x00E0, kStyle = 0x0293, kBoundSheet = 0x0085,
                        kSst = 0x00FC, kContinue = 0x003C, kDimensions = 0x0200,
                        kWindow2 = 0x023E, kColInfo = 0x007D, kLabelSst = 0x00FD,
                        kExtSst = 0x00FF;
constexpr std::size_t kMaxRecordData = 8224;

// Cell formats: 15 style formats, then the plain cell format and the bold one.
constexpr std::uint16_t kPlainXf = 15;
constexpr std::uint16_t kBoldXf = 16;

void Put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Record(std::string& out, std::uint16_t type, const std::string& data) {
    Put16(out, type);
    Put16(out, static_cast<std::uint32_t>(data.size()));
    out += data;
}

std::string BofData(std::uint16_t kind) {
    std::string d;
    Put16(d, 0x0600);
    Put16(d, kind);
    Put16(d, 0x0DBB);
    Put16(d, 0x07CC);
    Put32(d, 0);
    Put32(d, 0x06);
    return d;
}

std::string FontData(bool bold) {
    std::string d;
    Put16(d, 200);  // 10 pt in twentieths of a point
    Put16(d, 0);
    Put16(d, 0x7FFF);  // the window text colour
    Put16(d, bold ? 700 : 400);
    Put16(d, 0);
    d.push_back(0);  // underline
    d.push_back(0);  // family
    d.push_back(0);  // character set
    d.push_back(0);
    const std::string name = "Arial";
    d.push_back(static_cast<char>(name.size()));
    d.push_back(0);  // 8-bit characters
    d += name;
    return d;
}

std::string XfData(std::uint16_t font, bool style) {
    std::string d;
    Put16(d, font);
    Put16(d, 0);                         // general number format
    Put16(d, style ? 0xFFF5 : 0x0001);   // style: locked, style, no parent; cell: locked, parent 0
    d.push_back(0x20);                   // bottom-aligned
    d.push_back(0);
    d.push_back(0);
    d.push_back(static_cast<char>(style ? 0x00 : 0xF8));
    Put32(d, 0);
    Put32(d, 0);
    Put16(d, 0x20C0);  // automatic pattern colours
    return d;
}

// The SST: strings of UTF-16 characters, spread over CONTINUE records when a
// record fills. A string's length and flags never split; its characters may,
// and the part in the next record starts with the flags byte again. Then the
// EXTSST, which tells readers where every `dsst`-th string starts.
void WriteSst(std::string& out, const std::vector<std::string>& strings) {
    const std::uint32_t count = static_cast<std::uint32_t>(strings.size());
    const std::uint32_t perBucket = std::max<std::uint32_t>(8, (count + 127) / 128);
    struct Start {
        std::size_t record, offset;
    };
    std::vector<Start> bucketStarts;
    std::vector<std::string> records(1);
    Put32(records[0], count);
    Put32(records[0], count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string& s = strings[i];
        if (records.back().size() + 3 + (s.empty() ? 0 : 2) > kMaxRecordData) records.emplace_back();
        if (i % perBucket == 0) bucketStarts.push_back({records.size() - 1, records.back().size()});
        Put16(records.back(), static_cast<std::uint32_t>(s.size() / 2));
        records.back().push_back(0x01);  // 16-bit characters
        std::size_t done = 0;
        while (done < s.size()) {
            std::size_t room = (kMaxRecordData - records.back().size()) & ~std::size_t(1);
            if (room == 0) {
                records.emplace_back();
                records.back().push_back(0x01);
                room = (kMaxRecordData - 1) & ~std::size_t(1);
            }
            const std::size_t take = std::min(room, s.size() - done);
            records.back().append(s, done, take);
            done += take;
        }
    }
    std::vector<std::size_t> recordAt;  // stream position of each record's header
    for (std::size_t r = 0; r < records.size(); ++r) {
        recordAt.push_back(out.size());
        Record(out, r == 0 ? kSst : kContinue, records[r]);
    }
    std::string ext;
    Put16(ext, perBucket);
    for (const Start& b : bucketStarts) {
        Put32(ext, static_cast<std::uint32_t>(recordAt[b.record] + 4 + b.offset));
        Put16(ext, static_cast<std::uint32_t>(4 + b.offset));
        Put16(ext, 0);
    }
    Record(out, kExtSst, ext);
}

// --- The compound file -----------------------------------------------------

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD,
                        kDifSect = 0xFFFFFFFC, kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kHeaderDifat = 109;
constexpr std::uint32_t kPerSector = kSector / 4;

std::string DirectoryEntry(const std::string& name, std::uint8_t type, std::uint32_t child,
                           std::uint32_t start, std::uint32_t size) {
    std::string e;
    const std::string utf16 = ToUtf16LE(name);
    e += utf16;
    e.resize(64, '\0');
    Put16(e, name.empty() ? 0 : static_cast<std::uint32_t>(utf16.size() + 2));
    e.push_back(static_cast<char>(type));
    e.push_back(static_cast<char>(type == 0 ? 0 : 1));  // black
    Put32(e, kNoStream);
    Put32(e, kNoStream);
    Put32(e, child);
    e.append(16, '\0');  // class id
    Put32(e, 0);         // state bits
    e.append(16, '\0');  // creation and modification times
    Put32(e, start);
    Put32(e, size);
    Put32(e, 0);
    return e;
}

// One stream named "Workbook" in a compound file of 512-byte sectors. A stream
// under the 4096-byte cut-off would belong in the mini stream; it is padded to
// 4096 bytes instead, which every reader accepts.
std::string CompoundFile(std::string stream) {
    if (stream.size() < 4096) stream.resize(4096, '\0');
    const std::uint32_t streamSize = static_cast<std::uint32_t>(stream.size());
    const std::uint32_t streamSectors = (streamSize + kSector - 1) / kSector;
    stream.resize(std::size_t(streamSectors) * kSector, '\0');

    // Sectors: the stream, one directory sector, the FAT, the DIFAT.
    std::uint32_t fat = 1, difat = 0;
    for (;;) {
        const std::uint32_t total = streamSectors + 1 + fat + difat;
        const std::uint32_t needFat = (total + kPerSector - 1) / kPerSector;
        const std::uint32_t needDifat =
            needFat > kHeaderDifat ? (needFat - kHeaderDifat + kPerSector - 2) / (kPerSector - 1) : 0;
        if (needFat == fat && needDifat == difat) break;
        fat = needFat;
        difat = needDifat;
    }
    const std::uint32_t dirSector = streamSectors;
    const std::uint32_t firstFat = dirSector + 1;
    const std::uint32_t firstDifat = firstFat + fat;

    std::vector<std::uint32_t> table(std::size_t(fat) * kPerSector, kFreeSect);
    for (std::uint32_t i = 0; i < streamSectors; ++i)
        table[i] = i + 1 < streamSectors ? i + 1 : kEndOfChain;
    table[dirSector] = kEndOfChain;
    for (std::uint32_t i = 0; i < fat; ++i) table[firstFat + i] = kFatSect;
    for (std::uint32_t i = 0; i < difat; ++i) table[firstDifat + i] = kDifSect;

    std::string out;
    out.reserve(kSector * (1 + streamSectors + 1 + fat + difat));
    out += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.append(16, '\0');
    Put16(out, 0x003E);
    Put16(out, 0x0003);
    Put16(out, 0xFFFE);
    Put16(out, 9);  // 512-byte sectors
    Put16(out, 6);  // 64-byte mini sectors
    out.append(6, '\0');
    Put32(out, 0);  // directory sectors (version 3: 0)
    Put32(out, fat);
    Put32(out, dirSector);
    Put32(out, 0);
    Put32(out, 4096);
    Put32(out, kEndOfChain);  // no mini FAT
    Put32(out, 0);
    Put32(out, difat > 0 ? firstDifat : kEndOfChain);
    Put32(out, difat);
    for (std::uint32_t i = 0; i < kHeaderDifat; ++i) Put32(out, i < fat ? firstFat + i : kFreeSect);

    out += stream;

    std::string dir;
    dir += DirectoryEntry("Root Entry", 5, 1, kEndOfChain, 0);
    dir += DirectoryEntry("Workbook", 2, kNoStream, 0, streamSize);
    dir += DirectoryEntry("", 0, kNoStream, 0, 0);
    dir += DirectoryEntry("", 0, kNoStream, 0, 0);
    out += dir;

    for (std::uint32_t v : table) Put32(out, v);

    std::uint32_t next = kHeaderDifat;
    for (std::uint32_t d = 0; d < difat; ++d) {
        for (std::uint32_t i = 0; i < kPerSector - 1; ++i, ++next)
            Put32(out, next < fat ? firstFat + next : kFreeSect);
        Put32(out, d + 1 < difat ? firstDifat + d + 1 : kEndOfChain);
    }
    return out;
}

}  // namespace

void XlsWorkbook::Reset() {
    cells_.clear();
    strings_.clear();
    widths_.clear();
    cut_ = 0;
    dropped_ = 0;
}

std::uint32_t XlsWorkbook::AddString(std::string_view text) {
    std::string utf16 = ToUtf16LE(text);
    if (utf16.size() > kMaxCellChars * 2) {
        std::size_t keep = kMaxCellChars * 2;
        // Never end on the first half of a surrogate pair.
        const auto high = static_cast<unsigned char>(utf16[keep - 1]);
        if (high >= 0xD8 && high <= 0xDB) keep -= 2;
        utf16.resize(keep);
        ++cut_;
    }
    strings_.push_back(std::move(utf16));
    return static_cast<std::uint32_t>(strings_.size() - 1);
}

void XlsWorkbook::SetHeaderCell(std::uint32_t row, std::uint32_t column, std::string_view text,
                                std::uint16_t width) {
    if (row >= kMaxRows || column >= kMaxColumns) {
        ++dropped_;
        return;
    }
    cells_.push_back({row, static_cast<std::uint16_t>(column), true, AddString(text)});
    widths_.emplace_back(static_cast<std::uint16_t>(column), width);
}

void XlsWorkbook::SetText(std::uint32_t row, std::uint32_t column, std::string_view text) {
    if (row >= kMaxRows || column >= kMaxColumns) {
        ++dropped_;
        return;
    }
    cells_.push_back({row, static_cast<std::uint16_t>(column), false, AddString(text)});
}

std::string XlsWorkbook::Build() const {
    std::string globals;
    Record(globals, kBof, BofData(0x0005));
    {
        std::string d;
        Put16(d, 1200);  // UTF-16
        Record(globals, kCodePage, d);
    }
    {
        std::string d;
        Put16(d, 0);
        Put16(d, 0);
        Put16(d, 0x4000);
        Put16(d, 0x2000);
        Put16(d, 0x0038);
        Put16(d, 0);
        Put16(d, 0);
        Put16(d, 1);
        Put16(d, 0x0258);
        Record(globals, kWindow1, d);
    }
    // Fonts 0 to 3 and 5: the font numbered 4 does not exist in this format.
    for (int i = 0; i < 4; ++i) Record(globals, kFont, FontData(false));
    Record(globals, kFont, FontData(true));
    for (int i = 0; i < 15; ++i) Record(globals, kXf, XfData(0, true));
    Record(globals, kXf, XfData(0, false));
    Record(globals, kXf, XfData(5, false));
    {
        std::string d;
        Put16(d, 0x8000);  // built-in style "Normal" on format 0
        d.push_back(0);
        d.push_back(static_cast<char>(0xFF));
        Record(globals, kStyle, d);
    }
    const std::size_t boundSheetAt = globals.size();
    {
        std::string d;
        Put32(d, 0);  // filled in below
        d.push_back(0);
        d.push_back(0);
        d.push_back(6);
        d.push_back(0);
        d += "Sheet1";
        Record(globals, kBoundSheet, d);
    }
    WriteSst(globals, strings_);
    Record(globals, kEof, {});

    const std::uint32_t sheetAt = static_cast<std::uint32_t>(globals.size());
    for (int i = 0; i < 4; ++i)
        globals[boundSheetAt + 4 + i] = static_cast<char>((sheetAt >> (8 * i)) & 0xFF);

    std::string sheet;
    Record(sheet, kBof, BofData(0x0010));
    {
        std::uint32_t lastRow = 0, lastColumn = 0;
        for (const Cell& c : cells_) {
            lastRow = std::max(lastRow, c.row + 1);
            lastColumn = std::max<std::uint32_t>(lastColumn, c.column + 1u);
        }
        std::string d;
        Put32(d, 0);
        Put32(d, lastRow);
        Put16(d, 0);
        Put16(d, lastColumn);
        Put16(d, 0);
        Record(sheet, kDimensions, d);
    }
    {
        std::string d;
        Put16(d, 0x06B6);
        Put16(d, 0);
        Put16(d, 0);
        Put16(d, 0x40);
        Put16(d, 0);
        Put16(d, 0);
        Put16(d, 0);
        Put32(d, 0);
        Record(sheet, kWindow2, d);
    }
    std::vector<std::pair<std::uint16_t, std::uint16_t>> widths = widths_;
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 widths.end());
    for (const auto& [column, width] : widths) {
        std::string d;
        Put16(d, column);
        Put16(d, column);
        Put16(d, width);
        Put16(d, kPlainXf);
        Put16(d, 0);
        Put16(d, 0);
        Record(sheet, kColInfo, d);
    }
    for (const Cell& c : cells_) {
        std::string d;
        Put16(d, c.row);
        Put16(d, c.column);
        Put16(d, c.bold ? kBoldXf : kPlainXf);
        Put32(d, c.sst);
        Record(sheet, kLabelSst, d);
    }
    Record(sheet, kEof, {});
    return CompoundFile(globals + sheet);
}

bool XlsWorkbook::Save(const std::filesystem::path& path, std::string& error) const {
    const std::string bytes = Build();
    WriteFile file;
    if (!file.Open(path, WriteFile::Mode::Truncate) || !file.Write(bytes) || !file.Flush() ||
        !file.Close()) {
        error = file.LastError();
        if (error.empty()) error = "the file could not be written";
        return false;
    }
    return true;
}

}  // namespace platform
