#include "server/create_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "binlog/binlog_records.h"
#include "genlog/genlog_records.h"
#include "schema/table_info.h"

namespace {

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
    const std::size_t comma = s.find(',');
    if (comma == std::string_view::npos) return IsDigits(s);
    return IsDigits(s.substr(0, comma)) && IsDigits(s.substr(comma + 1));
}

// A default the server reads as written: a number, NULL, CURRENT_TIMESTAMP
// with an optional precision and ON UPDATE, a bit literal or a hex number.
bool IsBareDefault(std::string_view d) {
    if (Ieq(d, "NULL")) return true;
    std::size_t i = 0;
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
    for (int p = 0; p <= 6; ++p) {
        const std::string b = "current_timestamp(" + std::to_string(p) + ")";
        if (lower == b || lower == b + " on update " + b) return true;
    }
    return false;
}

std::string BareOrQuoted(const std::string& d) { return IsBareDefault(d) ? d : QuoteLiteral(d); }

std::string StripQuotes(const std::string& m) {
    if (m.size() >= 2 && m.front() == '\'' && m.back() == '\'') return m.substr(1, m.size() - 2);
    return m;
}

std::string Members(const std::vector<std::string>& members) {
    if (members.empty()) return "('') ";
    std::string out = "(";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out += ",";
        out += QuoteLiteral(StripQuotes(members[i]));
    }
    return out + ") ";
}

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
};

enum class Builder { Redo, Binlog };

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
    if (c.defaultText.empty()) return;
    std::string& d = c.defaultText;
    if (Ieq(tableName, "system") && Ieq(c.type, "smallint") && d == "65535") d = "0";
    if ((Ieq(c.type, "mediumint") && d == "16777215") || (Ieq(c.type, "smallint") && d == "65534")) d = "0";
    if (Ieq(c.type, "tinyint") && (d == "255" || d == "128")) d = "127";
    if ((Ieq(c.type, "int") && d == "16777216") || d == "--2147483648") d = "0";
    if (Ieq(c.type, "datetime") && (b == Builder::Binlog || version == 5)) d = "0000-00-00 00:00:00";
    if (Ieq(c.type, "timestamp") && b == Builder::Redo && version == 5) d = "CURRENT_TIMESTAMP";
    if (Ieq(c.type, "decimal")) d = "0.0";
}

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
        if (b == Builder::Binlog) {
            if (length > 64) length = 64;
            else if (length >= 8 && length <= 19) length = 20;
            c.defaultText = "0.0";
        }
        out += "(" + std::to_string(length) + "," + std::to_string(c.scale) + ") ";
    } else {
        out += "(" + std::to_string(c.length) + ") ";
    }
    if (Ieq(c.attribute, "unsigned") || Ieq(c.attribute, "unsigned zerofill")) out += c.attribute + " ";
    const std::string nullText = NullText(c.nullText);
    if (b == Builder::Redo) {
        if (IsGeometryType(c.type)) {
            out += "null";
        } else if (!Ieq(nullText, "null")) {
            out += nullText;
        }
    } else {
        out += nullText;
    }
    out += " ";

    FixDefault(c, tableName, b, version);
    const std::string& d = c.defaultText;
    if (!d.empty()) {
        const bool quotedCode = b == Builder::Binlog ? In(kBinlogQuoted, c.typeCode)
                                : version == 5       ? In(kRedo5Quoted, c.typeCode)
                                                     : In(kRedo8Quoted, c.typeCode);
        if (quotedCode && !Ieq(d, "NULL")) {
            const auto blanks = std::count(d.begin(), d.end(), ' ');
            if (static_cast<std::size_t>(blanks) + 1 < d.size()) {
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
            out += " default " + BareOrQuoted(d);
        }
    }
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
    return out;
}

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

std::string TableLead(const std::string& database, const std::string& table) {
    return "create table " + QuoteName(database) + "." + QuoteName(table) + "(";
}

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
            text.statement.clear();
            return text;
        }
        if (any) text.statement += ",";
        text.statement += clause;
        any = true;
    }
    text.noColumns = first == nullptr;
    return text;
}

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
            out.push_back(lead + "(" + std::to_string(col.length) + ") " + NullText(col.nullText) +
                          " default  " + QuoteLiteral(col.defaultText));
        } else if (Ieq(col.type, "tinyblob")) {
            out.push_back(lead + " " + NullText(col.nullText));
        }
    }
    return out;
}

// The rest of a general-log column after its type: NULL or NOT NULL and the
// default, rebuilt from what the scan parsed.
std::string GeneralExtras(const GeneralLogInfo& t, std::size_t k) {
    std::string out;
    if (k < t.columnNullTexts.size()) out = NullText(t.columnNullTexts[k]);
    const std::uint8_t kind = k < t.columnDefaultKinds.size() ? t.columnDefaultKinds[k] : 0;
    std::string def;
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

std::string QuoteName(const std::string& name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

std::string QuoteLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += c;
        out += c;
    }
    return out + "'";
}

CreateTableText BuildRedoCreateTable(const TableInfo& table, const std::string& database, int serverMajorVersion) {
    return Build(table.firstColumn, database, table.tableName, Builder::Redo, serverMajorVersion,
                 static_cast<std::uint16_t>(table.frmVersion), FromRedo);
}

CreateTableText BuildBinlogCreateTable(const BinLogInfo& table, const std::string& database) {
    return Build(table.firstColumn, database, table.tableName, Builder::Binlog, 0, 0, FromBinlog);
}

CreateTableText BuildGeneralCreateTable(const GeneralLogInfo& t, const std::string& database,
                                        const RecordList<TableDefinitionNode>& definitions,
                                        int serverMajorVersion) {
    CreateTableText text;
    text.engineLead = " engine=";
    text.statement = TableLead(database, t.tableName);
    text.noColumns = t.columnNames.empty();
    for (std::size_t k = 0; k < t.columnNames.size(); ++k) {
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
