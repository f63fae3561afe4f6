/*
 * Turns table definitions from redo, binary-log or general-log sources into CREATE TABLE text, and
 * into ALTER TABLE statements that declare binary, varbinary and tinyblob columns again. Redo and
 * binary-log columns are linked chains: Build and Fixups walk them and convert each column to the
 * common Column, from which WriteColumn makes a clause by the rules of its Builder and server
 * version. General-log tables are parallel arrays with loops of their own. A type name that cannot
 * stand unquoted ends a CREATE with an error and an empty statement, while the ALTER builders pass
 * over that column.
 */
#include "server/create_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "binlog/binlog_records.h"
#include "genlog/genlog_records.h"
#include "schema/table_info.h"

namespace {

// Folds ASCII letters only, so comparing type names does not depend on the process locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool IsAnyOf(std::string_view type, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return Ieq(type, n); });
}

// Types declared without a parenthesised length even when the definition carries one; the number
// is then dropped rather than written.
bool IsNoLengthType(std::string_view type) {
    return IsAnyOf(type, {"longblob", "datetime", "date", "time", "timestamp", "blob", "tinyblob",
                          "mediumblob", "geometry", "point", "linestring", "polygon", "multipoint",
                          "multilinestring", "multipolygon", "text", "tinytext", "longtext",
                          "geometrycollection", "mediumtext", "bool", "geomcollection"});
}

bool IsGeometryType(std::string_view type) {
    return IsAnyOf(type, {"geometry", "point", "linestring", "polygon", "multipoint", "multilinestring",
                          "multipolygon", "geometrycollection", "geomcollection"});
}

// Gate for text that goes into a statement without quotes: letters and blanks only. "double"
// passes; "int(11)" and an empty type fail, and the callers then report or skip the column.
bool IsTypeName(std::string_view type) {
    return !type.empty() && std::all_of(type.begin(), type.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ';
    });
}

bool IsDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "20" or "10,2".
bool IsLengthText(std::string_view s) {
    // Splits at the first comma and wants digits on both sides: "10," fails on its empty second
    // half, and "1,2,3" fails because "2,3" is not all digits.
    const std::size_t comma = s.find(',');
    if (comma == std::string_view::npos) return IsDigits(s);
    return IsDigits(s.substr(0, comma)) && IsDigits(s.substr(comma + 1));
}

// A default the server reads as written: a number, NULL, CURRENT_TIMESTAMP
// with an optional precision and ON UPDATE, a bit literal or a hex number.
bool IsBareDefault(std::string_view d) {
    // Each test below must match the whole text. Whatever matches none, the empty text included,
    // returns false and is quoted by BareOrQuoted.
    if (Ieq(d, "NULL")) return true;
    std::size_t i = 0;
    // One sign, then digits with at most one point: "-1.5" passes. A lone "-" never starts as a
    // number, "." has no digit, "1.2.3" has two points, and "1e5" stops at the letter, so these go
    // on to the later tests.
    if (i < d.size() && (d[i] == '-' || d[i] == '+')) ++i;
    bool digits = false, number = i < d.size();
    for (; i < d.size() && number; ++i) {
        if (d[i] >= '0' && d[i] <= '9') {
            digits = true;
        } else if (d[i] != '.') {
            number = false;
        }
    }
    if (number && digits && std::count(d.begin(), d.end(), '.') <= 1) return true;
    if (d.size() > 2 && d[0] == '0' && Lower(d[1]) == 'x' &&
        std::all_of(d.begin() + 2, d.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return true;
    // The closing quote is left out of the digit test, so b'101' passes and so does the empty
    // literal b'', whose range holds no characters.
    if (d.size() >= 3 && Lower(d[0]) == 'b' && d[1] == '\'' && d.back() == '\'' &&
        std::all_of(d.begin() + 2, d.end() - 1, [](char c) { return c == '0' || c == '1'; }))
        return true;
    std::string lower;
    for (char c : d) lower += Lower(c);
    for (const char* base : {"current_timestamp", "current_timestamp()", "now()"}) {
        const std::string b = base;
        if (lower == b || lower == b + " on update current_timestamp" || lower == b + " on update current_timestamp()")
            return true;
    }
    // With a precision, both halves must carry the same one: "current_timestamp(3) on update
    // current_timestamp(3)" stays bare, while a 3 paired with a 6 is quoted.
    for (int p = 0; p <= 6; ++p) {
        const std::string b = "current_timestamp(" + std::to_string(p) + ")";
        if (lower == b || lower == b + " on update " + b) return true;
    }
    return false;
}

std::string BareOrQuoted(const std::string& d) { return IsBareDefault(d) ? d : QuoteLiteral(d); }

// Takes off one enclosing pair, so members stored as 'a' and as a both reach QuoteLiteral as a and
// come out quoted once.
std::string StripQuotes(const std::string& m) {
    if (m.size() >= 2 && m.front() == '\'' && m.back() == '\'') return m.substr(1, m.size() - 2);
    return m;
}

std::string Members(const std::vector<std::string>& members) {
    // ENUM and SET need at least one member to parse, so an empty list is written as a single
    // empty string.
    if (members.empty()) return "('') ";
    std::string out = "(";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out += ",";
        out += QuoteLiteral(StripQuotes(members[i]));
    }
    return out + ") ";
}

// The result is written unquoted, so only the two known texts pass, in either letter case; other
// text counts as not given.
std::string NullText(const std::string& text) {
    return Ieq(text, "NULL") || Ieq(text, "NOT NULL") ? text : std::string();
}

// A column of either builder, copied so the fix-ups change nothing stored.
struct Column {
    std::string name, type, nullText, attribute, defaultText, comment;
    std::vector<std::string> members;
    std::uint8_t typeCode = 0;
    std::uint16_t length = 0, scale = 0, commentLength = 0;
    bool autoIncrement = false;
    std::uint8_t characterSet = 0;  // a collation number; 0 when the definition names none
};

bool IsCharacterType(std::string_view type) {
    return IsAnyOf(
        type, {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set"});
}

// " character set x" for a character column whose definition names its set.
std::string CharacterSetClause(const Column& c) {
    // The server accepts this clause only on character types. A number without a known name also
    // gives no clause, which leaves the column to the table's own character set.
    if (c.characterSet == 0 || !IsCharacterType(c.type)) return {};
    const std::string name = CharacterSetNameOf(c.characterSet);
    return name.empty() ? std::string() : " character set " + name + " ";
}

// Which source a definition came from; it selects the length, NULL and default rules in
// WriteColumn and FixDefault.
enum class Builder { Redo, Binlog };

// Type codes whose defaults are written as string literals, one list per source and version. Keep
// each size equal to its number of entries: a larger one would pad the list with zeros and make
// type code 0 match too.
constexpr std::array<std::uint8_t, 19> kRedo5Quoted = {161, 248, 247, 13, 12, 7, 11, 15, 253, 254,
                                                        10,  14,  22,  23, 19, 18, 20, 16, 29};
constexpr std::array<std::uint8_t, 10> kRedo8Quoted = {161, 23, 22, 14, 19, 18, 20, 16, 29, 15};
constexpr std::array<std::uint8_t, 12> kBinlogQuoted = {161, 248, 247, 13, 12, 7, 11, 15, 253, 254, 10, 14};

template <std::size_t N>
bool In(const std::array<std::uint8_t, N>& codes, std::uint8_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The defaults the server would refuse or the original tool replaced.
void FixDefault(Column& c, const std::string& tableName, Builder b, int version) {
    // Without this return, a column that has no default would be given one by the rules below that
    // look only at the type.
    if (c.defaultText.empty()) return;
    std::string& d = c.defaultText;
    if (Ieq(tableName, "system") && Ieq(c.type, "smallint") && d == "65535") d = "0";
    if ((Ieq(c.type, "mediumint") && d == "16777215") || (Ieq(c.type, "smallint") && d == "65534")) d = "0";
    // TINYINT is signed unless declared otherwise and ends at 127, so 255 or 128 would be out of
    // range for it.
    if (Ieq(c.type, "tinyint") && (d == "255" || d == "128")) d = "127";
    if ((Ieq(c.type, "int") && d == "16777216") || d == "--2147483648") d = "0";
    // From here on the old value does not matter: a default that is present is replaced according
    // to the column's type, source and version.
    if (Ieq(c.type, "datetime") && (b == Builder::Binlog || version == 5)) d = "0000-00-00 00:00:00";
    if (Ieq(c.type, "timestamp") && b == Builder::Redo && version == 5) d = "CURRENT_TIMESTAMP";
    if (Ieq(c.type, "decimal")) d = "0.0";
}

// Appends one column clause to `out`. The parts follow the order of MySQL's grammar: type and
// length, character set and sign, then NULL, default and comment. The column comes by value, so
// lengths and defaults can be adjusted here. On false, `error` names the column and `out` is
// unchanged, because the type is checked before anything is appended.
bool WriteColumn(std::string& out, Column c, const std::string& tableName, Builder b, int version,
                 std::uint16_t frmVersion, std::string& error) {
    if (!IsTypeName(c.type)) {
        error = "column " + c.name + " has a type that cannot be written: \"" + c.type + "\"";
        return false;
    }
    out += QuoteName(c.name) + " " + c.type;
    if (IsAnyOf(c.type, {"enum", "set"})) {
        out += Members(c.members);
    } else if (IsNoLengthType(c.type) || Ieq(c.type, "json")) {
        out += " ";
    } else if (IsAnyOf(c.type, {"double", "float"})) {
        // No decimals given (the definition readers give a float without
        // fixed decimals a scale of 0): declared without (M,D), since
        // (M,0) would round every saved value to a whole number.
        if (c.scale == 0 || c.scale == 31 || c.scale == 95 || c.scale == 159) {
            out += " ";
        } else {
            out += "(" + std::to_string(c.length) + "," + std::to_string(c.scale) + ") ";
        }
    } else if (Ieq(c.type, "char")) {
        // A binary log gives a char's length in bytes: three per character,
        // and never more than the 255 characters the type allows.
        if (b == Builder::Binlog && c.length > 255) c.length = std::min<std::uint16_t>(c.length / 3, 255);
        out += "(" + std::to_string(c.length) + ") ";
    } else if (Ieq(c.type, "decimal")) {
        std::uint16_t length = c.length;
        // Binary-log lengths are adjusted: 70 becomes 64, 10 becomes 20, and 5 stays 5. The
        // default is set here as well, since FromBinlog supplies none. A redo length is written
        // unchanged.
        if (b == Builder::Binlog) {
            if (length > 64) length = 64;
            else if (length >= 8 && length <= 19) length = 20;
            c.defaultText = "0.0";
        }
        out += "(" + std::to_string(length) + "," + std::to_string(c.scale) + ") ";
    } else {
        out += "(" + std::to_string(c.length) + ") ";
    }
    out += CharacterSetClause(c);
    // "signed" is what the server assumes anyway, so neither it nor an empty attribute is written.
    if (Ieq(c.attribute, "unsigned") || Ieq(c.attribute, "unsigned zerofill")) out += c.attribute + " ";
    const std::string nullText = NullText(c.nullText);
    if (b == Builder::Redo) {
        // A geometry column from a redo definition is declared "null" whatever its definition
        // says. For other redo columns only "not null" is written.
        if (IsGeometryType(c.type)) {
            out += "null";
        } else if (!Ieq(nullText, "null")) {
            out += nullText;
        }
    } else {
        out += nullText;
    }
    out += " ";

    // Must run before the default is examined below, since it may replace the text. The type and
    // NULL parts are already in `out` and are not affected.
    FixDefault(c, tableName, b, version);
    const std::string& d = c.defaultText;
    if (!d.empty()) {
        // Binary-log tables have one list whatever the version. Among redo tables version 5 has
        // its own, and every other version uses the second.
        const bool quotedCode = b == Builder::Binlog ? In(kBinlogQuoted, c.typeCode)
                                : version == 5       ? In(kRedo5Quoted, c.typeCode)
                                                     : In(kRedo8Quoted, c.typeCode);
        if (quotedCode && !Ieq(d, "NULL")) {
            const auto blanks = std::count(d.begin(), d.end(), ' ');
            if (static_cast<std::size_t>(blanks) + 1 < d.size()) {
                // CURRENT_TIMESTAMP in quotes would be a plain string and not the function, so
                // these cases go through BareOrQuoted, which still quotes text it does not
                // recognise.
                bool bare = false;
                if (b == Builder::Redo && version == 5) bare = Ieq(c.type, "timestamp");
                if (b == Builder::Redo && version != 5) bare = Ieq(d, "CURRENT_TIMESTAMP");
                out += " default " + (bare ? BareOrQuoted(d) : QuoteLiteral(d));
            } else {
                out += " default " + QuoteLiteral(Ieq(c.type, "enum") ? d : std::string());
            }
        } else if (!Ieq(nullText, "null")) {
            // A column that cannot be NULL cannot default to it either (an
            // AUTO_INCREMENT key read from a .frm file has no default).
            if (!Ieq(d, "NULL")) out += " default " + BareOrQuoted(d);
        } else if (!(Ieq(d, "null") && (b == Builder::Binlog || c.autoIncrement))) {
            // A nullable column comes here. Its "null" default is left out for binary-log tables
            // and for AUTO_INCREMENT columns, which take no default. Other values depend on their
            // form: 5 stays 5, abc becomes 'abc'.
            out += " default " + BareOrQuoted(d);
        }
    }
    // Binary-log columns never have a comment to write, as FromBinlog leaves both the text and its
    // length empty.
    if (b == Builder::Redo) {
        if (c.commentLength != 0 && frmVersion > 9) out += " COMMENT  " + QuoteLiteral(c.comment);
        if (!c.comment.empty() && version == 8) out += " COMMENT  " + QuoteLiteral(c.comment);
    }
    return true;
}

Column FromRedo(const ColumnInfo& c) {
    Column out;
    out.name = c.name;
    out.type = c.typeName;
    out.nullText = c.nullText;
    out.attribute = c.signText;
    out.defaultText = c.defaultText;
    out.comment = c.comment;
    out.members = c.members;
    out.typeCode = c.typeCode;
    out.length = c.length;
    out.scale = c.scale;
    out.commentLength = c.commentLength;
    out.autoIncrement = c.autoIncrement != 0;
    out.characterSet = c.characterSet;
    return out;
}

// Leaves the default, comment and character set at their empty values. A binary-log column
// therefore gets no character set clause, and its only possible default is the one WriteColumn
// gives a decimal.
Column FromBinlog(const BinColumnInfo& c) {
    Column out;
    out.name = c.name;
    out.type = c.typeText;
    out.nullText = c.nullText;
    out.attribute = c.attributeText;
    out.members = c.members;
    out.typeCode = c.typeCode;
    out.length = c.length;
    out.scale = c.scale;
    out.autoIncrement = c.autoIncrement != 0;
    return out;
}

// Opens the column list, and no builder here closes it. The returned statement still needs its
// closing parenthesis, so keys and table options can follow the columns.
std::string TableLead(const std::string& database, const std::string& table) {
    return "create table " + QuoteName(database) + "." + QuoteName(table) + "(";
}

// Works on any column type that has `name` and `next`; `convert` makes the Column copy. Columns
// without a name are skipped.
template <class Col, class Convert>
CreateTableText Build(const Col* first, const std::string& database, const std::string& table, Builder b,
                      int version, std::uint16_t frmVersion, Convert convert) {
    CreateTableText text;
    text.statement = TableLead(database, table);
    bool any = false;
    for (const Col* c = first; c != nullptr; c = c->next) {
        if (c->name.empty()) continue;
        std::string clause;
        if (!WriteColumn(clause, convert(*c), table, b, version, frmVersion, text.error)) {
            // One column that cannot be written discards the whole statement, so a table lacking
            // that column is never offered. The reason stays in text.error.
            text.statement.clear();
            return text;
        }
        // The comma goes before every written column but the first, so a skipped column leaves no
        // stray comma behind.
        if (any) text.statement += ",";
        text.statement += clause;
        any = true;
    }
    text.noColumns = first == nullptr;
    return text;
}

// Makes one ALTER per binary, varbinary or tinyblob column and leaves other types alone. MODIFY
// replaces the whole column definition, so the NULL text has to be repeated or it would be lost.
template <class Col, class Convert>
std::vector<std::string> Fixups(const Col* first, const std::string& database, const std::string& table,
                                Builder b, int version, Convert convert) {
    std::vector<std::string> out;
    for (const Col* c = first; c != nullptr; c = c->next) {
        if (c->name.empty()) continue;
        Column col = convert(*c);
        if (!IsTypeName(col.type)) continue;
        const std::string lead = "alter table  " + QuoteName(database) + "." + QuoteName(table) + " modify " +
                                 QuoteName(col.name) + " " + col.type;
        if (IsAnyOf(col.type, {"binary", "varbinary"})) {
            FixDefault(col, table, b, version);
            // The default is written even when it is empty: a binary column of length 16 ends in
            // "(16) NOT NULL default  ''".
            out.push_back(lead + "(" + std::to_string(col.length) + ") " + NullText(col.nullText) +
                          " default  " + QuoteLiteral(col.defaultText));
        } else if (Ieq(col.type, "tinyblob")) {
            // No default here, because the server does not accept a literal default on a BLOB
            // column.
            out.push_back(lead + " " + NullText(col.nullText));
        }
    }
    return out;
}

// The rest of a general-log column after its type: NULL or NOT NULL and the
// default, rebuilt from what the scan parsed.
std::string GeneralExtras(const GeneralLogInfo& t, std::size_t k) {
    // The per-column arrays may be shorter than the list of names, so each is checked before use;
    // a missing entry counts as nothing given.
    std::string out;
    if (k < t.columnNullTexts.size()) out = NullText(t.columnNullTexts[k]);
    const std::uint8_t kind = k < t.columnDefaultKinds.size() ? t.columnDefaultKinds[k] : 0;
    std::string def;
    // The low four bits hold one kind of default, and the ON UPDATE flag is tested apart from
    // them. Both can apply, giving "default CURRENT_TIMESTAMP on update CURRENT_TIMESTAMP".
    switch (kind & 0x0F) {
        case kDefaultNull: def = "default null"; break;
        case kDefaultValue:
            if (k < t.columnDefaults.size()) def = "default " + BareOrQuoted(t.columnDefaults[k]);
            break;
        case kDefaultCurrentTime: def = "default CURRENT_TIMESTAMP"; break;
        default: break;
    }
    if (kind & kOnUpdateCurrentTime) def += (def.empty() ? "" : " ") + std::string("on update CURRENT_TIMESTAMP");
    if (!def.empty()) out += (out.empty() ? "" : " ") + def;
    return out;
}

}  // namespace

std::string CharacterSetNameOf(std::uint32_t id) {
    struct Range {
        std::uint16_t first, last;
        const char* name;
    };
    // MySQL's collation numbers by character set.
    static constexpr Range kSets[] = {
        {1, 1, "big5"},        {84, 84, "big5"},      {2, 2, "latin2"},    {9, 9, "latin2"},
        {21, 21, "latin2"},    {27, 27, "latin2"},    {77, 77, "latin2"},  {3, 3, "dec8"},
        {69, 69, "dec8"},      {4, 4, "cp850"},       {80, 80, "cp850"},   {5, 5, "latin1"},
        {8, 8, "latin1"},      {15, 15, "latin1"},    {31, 31, "latin1"},  {47, 49, "latin1"},
        {94, 94, "latin1"},    {6, 6, "hp8"},         {72, 72, "hp8"},     {7, 7, "koi8r"},
        {74, 74, "koi8r"},     {10, 10, "swe7"},      {82, 82, "swe7"},    {11, 11, "ascii"},
        {65, 65, "ascii"},     {12, 12, "ujis"},      {91, 91, "ujis"},    {13, 13, "sjis"},
        {88, 88, "sjis"},      {14, 14, "cp1251"},    {23, 23, "cp1251"},  {50, 52, "cp1251"},
        {16, 16, "hebrew"},    {71, 71, "hebrew"},    {18, 18, "tis620"},  {89, 89, "tis620"},
        {19, 19, "euckr"},     {85, 85, "euckr"},     {22, 22, "koi8u"},   {75, 75, "koi8u"},
        {24, 24, "gb2312"},    {86, 86, "gb2312"},    {25, 25, "greek"},   {70, 70, "greek"},
        {26, 26, "cp1250"},    {34, 34, "cp1250"},    {44, 44, "cp1250"},  {66, 66, "cp1250"},
        {99, 99, "cp1250"},    {28, 28, "gbk"},       {87, 87, "gbk"},     {29, 29, "cp1257"},
        {58, 59, "cp1257"},    {30, 30, "latin5"},    {78, 78, "latin5"},  {32, 32, "armscii8"},
        {64, 64, "armscii8"},  {33, 33, "utf8"},      {76, 76, "utf8"},    {83, 83, "utf8"},
        {192, 215, "utf8"},    {223, 223, "utf8"},    {35, 35, "ucs2"},    {90, 90, "ucs2"},
        {128, 151, "ucs2"},    {159, 159, "ucs2"},    {36, 36, "cp866"},   {68, 68, "cp866"},
        {37, 37, "keybcs2"},   {73, 73, "keybcs2"},   {38, 38, "macce"},   {43, 43, "macce"},
        {39, 39, "macroman"},  {53, 53, "macroman"},  {40, 40, "cp852"},   {81, 81, "cp852"},
        {20, 20, "latin7"},    {41, 42, "latin7"},    {79, 79, "latin7"},  {45, 46, "utf8mb4"},
        {224, 247, "utf8mb4"}, {255, 255, "utf8mb4"}, {54, 55, "utf16"},   {101, 124, "utf16"},
        {56, 56, "utf16le"},   {62, 62, "utf16le"},   {57, 57, "cp1256"},  {67, 67, "cp1256"},
        {60, 61, "utf32"},     {160, 183, "utf32"},   {92, 93, "geostd8"}, {95, 96, "cp932"},
        {97, 98, "eucjpms"},   {248, 250, "gb18030"},
    };
    // Both ends of a range are included and no ranges overlap, so their order does not matter: 48
    // falls in 47 to 49 and gives latin1. Numbers in no range, such as 0 or 63 (binary), give an
    // empty name.
    for (const Range& r : kSets)
        if (id >= r.first && id <= r.last) return r.name;
    return {};
}

// A backtick inside the name is doubled so that it cannot end the identifier: a`b becomes `a``b`.
std::string QuoteName(const std::string& name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

// Doubles quotes and backslashes: it's becomes 'it''s'. The server reads a doubled backslash as
// one only while its NO_BACKSLASH_ESCAPES mode is off.
std::string QuoteLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += c;
        out += c;
    }
    return out + "'";
}

// `database` is the schema to create in and may differ from the table's own databaseName, which is
// not used here.
CreateTableText BuildRedoCreateTable(const TableInfo& table, const std::string& database, int serverMajorVersion) {
    return Build(table.firstColumn, database, table.tableName, Builder::Redo, serverMajorVersion,
                 static_cast<std::uint16_t>(table.frmVersion), FromRedo);
}

// Both versions are passed as 0, since the binary-log rules do not depend on them.
CreateTableText BuildBinlogCreateTable(const BinLogInfo& table, const std::string& database) {
    return Build(table.firstColumn, database, table.tableName, Builder::Binlog, 0, 0, FromBinlog);
}

// Builds from the scan's parallel arrays, indexed by column. `database` is the target schema,
// while enum and set members are looked up in `definitions` under the table's own database name.
CreateTableText BuildGeneralCreateTable(const GeneralLogInfo& t, const std::string& database,
                                        const RecordList<TableDefinitionNode>& definitions,
                                        int serverMajorVersion) {
    CreateTableText text;
    text.engineLead = " engine=";
    text.statement = TableLead(database, t.tableName);
    text.noColumns = t.columnNames.empty();
    for (std::size_t k = 0; k < t.columnNames.size(); ++k) {
        // A missing type becomes empty and is refused by the check below; a missing length just
        // means that none was given.
        const std::string type = k < t.columnTypes.size() ? t.columnTypes[k] : std::string();
        const std::string length = k < t.columnLengths.size() ? t.columnLengths[k] : std::string();
        if (!IsTypeName(type) || (!length.empty() && !IsLengthText(length))) {
            text.error = "column " + t.columnNames[k] + " has a type that cannot be written: \"" + type +
                         (length.empty() ? "" : "(" + length + ")") + "\"";
            text.statement.clear();
            return text;
        }
        text.statement += QuoteName(t.columnNames[k]) + " " + type;
        if (IsAnyOf(type, {"enum", "set"})) {
            const std::vector<std::string>* members = nullptr;
            // Names are compared without regard to case and the first match wins. When no
            // definition matches, Members receives an empty list and writes ('').
            for (const TableDefinitionNode& n : definitions)
                if (Ieq(n.databaseName, t.databaseName) && Ieq(n.tableName, t.tableName) &&
                    Ieq(n.columnName, t.columnNames[k])) {
                    members = &n.members;
                    break;
                }
            text.statement += Members(members ? *members : std::vector<std::string>{});
        } else if (IsNoLengthType(type)) {
            text.statement += " ";
        } else if (IsAnyOf(type, {"double", "float"})) {
            if (length.empty()) {
                text.statement += " ";
            } else {
                const bool addScale = serverMajorVersion == 8 && length.find(',') == std::string::npos;
                text.statement += "(" + length + (addScale ? ",0" : "") + ") ";
            }
        } else {
            text.statement += length.empty() ? " " : "(" + length + ") ";
        }
        text.statement += GeneralExtras(t, k);
        text.statement += " ";
        // No column is skipped in this loop, so the index alone tells whether another clause
        // follows.
        if (k + 1 < t.columnNames.size()) text.statement += ",";
    }
    return text;
}

std::vector<std::string> RedoColumnFixups(const TableInfo& table, const std::string& database, int serverMajorVersion) {
    return Fixups(table.firstColumn, database, table.tableName, Builder::Redo, serverMajorVersion, FromRedo);
}

std::vector<std::string> BinlogColumnFixups(const BinLogInfo& table, const std::string& database) {
    return Fixups(table.firstColumn, database, table.tableName, Builder::Binlog, 0, FromBinlog);
}

// Unlike Fixups, this writes a default only when the scan parsed one. A binary or varbinary column
// without a usable length gets no statement, as its size would be unknown.
std::vector<std::string> GeneralColumnFixups(const GeneralLogInfo& t, const std::string& database) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < t.columnNames.size() && k < t.columnTypes.size(); ++k) {
        const std::string& type = t.columnTypes[k];
        const std::string length = k < t.columnLengths.size() ? t.columnLengths[k] : std::string();
        if (!IsTypeName(type)) continue;
        const std::string lead = "alter table  " + QuoteName(database) + "." + QuoteName(t.tableName) +
                                 " modify " + QuoteName(t.columnNames[k]) + " " + type;
        if (IsAnyOf(type, {"binary", "varbinary"}) && IsLengthText(length)) {
            out.push_back(lead + "(" + length + ") " + GeneralExtras(t, k));
        } else if (Ieq(type, "tinyblob")) {
            out.push_back(lead + " " + GeneralExtras(t, k));
        }
    }
    return out;
}
