/*
 * Turns one decoded column value and the same value as the server prints it into a common text,
 * then judges whether the two agree. The form follows from the column's type code, and the select
 * expression, our text and the final comparison all ask CompareForm for it, so the two sides
 * cannot drift apart. A caller selects OracleExpression for each column, cuts the printed line
 * with SplitTabs and passes each field with OurForm's text to SameAsOracle. No state is kept
 * between calls.
 */
#include "oracle_rows.h"

#include <algorithm>
#include <cmath>

#include "redo/innodb_values.h"

CompareAs CompareForm(const tempColInfo& c) {
    switch (innodb::KindOfTypeCode(c.typeCode, false)) {
        case innodb::StoredKind::kChar:
            return CompareAs::kHexTrimmed;
        case innodb::StoredKind::kVarString:
        case innodb::StoredKind::kTextBlob:
        case innodb::StoredKind::kBinary:
            return CompareAs::kHex;
        case innodb::StoredKind::kEnum:
        case innodb::StoredKind::kSet:
            return CompareAs::kTextHex;
        case innodb::StoredKind::kFloat:
        case innodb::StoredKind::kDouble:
            return CompareAs::kNumber;  // printed with other digits
        default:
            return CompareAs::kText;
    }
}

// Upper-case digits match what the server's HEX() prints, since the texts are compared exactly.
// The unsigned char keeps bytes above 127 from giving a negative index: 0xE9 gives 14 and 9, so
// "E9".
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string OurForm(const tempColInfo& c, const DecodedRedoRecord& r, std::size_t i) {
    if (r.nulls[i]) return "NULL";
    std::string text = r.values[i];
    switch (CompareForm(c)) {
        case CompareAs::kHex:
            return Hex(r.storedBytes[i]);
        case CompareAs::kHexTrimmed: {
            std::string b = r.storedBytes[i];
            while (!b.empty() && b.back() == ' ') b.pop_back();
            return Hex(b);
        }
        case CompareAs::kTextHex:
            // The length test keeps a lone quote from counting as both ends.
            if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
                text = text.substr(1, text.size() - 2);
            return Hex(text);
        case CompareAs::kText:
        case CompareAs::kNumber:
            if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
                text = text.substr(1, text.size() - 2);
            return text;
    }
    return text;
}

std::string OracleExpression(const tempColInfo& c) {
    const std::string q = "`" + c.name + "`";
    // Numbers and times are printed plainly because HEX() of a number converts its value (255
    // gives FF). For the other forms, hexadecimal also keeps tabs inside a value from being split
    // as fields.
    const CompareAs form = CompareForm(c);
    if (form == CompareAs::kText || form == CompareAs::kNumber) return "IFNULL(" + q + ",'NULL')";
    return "IF(" + q + " IS NULL,'NULL',HEX(" + q + "))";
}

std::vector<std::string> SplitTabs(const std::string& line) {
    // Starting with one empty field keeps empty values in place: "a", two tabs and "b" give three
    // fields.
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

bool SameAsOracle(const tempColInfo& c, const std::string& mine, const std::string& theirs) {
    if (mine == theirs) return true;
    // NULL is ruled out here because std::stod throws on it.
    if (CompareForm(c) != CompareAs::kNumber || mine == "NULL" || theirs == "NULL") return false;
    // The tolerance is relative above 1 and absolute below: 2000000 may differ by 2, 0.5 by
    // 0.000001.
    return std::abs(std::stod(mine) - std::stod(theirs)) <=
           1e-6 * std::max(1.0, std::abs(std::stod(theirs)));
}
