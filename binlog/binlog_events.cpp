/*
 * Turns the bytes of binary-log events into structs: the common header, the format description,
 * query events, table maps and the head of a rows event. The format description has to be decoded
 * first, because the other decoders take post-header lengths from it. Input goes through
 * bounds-checked ByteReader calls, and a failure comes back as a BinlogStatus naming the event
 * type and its offset; the output may then be partly filled, except for the format description and
 * the copying query decoder, which write theirs on success. A table map supplies the column
 * layouts, while a rows event's head supplies the table id, the column bitmaps and a reader placed
 * at the first row. CRC-32 is computed by table or by carry-less multiplication, with equal
 * results.
 */
#include "binlog/binlog_events.h"

#include <array>
#include <cstdio>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/text.h"

namespace {

constexpr std::size_t kServerVersionLength = 50;
// binlog version (2) + server version (50) + creation time (4) + header length (1)
constexpr std::size_t kFormatDescriptionFixed = 2 + kServerVersionLength + 4 + 1;
// The checksum algorithm byte and the checksum that close a 5.6+ description.
constexpr std::size_t kChecksumTrailer = 1 + 4;

// The position in the array is the event's type byte, so QUERY must stay at 2 and
// FORMAT_DESCRIPTION at 15. A name inserted in the middle would rename all types after it; new
// ones go at the end.
const char* const kMysqlNames[] = {
    "UNKNOWN",
    "START_V3",
    "QUERY",
    "STOP",
    "ROTATE",
    "INTVAR",
    "LOAD",
    "SLAVE",
    "CREATE_FILE",
    "APPEND_BLOCK",
    "EXEC_LOAD",
    "DELETE_FILE",
    "NEW_LOAD",
    "RAND",
    "USER_VAR",
    "FORMAT_DESCRIPTION",
    "XID",
    "BEGIN_LOAD_QUERY",
    "EXECUTE_LOAD_QUERY",
    "TABLE_MAP",
    "PRE_GA_WRITE_ROWS",
    "PRE_GA_UPDATE_ROWS",
    "PRE_GA_DELETE_ROWS",
    "WRITE_ROWS_V1",
    "UPDATE_ROWS_V1",
    "DELETE_ROWS_V1",
    "INCIDENT",
    "HEARTBEAT",
    "IGNORABLE",
    "ROWS_QUERY",
    "WRITE_ROWS_V2",
    "UPDATE_ROWS_V2",
    "DELETE_ROWS_V2",
    "GTID",
    "ANONYMOUS_GTID",
    "PREVIOUS_GTIDS",
    "TRANSACTION_CONTEXT",
    "VIEW_CHANGE",
    "XA_PREPARE",
    "PARTIAL_UPDATE_ROWS",
    "TRANSACTION_PAYLOAD",
    "HEARTBEAT_V2",
    "GTID_TAGGED",
};
// Also the upper bound in IsKnownEventType, so a name added to the array makes its type a known
// one.
constexpr std::size_t kMysqlNameCount = sizeof(kMysqlNames) / sizeof(kMysqlNames[0]);

// Indexed by type minus kMariaFirst: the 12 names cover types 160 to 171.
const char* const kMariaNames[] = {
    "MARIA_ANNOTATE_ROWS",
    "MARIA_BINLOG_CHECKPOINT",
    "MARIA_GTID",
    "MARIA_GTID_LIST",
    "MARIA_START_ENCRYPTION",
    "MARIA_QUERY_COMPRESSED",
    "MARIA_WRITE_ROWS_COMPRESSED_V1",
    "MARIA_UPDATE_ROWS_COMPRESSED_V1",
    "MARIA_DELETE_ROWS_COMPRESSED_V1",
    "MARIA_WRITE_ROWS_COMPRESSED",
    "MARIA_UPDATE_ROWS_COMPRESSED",
    "MARIA_DELETE_ROWS_COMPRESSED",
};
constexpr std::uint8_t kMariaFirst = 160;
constexpr std::size_t kMariaNameCount = sizeof(kMariaNames) / sizeof(kMariaNames[0]);

// Eight tables, so that the checksum of a long event is taken eight bytes at a
// time ("slicing by 8").
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// t[0][b] is the checksum step for one byte b, made bit by bit with the reflected CRC-32
// polynomial. t[k][b] is the effect of the same byte when k zero bytes follow it, which lets
// Crc32Tables combine eight bytes with eight lookups.
CrcTables MakeCrcTables() {
    CrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // Needs the whole of t[0], as each further table pushes one more zero byte through it; the two
    // loops cannot be merged.
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

// The leading "a.b.c" of a version text; missing parts stay 0.
void ParseVersion(const std::string& text, int& major, int& minor, int& patch) {
    // "5.7.30-log" gives 5, 7, 30 and "10.4-x" gives 10, 4, 0. A text that does not start with a
    // digit gives 0, 0, 0, which VersionAtLeast ranks below the versions asked for here.
    int parts[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int p = 0; p < 3; ++p) {
        int value = 0;
        bool digits = false;
        // The bound on value stops after at most six digits, so a damaged text with a long run of
        // digits cannot overflow the int.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000) {
            value = value * 10 + (text[i] - '0');
            ++i;
            digits = true;
        }
        if (!digits) break;
        parts[p] = value;
        if (i >= text.size() || text[i] != '.') break;
        ++i;
    }
    major = parts[0];
    minor = parts[1];
    patch = parts[2];
}

// The first part that differs decides: 10.0.0 is at least 5.6.1 whatever its minor number, while
// 5.6.0 is not.
bool VersionAtLeast(const FormatDescription& f, int a, int b, int c) {
    if (f.versionMajor != a) return f.versionMajor > a;
    if (f.versionMinor != b) return f.versionMinor > b;
    return f.versionPatch >= c;
}

// ReadOptionalMetadata gives one signedness bit to each column of these types. Adding or removing
// a type here shifts the bits of the numeric columns behind it.
bool IsNumericType(std::uint8_t type) {
    switch (type) {
        case kTypeTiny:
        case kTypeShort:
        case kTypeInt24:
        case kTypeLong:
        case kTypeLongLong:
        case kTypeFloat:
        case kTypeDouble:
        case kTypeNewDecimal:
        case kTypeDecimal:
            return true;
        default:
            return false;
    }
}

// ENUM and SET columns can arrive as kTypeString too, and realType tells them from CHAR. It is
// filled in by ReadColumnMetadata, which must therefore have run before this is asked.
bool IsCharacterColumn(const ColumnLayout& c) {
    switch (c.type) {
        case kTypeVarchar:
        case kTypeVarString:
        case kTypeBlob:
        case kTypeTinyBlob:
        case kTypeMediumBlob:
        case kTypeLongBlob:
            return true;
        case kTypeString:
            return c.realType == kTypeString;
        default:
            return false;
    }
}

// Reads the per-column metadata block of a table map.
bool ReadColumnMetadata(ByteReader& meta, ColumnLayout& c) {
    // The metadata block has no separators: the type alone says whether a column takes zero, one
    // or two bytes. A wrong width here would make all later columns read their neighbours' bytes.
    std::uint64_t v = 0;
    std::uint8_t a = 0, b = 0;
    c.realType = c.type;
    switch (c.type) {
        case kTypeFloat:
        case kTypeDouble:
        case kTypeBlob:
        case kTypeTinyBlob:
        case kTypeMediumBlob:
        case kTypeLongBlob:
        case kTypeGeometry:
        case kTypeJson:
        case kTypeTime2:
        case kTypeDateTime2:
        case kTypeTimestamp2:
            if (!meta.ReadU8(a)) return false;
            c.meta = a;
            return true;
        case kTypeVarchar:
        case kTypeVarString:
            if (!meta.ReadLE(2, v)) return false;
            c.meta = static_cast<std::uint16_t>(v);
            return true;
        case kTypeBit:
            // bits beyond whole bytes, then whole bytes
            if (!meta.ReadU8(a) || !meta.ReadU8(b)) return false;
            // BIT(10) is stored as 2 spare bits and 1 whole byte, so meta becomes 2 | 1 << 8 =
            // 0x0102.
            c.meta = static_cast<std::uint16_t>(a | (b << 8));
            return true;
        case kTypeNewDecimal:
        case kTypeString:
        case kTypeEnum:
        case kTypeSet:
            // precision then scale; or real type then length
            if (!meta.ReadU8(a) || !meta.ReadU8(b)) return false;
            // The first byte goes into the high half, unlike the little-endian VARCHAR length
            // above: DECIMAL(12,2) gives 0x0C02.
            c.meta = static_cast<std::uint16_t>((a << 8) | b);
            if (c.type == kTypeString) {
                // A CHAR longer than 255 keeps the high bits of its length in the
                // type byte, with the bits 0x30 inverted.
                if ((a & 0x30) != 0x30) {
                    // A CHAR of 300 bytes (0x12C) has type byte 0xFE with bit 0x10 flipped, 0xEE,
                    // and length byte 0x2C. Setting 0x30 restores 0xFE. meta keeps the raw pair
                    // 0xEE2C, so the high length bits can still be recovered from it.
                    c.realType = static_cast<std::uint8_t>(a | 0x30);
                } else {
                    c.realType = a;
                }
            }
            return true;
        default:
            // These types have no metadata bytes, so the reader stays where it is for the next
            // column.
            c.meta = 0;
            return true;
    }
}

// The length is compared with the bytes left before it is narrowed to size_t, so a huge value
// cannot be cut down to one that seems to fit.
bool ReadPackedString(ByteReader& r, std::string& out) {
    std::uint64_t n = 0;
    return r.ReadPackedInt(n) && n <= r.remaining() &&
           r.ReadString(static_cast<std::size_t>(n), out);
}

// The optional metadata of MySQL 8 table maps. Returns false on a field that
// runs past the event; what was read before stays.
bool ReadOptionalMetadata(ByteReader r, TableMap& map) {
    // The reader is a copy, so the caller's position does not move. Each field gets a child reader
    // of its own length, and the outer reader is already past it; a kind that is skipped or read
    // in part leaves the next field aligned.
    const std::size_t n = map.columns.size();
    while (!r.empty()) {
        std::uint8_t kind = 0;
        std::uint64_t length = 0;
        ByteReader field;
        if (!r.ReadU8(kind) || !r.ReadPackedInt(length) || length > r.remaining() ||
            !r.Child(static_cast<std::size_t>(length), field))
            return false;
        switch (kind) {
            // For INT, VARCHAR, BIGINT UNSIGNED the byte is 0x40: bit 0 belongs to the INT and is
            // clear, bit 1 to the BIGINT and is set, and the VARCHAR takes none. Columns past the
            // end of the bits keep their earlier isUnsigned value.
            case 1: {  // signedness: one bit per numeric column, most significant first
                std::size_t bit = 0;
                for (auto& c : map.columns) {
                    if (!IsNumericType(c.type)) continue;
                    std::span<const std::uint8_t> rest = field.rest();
                    if (bit / 8 >= rest.size()) break;
                    c.isUnsigned = (rest[bit / 8] & (0x80 >> (bit % 8))) ? 1 : 0;
                    ++bit;
                }
                break;
            }
            // The default is written to all character columns first, then the pairs overwrite
            // single ones. The index counts character columns alone: with INT, VARCHAR, TEXT,
            // index 1 is the TEXT.
            case 2: {  // default collation, then (character column index, collation) pairs
                std::uint64_t fallback = 0;
                if (!field.ReadPackedInt(fallback)) return false;
                for (auto& c : map.columns)
                    if (IsCharacterColumn(c)) c.collation = static_cast<std::int32_t>(fallback);
                while (!field.empty()) {
                    std::uint64_t index = 0, collation = 0;
                    if (!field.ReadPackedInt(index) || !field.ReadPackedInt(collation))
                        return false;
                    std::uint64_t k = 0;
                    for (auto& c : map.columns) {
                        if (!IsCharacterColumn(c)) continue;
                        if (k++ == index) c.collation = static_cast<std::int32_t>(collation);
                    }
                }
                break;
            }
            // A list that ends early is no error; the remaining character columns keep the
            // collation they had.
            case 3: {  // one collation per character column
                for (auto& c : map.columns) {
                    if (!IsCharacterColumn(c)) continue;
                    std::uint64_t collation = 0;
                    if (!field.ReadPackedInt(collation)) break;
                    c.collation = static_cast<std::int32_t>(collation);
                }
                break;
            }
            case 4: {  // column names
                std::vector<std::string> names;
                while (!field.empty() && names.size() < n) {
                    std::string name;
                    if (!ReadPackedString(field, name)) return false;
                    names.push_back(std::move(name));
                }
                // Names are taken as a full set or not at all, so a non-empty columnNames can be
                // indexed by column number.
                if (names.size() == n) map.columnNames = std::move(names);
                break;
            }
            case 5:
            case 6: {  // SET or ENUM member texts, per column of that kind
                auto& target = kind == 5 ? map.setValues : map.enumValues;
                const std::uint8_t wanted = kind == 5 ? kTypeSet : kTypeEnum;
                // One list per table column, empty for columns of other types, so the texts are
                // found by column number rather than by position among the ENUM or SET columns.
                target.assign(n, {});
                for (std::size_t i = 0; i < n && !field.empty(); ++i) {
                    // realType is compared because the type byte of such a column may be
                    // kTypeString.
                    if (map.columns[i].realType != wanted) continue;
                    std::uint64_t count = 0;
                    // A member takes at least its length byte, so a count above the bytes left is
                    // damage; the check also bounds the loop below.
                    if (!field.ReadPackedInt(count) || count > field.remaining()) return false;
                    for (std::uint64_t m = 0; m < count; ++m) {
                        std::string member;
                        if (!ReadPackedString(field, member)) return false;
                        target[i].push_back(std::move(member));
                    }
                }
                break;
            }
            case 8: {  // simple primary key: column indexes
                while (!field.empty()) {
                    std::uint64_t index = 0;
                    if (!field.ReadPackedInt(index)) return false;
                    // An index outside the table is dropped, which keeps the entries of primaryKey
                    // valid as subscripts into columns.
                    if (index < n) map.primaryKey.push_back(static_cast<std::uint32_t>(index));
                }
                break;
            }
            case 9: {  // primary key with prefixes: (index, prefix length) pairs
                // The prefix length is read to get past it and is not kept.
                while (!field.empty()) {
                    std::uint64_t index = 0, prefix = 0;
                    if (!field.ReadPackedInt(index) || !field.ReadPackedInt(prefix)) return false;
                    if (index < n) map.primaryKey.push_back(static_cast<std::uint32_t>(index));
                }
                break;
            }
            default:
                break;  // geometry types, visibility and the rest: not needed
        }
    }
    return true;
}

}  // namespace

// A type in neither array, such as 150, still gets a printable name, "TYPE_150", so EventError can
// be called with whatever byte a damaged event holds.
std::string EventTypeName(std::uint8_t type) {
    if (type < kMysqlNameCount) return kMysqlNames[type];
    if (type >= kMariaFirst && type - kMariaFirst < static_cast<int>(kMariaNameCount))
        return kMariaNames[type - kMariaFirst];
    return "TYPE_" + std::to_string(type);
}

// Wider than the names: 172 to 175 are accepted although EventTypeName prints them as "TYPE_172"
// and so on. Type 0 has a name but is not accepted.
bool IsKnownEventType(std::uint8_t type) {
    return (type >= 1 && type < kMysqlNameCount) || (type >= kMariaFirst && type <= 175);
}

std::string EventError(std::uint8_t type, std::uint64_t offset, const std::string& what) {
    return EventTypeName(type) + " event at offset " + std::to_string(offset) + ": " + what;
}

// On success the reader stands at the first byte after the header; on a short input h keeps its
// old contents.
bool ParseEventHeader(ByteReader& r, EventHeader& h) {
    std::span<const std::uint8_t> bytes;
    if (!r.ReadBytes(kEventHeaderLength, bytes)) return false;
    h = EventHeaderAt(bytes.data());
    return true;
}

std::string FormatDescription::MajorMinor() const {
    return std::to_string(versionMajor) + "." + std::to_string(versionMinor);
}

// The array starts with type 1, hence the minus one and the separate test for type 0. The fallback
// serves types the writing server did not list; a listed length of 0 is returned as 0.
std::uint8_t FormatDescription::PostHeaderLength(std::uint8_t type, std::uint8_t fallback) const {
    if (type == 0 || type > postHeaderLengths.size()) return fallback;
    return postHeaderLengths[type - 1];
}

// Everything is collected in a local description and moved to `out` at the successful returns, so
// a damaged event leaves the caller's previous description in force.
BinlogStatus DecodeFormatDescription(std::span<const std::uint8_t> event, std::uint64_t offset,
                                     FormatDescription& out) {
    ByteReader r(event, offset);
    EventHeader h;
    if (!ParseEventHeader(r, h))
        return BinlogStatus::Error(EventError(15, offset, "header cut short"));
    FormatDescription f;
    std::string version;
    if (!r.ReadLE16(f.binlogVersion) || !r.ReadString(kServerVersionLength, version) ||
        !r.ReadLE32(f.createTimestamp))
        return BinlogStatus::Error(EventError(h.type, offset, "description cut short"));
    // The version field is padded with zero bytes. Without a zero, find returns npos and substr
    // keeps all 50 bytes.
    const std::size_t zero = version.find('\0');
    f.serverVersion = version.substr(0, zero);
    ParseVersion(f.serverVersion, f.versionMajor, f.versionMinor, f.versionPatch);
    f.mariadb = platform::Find(f.serverVersion, "MariaDB") >= 0;

    if (h.type == kStartEventV3) {
        // A version-3 log: fixed post-header lengths, no checksums. Only its
        // query events matter here, whose post-header is 11 bytes.
        f.postHeaderLengths.assign(kFormatDescriptionEvent, 0);
        // Entry t - 1 belongs to type t. The array was sized to reach the format description's
        // type, so both entries set here exist, and later types use the fallback of
        // PostHeaderLength.
        f.postHeaderLengths[kQueryEvent - 1] = 11;
        f.postHeaderLengths[kRotateEvent - 1] = 8;
        out = std::move(f);
        return BinlogStatus::Ok();
    }
    if (!r.ReadU8(f.headerLength))
        return BinlogStatus::Error(EventError(h.type, offset, "header length missing"));
    // The header reader and the checksum code work with fixed 19-byte header positions, so a log
    // with any other header length cannot be decoded and is refused here.
    if (f.headerLength != kEventHeaderLength)
        return BinlogStatus::Error(
            EventError(h.type, offset,
                       "event header length " + std::to_string(f.headerLength) + " is not 19"));
    // The first guess comes from the version text, with separate thresholds because the two
    // servers gained checksums in different releases.
    bool hasAlgorithm = f.mariadb ? VersionAtLeast(f, 5, 3, 0) : VersionAtLeast(f, 5, 6, 1);
    // A description whose own CRC32 verifies carries the algorithm byte,
    // whatever its (possibly damaged) version text says.
    if (!hasAlgorithm && r.remaining() >= kChecksumTrailer && event[event.size() - 5] == 1 &&
        EventChecksumMatches(event))
        hasAlgorithm = true;
    // The array's length is not stored; it is whatever remains once the trailer is taken off. With
    // 43 bytes left and an algorithm byte expected, 5 are trailer and 38 are the lengths for types
    // 1 to 38.
    std::size_t arrayLength = r.remaining();
    // Servers without checksums know fewer than 32 event types; a longer array
    // is a checksummed description whose version text does not say so.
    if (!hasAlgorithm && arrayLength > 32)
        return BinlogStatus::Error(EventError(
            h.type, offset,
            "the description does not fit its server version \"" + f.serverVersion + "\""));
    if (hasAlgorithm) {
        if (arrayLength < kChecksumTrailer)
            return BinlogStatus::Error(EventError(h.type, offset, "checksum algorithm missing"));
        arrayLength -= kChecksumTrailer;
    }
    std::span<const std::uint8_t> lengths;
    if (!r.ReadBytes(arrayLength, lengths))
        return BinlogStatus::Error(EventError(h.type, offset, "post-header lengths cut short"));
    f.postHeaderLengths.assign(lengths.begin(), lengths.end());
    if (hasAlgorithm) {
        // The reader now stands just behind the array, on the algorithm byte. The four checksum
        // bytes after it are left unread, and this step does not compare them.
        std::uint8_t algorithm = 0;
        (void)r.ReadU8(algorithm);
        if (algorithm == 1) {
            f.checksum = ChecksumAlgorithm::kCrc32;
        } else if (algorithm == 0 || algorithm == 255) {
            f.checksum = ChecksumAlgorithm::kNone;
        } else {
            // An unknown algorithm is an error because it would be unclear how many bytes at the
            // end of later events are checksum and how many are data.
            return BinlogStatus::Error(EventError(
                h.type, offset, "unknown checksum algorithm " + std::to_string(algorithm)));
        }
    }
    (void)kFormatDescriptionFixed;
    out = std::move(f);
    return BinlogStatus::Ok();
}

namespace {

// The running (inverted) checksum over `n` bytes, eight at a time.
std::uint32_t Crc32Tables(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
    // Built once, on the first call, and shared by all later ones; the language makes that
    // initialisation thread-safe.
    static const CrcTables t = MakeCrcTables();
    while (n >= 8) {
        // The running checksum is 4 bytes wide and so mixes into the first four message bytes
        // only. Joining them by shifts gives the same value on any byte order and needs no
        // alignment.
        const std::uint32_t lo =
            crc ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        // Byte 0 has seven bytes after it in this step and so uses t[7]; byte 7 has none and uses
        // t[0].
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Carries acc forward over the message and adds the block found there: each 64-bit half is
// multiplied by its own constant and both products are XORed with `next`. The target attribute
// makes the compiler emit these instructions whatever the build flags, so callers must first pass
// HasCarrylessMultiply.
__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i Fold16(__m128i acc, __m128i next,
                                                                     __m128i k) {
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

// Carry-less multiplication folds 64 bytes per step (the bit-reflected
// constants of the CRC-32 polynomial), then 16. Short inputs (most events are
// under 100 bytes) start at the 16-byte folds; the last bytes short of 16 are
// folded too, as the end of a 16-byte block that reaches back into the bytes
// already folded. Takes and returns the running (inverted) checksum; n is at
// least 16.
__attribute__((target("pclmul,ssse3,sse4.1"))) std::uint32_t Crc32Folded(const std::uint8_t* buf,
                                                                         std::size_t n,
                                                                         std::uint32_t crc) {
    // k1k2 serves the 64-byte steps and k3k4 the 16-byte ones; k5k0 and poly belong to the final
    // reduction.
    alignas(16) static const std::uint64_t k1k2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
    alignas(16) static const std::uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};
    alignas(16) static const std::uint64_t k5k0[2] = {0x0163cd6124ull, 0x0000000000ull};
    alignas(16) static const std::uint64_t poly[2] = {0x01db710641ull, 0x01f7011641ull};
    // As in the table form, the running checksum enters through the first four message bytes.
    __m128i x1 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buf)),
                               _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x0;
    __m128i x2;
    __m128i x3;
    if (n < 64) {
        x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
        buf += 16;
        n -= 16;
    } else {
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
        x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
        __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
        x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
        buf += 64;
        n -= 64;
        // Four registers advance side by side, each landing 64 bytes further on. For n = 150 the
        // first load leaves 86 bytes, one round here leaves 22, one 16-byte fold leaves 6, and the
        // tail step takes those.
        while (n >= 64) {
            // The low products go to separate registers because x1 to x4 are overwritten by the
            // high products just below.
            const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
            const __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
            const __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
            const __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
            x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
            x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
            x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
            x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
            x1 = _mm_xor_si128(_mm_xor_si128(x1, x5),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00)));
            x2 = _mm_xor_si128(_mm_xor_si128(x2, x6),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10)));
            x3 = _mm_xor_si128(_mm_xor_si128(x3, x7),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20)));
            x4 = _mm_xor_si128(_mm_xor_si128(x4, x8),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30)));
            buf += 64;
            n -= 64;
        }
        // The four registers now hold neighbouring 16-byte blocks, so the constants change to the
        // 16-byte distance and the folds must follow message order, x2 to x4.
        x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
        x1 = Fold16(x1, x2, x0);
        x1 = Fold16(x1, x3, x0);
        x1 = Fold16(x1, x4, x0);
    }
    while (n >= 16) {
        x1 = Fold16(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf)), x0);
        buf += 16;
        n -= 16;
    }
    if (n != 0) {
        // The register's bytes stand for the 16 message bytes before `buf`:
        // its first n go ahead as a block of their own (zeros before them
        // change nothing), its last 16 - n and the n bytes left make the
        // block after it.
        alignas(16) static const std::uint8_t shifts[48] = {
            0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
            0x80, 0x80, 0x80, 0x80, 0,    1,    2,    3,    4,    5,    6,    7,
            8,    9,    10,   11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80,
            0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
        // A shuffle index of 0x80 yields a zero byte. For n = 6, `up` is ten 0x80 and then 0 to 5,
        // moving the register's first 6 bytes to the end; `down` is 6 to 15 and then six 0x80,
        // moving its last 10 to the front.
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shifts + n));
        const __m128i down = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shifts + 16 + n));
        // Reaches back 16 - n bytes before `buf`, which stays inside the input because n was at
        // least 16 on entry.
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + n - 16));
        const __m128i head = _mm_shuffle_epi8(x1, up);
        // `up` also serves as the blend mask: where it is 0x80 the byte comes from the shifted
        // register, elsewhere from `last`. With n = 6 that is 10 register bytes followed by the 6
        // unread ones.
        const __m128i next = _mm_blendv_epi8(last, _mm_shuffle_epi8(x1, down), up);
        x1 = Fold16(head, next, x0);
    }
    // 128 bits to 64, then Barrett reduction to 32.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    // Keeps the low 32 bits of each 64-bit half. The x0 used in the multiplication before it must
    // still be k3k4, as it is on both the short and the long path.
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // The result sits in the second 32-bit lane and is still inverted; Crc32 undoes that.
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// The three features must cover those in the target attributes of Fold16 and Crc32Folded;
// otherwise a processor lacking one would stop on an illegal instruction. The answer is kept after
// the first call.
bool HasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") &&
                            __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

}  // namespace

// Takes and returns finished checksums, inverting on the way in and out, so calls can be chained:
// the result for a passed as `crc` with the bytes of b equals the checksum of a followed by b.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    crc = ~crc;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
#if defined(__x86_64__) && defined(__GNUC__)
    // The folded form loads 16 bytes at once, so shorter inputs must take the table route.
    if (n >= 16 && HasCarrylessMultiply()) return ~Crc32Folded(p, n, crc);
#endif
    return ~Crc32Tables(p, n, crc);
}

// The table form alone, for checking the folded one.
std::uint32_t Crc32Reference(std::span<const std::uint8_t> bytes) {
    // Starting from all ones is the same as calling Crc32 with a checksum of 0.
    return ~Crc32Tables(bytes.data(), bytes.size(), ~0u);
}

// The size test guarantees the header and the four stored bytes, so the fixed positions 4 (type)
// and 17 (low flag byte) can be read. The checksum is little-endian and covers everything before
// itself.
bool EventChecksumMatches(std::span<const std::uint8_t> event) {
    if (event.size() < kEventHeaderLength + 4) return false;
    const std::size_t n = event.size() - 4;
    const std::uint32_t stored = static_cast<std::uint32_t>(event[n]) |
                                 static_cast<std::uint32_t>(event[n + 1]) << 8 |
                                 static_cast<std::uint32_t>(event[n + 2]) << 16 |
                                 static_cast<std::uint32_t>(event[n + 3]) << 24;
    // The server sets this flag in the description while the log is in use, but the checksum is
    // computed with the flag clear.
    if (event[4] == kFormatDescriptionEvent && (event[17] & 0x01) != 0) {
        // Three chained pieces stand for the event with the flag cleared, without copying or
        // changing it: bytes 0 to 16, the altered byte 17, then 18 to n - 1. For n = 119 that is
        // 17 + 1 + 101 bytes.
        std::uint32_t crc = Crc32(event.first(17));
        const std::uint8_t flagByte = static_cast<std::uint8_t>(event[17] & ~0x01);
        crc = Crc32(std::span<const std::uint8_t>(&flagByte, 1), crc);
        crc = Crc32(event.subspan(18, n - 18), crc);
        return crc == stored;
    }
    return Crc32(event.first(n)) == stored;
}

// The database and statement in `out` point into `body`, whose bytes must outlive the view.
BinlogStatus DecodeQueryEventView(const FormatDescription& fde, const EventHeader& h,
                                  std::span<const std::uint8_t> body, std::uint64_t bodyOffset,
                                  std::uint64_t offset, QueryEventView& out) {
    ByteReader r(body, bodyOffset);
    // The length listed in the description wins; the fallback is 13 bytes from binlog version 4 on
    // and 11 before it, where the status-variables length does not exist.
    const std::uint8_t postHeader =
        fde.PostHeaderLength(kQueryEvent, fde.binlogVersion >= 4 ? 13 : 11);
    std::uint8_t dbLength = 0;
    std::uint16_t statusLength = 0;
    if (postHeader < 11 || !r.ReadLE32(out.threadId) || !r.ReadLE32(out.executionTime) ||
        !r.ReadU8(dbLength) || !r.ReadLE16(out.errorCode))
        return BinlogStatus::Error(EventError(h.type, offset, "post-header cut short"));
    std::size_t consumed = 11;
    if (postHeader >= 13) {
        if (!r.ReadLE16(statusLength))
            return BinlogStatus::Error(
                EventError(h.type, offset, "status-variables length missing"));
        consumed = 13;
    }
    // Steps over post-header bytes beyond those known here. `consumed` cannot exceed postHeader at
    // this point, so the difference does not wrap.
    if (!r.Skip(postHeader - consumed))
        return BinlogStatus::Error(EventError(h.type, offset, "post-header cut short"));
    if (!r.Skip(statusLength))
        return BinlogStatus::Error(EventError(
            h.type, offset,
            "status variables (" + std::to_string(statusLength) + " bytes) run past the event"));
    std::span<const std::uint8_t> database;
    // The extra byte skipped is the zero that ends the name; it is not counted in dbLength.
    if (!r.ReadBytes(dbLength, database) || !r.Skip(1))
        return BinlogStatus::Error(EventError(h.type, offset, "database name runs past the event"));
    out.database =
        std::string_view(reinterpret_cast<const char*>(database.data()), database.size());
    out.statementOffset = r.fileOffset();
    // The statement has no length of its own and runs to the end of `body`, so a checksum must
    // have been cut off by the caller or its four bytes would join the text.
    const std::span<const std::uint8_t> statement = r.rest();
    out.statement =
        std::string_view(reinterpret_cast<const char*>(statement.data()), statement.size());
    return BinlogStatus::Ok();
}

// The view's texts are copied into strings that `out` owns, so the result outlives the event
// buffer. On an error `out` is not touched.
BinlogStatus DecodeQueryEvent(const FormatDescription& fde, const EventHeader& h, ByteReader r,
                              std::uint64_t offset, QueryEvent& out) {
    QueryEventView view;
    BinlogStatus status = DecodeQueryEventView(fde, h, r.rest(), r.fileOffset(), offset, view);
    if (!status.ok) return status;
    out.threadId = view.threadId;
    out.executionTime = view.executionTime;
    out.errorCode = view.errorCode;
    out.database.assign(view.database);
    out.statementOffset = view.statementOffset;
    out.statement.assign(view.statement);
    return status;
}

BinlogStatus DecodeTableMapEvent(const FormatDescription& fde, const EventHeader& h, ByteReader r,
                                 std::uint64_t offset, TableMap& out) {
    // `out` may be reused from an earlier event, and these members are filled only if the optional
    // metadata has them; primaryKey is appended to, so old entries would pile up.
    out.columnNames.clear();
    out.enumValues.clear();
    out.setValues.clear();
    out.primaryKey.clear();
    const std::uint8_t postHeader = fde.PostHeaderLength(kTableMapEvent, 8);
    const std::size_t idWidth = TableIdWidth(fde, kTableMapEvent);
    std::uint16_t flags = 0;
    // The size test comes first in the condition, so the subtraction in the last part cannot wrap.
    if (postHeader < idWidth + 2 || !r.ReadLE(idWidth, out.tableId) || !r.ReadLE16(flags) ||
        !r.Skip(postHeader - idWidth - 2))
        return BinlogStatus::Error(EventError(h.type, offset, "post-header cut short"));
    std::uint8_t length = 0;
    if (!r.ReadU8(length) || !r.ReadString(length, out.database) || !r.Skip(1))
        return BinlogStatus::Error(EventError(h.type, offset, "database name runs past the event"));
    if (!r.ReadU8(length) || !r.ReadString(length, out.table) || !r.Skip(1))
        return BinlogStatus::Error(EventError(h.type, offset, "table name runs past the event"));
    std::uint64_t count = 0;
    // Each column takes at least its type byte, so a count beyond the bytes
    // left is damage, found before anything is allocated.
    if (!r.ReadPackedInt(count) || count > r.remaining())
        return BinlogStatus::Error(EventError(h.type, offset, "column count runs past the event"));
    std::span<const std::uint8_t> types;
    (void)r.ReadBytes(static_cast<std::size_t>(count), types);
    // Fresh layouts are assigned, so no signedness or collation remains from a table decoded into
    // the same object before.
    out.columns.assign(types.size(), ColumnLayout{});
    for (std::size_t i = 0; i < types.size(); ++i) out.columns[i].type = types[i];
    std::uint64_t metaLength = 0;
    ByteReader meta;
    if (!r.ReadPackedInt(metaLength) || metaLength > r.remaining() ||
        !r.Child(static_cast<std::size_t>(metaLength), meta))
        return BinlogStatus::Error(
            EventError(h.type, offset, "column metadata runs past the event"));
    // Metadata follows column order and cannot be resynchronised after a failure, so one short
    // column fails the whole event.
    for (std::size_t i = 0; i < out.columns.size(); ++i) {
        if (!ReadColumnMetadata(meta, out.columns[i]))
            return BinlogStatus::Error(EventError(
                h.type, offset, "metadata of column " + std::to_string(i + 1) + " cut short"));
    }
    std::span<const std::uint8_t> nulls;
    // Rounded up to whole bytes: 9 columns take 2. Bits count from the least significant one, so
    // column 8 is bit 0 of the second byte, the reverse of the signedness bits.
    if (!r.ReadBytes((out.columns.size() + 7) / 8, nulls))
        return BinlogStatus::Error(EventError(h.type, offset, "null bitmap runs past the event"));
    for (std::size_t i = 0; i < out.columns.size(); ++i)
        out.columns[i].nullable = (nulls[i / 8] >> (i % 8)) & 1;
    // Optional metadata that does not parse is dropped, not fatal: the row
    // widths come from the part above.
    if (!ReadOptionalMetadata(r, out)) {
        // What was already written into the columns, signedness and collations, is kept; only
        // these separate lists are emptied.
        out.columnNames.clear();
        out.enumValues.clear();
        out.setValues.clear();
        out.primaryKey.clear();
    }
    return BinlogStatus::Ok();
}

BinlogStatus DecodeRowsTableId(const FormatDescription& fde, const EventHeader& h, ByteReader r,
                               std::uint64_t offset, std::uint64_t& tableId) {
    // Reads just the id, without the bitmaps that DecodeRowsEventHead expands. The reader is a
    // copy, so the caller can still decode the full head from the same position.
    if (!r.ReadLE(TableIdWidth(fde, h.type), tableId))
        return BinlogStatus::Error(EventError(h.type, offset, "table id cut short"));
    return BinlogStatus::Ok();
}

BinlogStatus DecodeRowsEventHead(const FormatDescription& fde, const EventHeader& h, ByteReader r,
                                 std::uint64_t offset, RowsEventHead& out, ByteReader& rows) {
    const bool v2 = IsRowsEventV2(h.type);
    const std::uint8_t postHeader = fde.PostHeaderLength(h.type, v2 ? 10 : 8);
    const std::size_t idWidth = TableIdWidth(fde, h.type);
    std::size_t consumed = idWidth + 2;
    if (postHeader < consumed || !r.ReadLE(idWidth, out.tableId) || !r.ReadLE16(out.flags))
        return BinlogStatus::Error(EventError(h.type, offset, "post-header cut short"));
    std::uint16_t extraLength = 0;
    // The stored length includes its own two bytes: 2 means no extra data, and less than 2 is
    // damage that would make the later subtraction wrap.
    if (v2) {
        if (postHeader < consumed + 2 || !r.ReadLE16(extraLength) || extraLength < 2)
            return BinlogStatus::Error(EventError(h.type, offset, "extra-data length damaged"));
        consumed += 2;
    }
    if (!r.Skip(postHeader - consumed) || (v2 && !r.Skip(extraLength - 2u)))
        return BinlogStatus::Error(EventError(h.type, offset, "extra data runs past the event"));
    // A column needs at least one bit in each bitmap.
    if (!r.ReadPackedInt(out.columnCount) || out.columnCount == 0 ||
        out.columnCount > r.remaining() * 8)
        return BinlogStatus::Error(EventError(h.type, offset, "column count runs past the event"));
    const std::size_t n = static_cast<std::size_t>(out.columnCount);
    // Expands the bitmap to one byte per column, 0 or 1, lowest bit first, so that later code can
    // index by column number.
    auto readBitmap = [&](std::vector<std::uint8_t>& bits) {
        std::span<const std::uint8_t> bytes;
        if (!r.ReadBytes((n + 7) / 8, bytes)) return false;
        bits.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            bits[i] = static_cast<std::uint8_t>((bytes[i / 8] >> (i % 8)) & 1);
        return true;
    };
    if (!readBitmap(out.present))
        return BinlogStatus::Error(EventError(h.type, offset, "columns-present bitmap cut short"));
    // Updates carry a second bitmap for the after-image. For inserts and deletes presentAfter
    // keeps whatever it held, so it has meaning for updates alone.
    if (RowsKindOf(h.type) == RowsKind::kUpdate) {
        if (!readBitmap(out.presentAfter))
            return BinlogStatus::Error(
                EventError(h.type, offset, "after-image columns bitmap cut short"));
    }
    // Starts at the first row image and carries the file offset along, so positions reported from
    // the row data remain file positions.
    rows = ByteReader(r.rest(), r.fileOffset());
    return BinlogStatus::Ok();
}

// Returns an empty text, not a null pointer, for a type that is no rows event.
const char* RowsEventKind(std::uint8_t type) {
    switch (RowsKindOf(type)) {
        case RowsKind::kInsert:
            return "INSERT";
        case RowsKind::kUpdate:
            return "UPDATE";
        case RowsKind::kDelete:
            return "DELETE";
        case RowsKind::kNone:
            break;
    }
    return "";
}
