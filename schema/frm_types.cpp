/*
 * Turns the raw type bytes of a .frm field record into a type name, a final type code and a sign
 * text. Each of the two layouts has its own entry, and both use typeCode for input and output: the
 * raw byte goes in and the final code comes out, or the byte stays as it was with an empty name
 * when nothing matches. The sign text needs that final code together with the raw low pack-flags
 * byte, so the caller has to keep the raw byte and ask for the sign last. The old layout may also
 * open a MyISAM index on disk, because one pack value alone does not settle the type.
 */
#include "schema/frm_types.h"

#include <array>
#include <filesystem>

#include "engine/log_engine.h"
#include "platform/file.h"

namespace {

// The MyISAM index beside the .frm: the same path with the extension of the
// index. Only the extension is replaced; a folder whose name holds "frm" is
// left alone. Servers on Windows wrote either case, so both are tried.
std::string ProbeMyisamIndex(const std::filesystem::path& frmPath) {
    for (const char* extension : {".MYI", ".myi"}) {
        std::filesystem::path index = frmPath;
        index.replace_extension(extension);
        platform::ReadOnlyFile file;
        if (!file.Open(index)) continue;
        // The first extension that opens settles the answer. An index too short to hold the byte
        // at offset 5 counts as char, and the other extension is not tried after it.
        file.Seek(5);
        std::uint8_t b = 0;
        if (!file.ReadByte(b)) return "char";
        return b != 0 ? "varchar" : "char";
    }
    return "char";
}

}  // namespace

std::string TypeNameFromTypeCode(CLogEngine& engine, std::uint8_t& typeCode,
                                 std::uint8_t charsetByte) {
    const bool binary = charsetByte == kBinaryCharacterSet;
    // Counts the column as it names it, so the lookup has a side effect on the engine: a second
    // call for the same column would count it twice.
    auto stringColumn = [&](const char* name) {
        ++engine.schema.m_stringColumnCount;
        return std::string(name);
    };
    switch (typeCode) {
        case 0:
            return "decimal";
        case 1:
            return "tinyint";
        case 2:
            return "smallint";
        case 3:
            return "int";
        case 4:
            return "float";
        case 5:
            return "double";
        case 7:
        // Codes 17, 18 and 19 share their names with 7, 12 and 11, but typeCode keeps the value it
        // came with. Whoever must tell the two storage forms apart has to look at the code, not at
        // the name.
        case 17:
            return "timestamp";
        case 8:
            return "bigint";
        case 9:
            return "mediumint";
        case 10:
        case 14:
            return "date";
        case 11:
        case 19:
            return "time";
        case 12:
        case 18:
            return "datetime";
        case 13:
            return "year";
        case 16:
            return "bit";
        case kFrmTypeJson:  // MySQL 5.7; stored as a LONGBLOB
            return "json";
        case 246:
            return "decimal";
        case 247:
            return "enum";
        case 248:
            return "set";
        // With the binary character set both codes end as 162. Without it they stay 15 or 253, so
        // a varchar can carry either code.
        case 15:
        case 253:
            if (binary) {
                typeCode = kTypeVarbinary;
                return stringColumn("varbinary");
            }
            return stringColumn("varchar");
        case 249:
            if (binary) {
                typeCode = kTypeTinyBlobBinary;
                return stringColumn("tinyblob");
            }
            return stringColumn("tinytext");
        case 250:
            if (binary) {
                typeCode = kTypeMediumBlobBinary;
                return stringColumn("mediumblob");
            }
            return stringColumn("mediumtext");
        case 251:
            if (binary) {
                typeCode = kTypeLongBlobBinary;
                return stringColumn("longblob");
            }
            return stringColumn("longtext");
        case 252:
            if (binary) {
                typeCode = kTypeBlobBinary;
                return stringColumn("blob");
            }
            return stringColumn("text");
        case 254:
            if (binary) {
                typeCode = kTypeBinary;
                return "binary";
            }
            return stringColumn("char");
        case 255: {
            static constexpr std::array<const char*, 8> kGeometry = {
                "geometry",   "point",           "linestring",   "polygon",
                "multipoint", "multilinestring", "multipolygon", "geometrycollection"};
            // For geometry the byte is a subtype, not a character set: 3 gives polygon and code
            // 167 + 3 = 170. The bound keeps the array index valid and the code within 167 to 174;
            // a larger byte gives an empty name and leaves 255 in place.
            if (charsetByte >= kGeometry.size()) return {};
            typeCode = static_cast<std::uint8_t>(kTypeGeometry + charsetByte);
            return kGeometry[charsetByte];
        }
        default:
            return {};
    }
}

std::string TypeNameFromPackFlags(CLogEngine& engine, std::uint8_t& typeCode, std::uint8_t high) {
    // The switch works on a copy because set overwrites typeCode. Numeric pack bytes are 8 x type
    // code + 2, plus 1 when signed: 26 and 27 give int (code 3), 74 and 75 give mediumint (code
    // 9).
    const std::uint8_t t = typeCode;
    auto set = [&](std::uint8_t code, const char* name) {
        typeCode = code;
        return std::string(name);
    };
    switch (t) {
        case 0: {
            // A low byte of 0 fits both char and varchar, so the index file decides. It is opened
            // again for each such column.
            const std::string name = ProbeMyisamIndex(engine.schema.m_frmFile.Path());
            typeCode = name == "varchar" ? 15 : 254;
            return name;
        }
        case 1:
            return set(kTypeBinary, "binary");
        case 3:
            return set(0, "decimal");
        case 8:
        case 10:
        case 11:
            // The low byte does not settle the type here, so the high byte does. 1 and 129, like 2
            // and 130, differ in the top bit alone and mean the same. With a high byte not listed,
            // the name is empty and typeCode still holds the pack byte.
            if (high == 128) return set(1, "tinyint");
            if (high == 1 || high == 129) return set(247, "enum");
            if (high == 2 || high == 130) return set(248, "set");
            if (high == 132) return set(249, "tinytext");
            return {};
        case 9:
        case 41:
            return set(kTypeTinyBlobBinary, "tinyblob");
        case 15:
        case 253:
            // For these two inputs the high byte is compared as a character-set number, not as
            // flags. Without the binary set, 253 is folded into 15, unlike in
            // TypeNameFromTypeCode.
            if (high == kBinaryCharacterSet) return set(kTypeVarbinary, "varbinary");
            return set(15, "varchar");
        case 16:
        case 20:
            return set(252, "text");
        case 17:
        case 21:
            return set(kTypeBlobBinary, "blob");
        case 18:
        case 19:
            return set(2, "smallint");
        case 24:
        case 36:
            return set(251, "longtext");
        case 25:
        case 37:
            return set(kTypeLongBlobBinary, "longblob");
        case 26:
        case 27:
            return set(3, "int");
        case 35:
            return set(4, "float");
        case 40:
            return set(249, "tinytext");
        case 43:
        case 171:
            return set(5, "double");
        case 59:
        case 62:
            return set(7, "timestamp");
        case 66:
        case 67:
            return set(8, "bigint");
        case 72:
            return set(250, "mediumtext");
        case 73:
            return set(kTypeMediumBlobBinary, "mediumblob");
        case 74:
        case 75:
            return set(9, "mediumint");
        case 89:
            return set(11, "time");
        case 96:
            return set(12, "datetime");
        case 104:
            return set(13, "year");
        case 112:
            return set(10, "date");
        default:
            return {};
    }
}

std::string SignTextFromPackFlags(std::uint8_t typeCode, std::uint8_t signInput) {
    // S = 8 x pack code + 2 (a number) + 1 (signed) + 4 (zerofill); the pack
    // code is the type code for 1 to 9 and 0 for the decimals.
    int packCode = -1;
    // typeCode must be the final code. A raw pack byte of 3 is a signed decimal (8 x 0 + 2 + 1),
    // yet passed here as typeCode it would be taken for int.
    switch (typeCode) {
        case 0:
        case 246:
            packCode = 0;
            break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 8:
        case 9:
            packCode = typeCode;
            break;
        default:
            return {};
    }
    // For int the base is 8 x 3 + 2 = 26, so 26 is unsigned, 27 signed and 30 unsigned zerofill;
    // for both decimal codes the values are 2, 3 and 6. Any other input gives an empty text.
    const int base = 8 * packCode + 2;
    if (signInput == base) return "unsigned";
    if (signInput == base + 1) return "signed";
    if (signInput == base + 4) return "unsigned zerofill";
    return {};
}
