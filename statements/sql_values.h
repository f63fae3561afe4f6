// Values as the statement interpreter computes with them, and the column types
// that give them meaning: typed comparison (numbers as numbers, dates as
// dates, text by the server's default case-insensitive collation unless the
// value is binary), NULL rules, LIKE, and the text that a column keeps for a
// value (the form a SELECT of the column shows), which is also the form the
// interpreter stores and shows.
//
// Everything here is pure: no engine state, no allocation beyond the values,
// no recursion, and every loop ends at the end of its input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sql {

enum class TypeFamily : std::uint8_t {
    Unknown,  // no type known: values are kept and compared as written
    Integer,
    Decimal,
    Float,
    Double,
    Bit,
    Year,
    Date,
    DateTime,
    Timestamp,
    Time,
    Char,       // char: trailing blanks are not kept
    VarChar,    // varchar, text kinds, json
    Binary,     // binary(n): padded with zero bytes
    VarBinary,  // varbinary and the blob kinds
    Enum,
    Set,
};

struct ColumnType {
    TypeFamily family = TypeFamily::Unknown;
    std::string name;  // bare lower-case type word, e.g. "varchar", "double precision"
    int length = -1;   // M, when known
    int scale = -1;    // D of decimal/float/double(M,D); fractional digits of temporal types
    bool isUnsigned = false;

    bool IsNumeric() const;
    bool IsTemporal() const;
    bool IsBinary() const;  // compared and matched byte by byte
};

// Reads a type as the definition readers give it: a bare word ("decimal"),
// or a full type ("decimal(10,2) unsigned", "DOUBLE PRECISION", "datetime(3)"),
// with the length text beside it ("10", "10,2", "10, 3"; may be empty).
ColumnType ParseColumnType(std::string_view typeText, std::string_view lengthText);

struct Value {
    enum class Kind : std::uint8_t { Null, Number, String, Row };
    Kind kind = Kind::Null;

    // Number: an exact decimal (mantissa / 10^scale) when `exact`, and always
    // an approximation for floating-point work.
    bool exact = false;
    __int128 mantissa = 0;
    int scale = 0;
    long double approx = 0;

    // String: the bytes; binary strings compare byte by byte.
    std::string text;
    bool binary = false;

    // The column a value was read from, for typed comparison with literals.
    const ColumnType* column = nullptr;

    std::vector<Value> row;  // Row: its members

    static Value MakeNull() { return {}; }
    static Value MakeString(std::string text, bool binary = false);
    static Value MakeInteger(std::int64_t v);
    static Value MakeExact(__int128 mantissa, int scale);
    static Value MakeApprox(long double v);

    bool IsNull() const { return kind == Kind::Null; }
};

// A numeric literal as written ("12", "-1.50", ".5", "3e2"); false when the
// text is not one. Up to 38 digits stay exact; others are approximate.
bool ParseNumberLiteral(std::string_view text, Value& out);
// The number at the start of a text, as the server converts text to a number:
// leading blanks, sign, digits, fraction, exponent; no digits give 0.
Value TextToNumber(std::string_view text);
// The value as a number (strings converted as above); NULL stays NULL.
Value ToNumber(const Value& v);
// The value as text: numbers in their decimal form.
std::string ToText(const Value& v);

// Three-way comparison with the server's conversion rules; nullopt when
// either side is NULL (or a row is compared).
std::optional<int> Compare(const Value& a, const Value& b);

// Text comparison by the default collation (ASCII and Latin letters without
// regard to case, Latin-1 accents folded, trailing blanks ignored), or byte by
// byte when `binary`.
int CompareText(std::string_view a, std::string_view b, bool binary);
// LIKE with % and _ and an escape character (none when `escape` is empty);
// case-insensitive unless `binary`. Iterative, no recursion.
bool LikeMatch(std::string_view text, std::string_view pattern, std::optional<std::uint32_t> escape,
               bool binary);
// The first code point of a UTF-8 text (a byte of a broken sequence counts as itself).
std::optional<std::uint32_t> FirstCodePoint(std::string_view text);

// Arithmetic; NULL in gives NULL out; false on division by zero is not an
// error: it gives NULL as the server does.
Value Add(const Value& a, const Value& b);
Value Subtract(const Value& a, const Value& b);
Value Multiply(const Value& a, const Value& b);
Value Divide(const Value& a, const Value& b);
Value IntegerDivide(const Value& a, const Value& b);
Value Modulo(const Value& a, const Value& b);
Value Negate(const Value& a);

// A key such that two values of a column compare equal (by Compare) only when
// their keys are equal: numbers by exact value, dates and times by their
// canonical form, text by its collation weights, binary strings by bytes.
// nullopt when `v` compared with the column follows another rule (a number
// against a text column, an approximate number, NULL, a value of no known
// shape): such a comparison cannot be answered from a key.
std::optional<std::string> EqualityKey(const ColumnType& column, const Value& v);

// The text a column of `type` keeps for `v`: what SELECT shows. nullopt for
// NULL. A value of a shape the type does not recognise is kept as written.
std::optional<std::string> StoreValue(const ColumnType& type, const Value& v);
// A stored text read back as a value of its column.
Value LoadStored(const ColumnType& type, const std::string& text, bool isNull);

// Canonical temporal texts: "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss[.f]",
// "[-]hh:mm:ss[.f]", "YYYY". nullopt when the text is no such value.
std::optional<std::string> CanonicalTemporal(const ColumnType& type, const Value& v);

// Rounds a decimal text to `scale` fraction digits, half away from zero; the
// text may carry a sign, leading zeros and an exponent. nullopt when it is not
// a number.
std::optional<std::string> RoundDecimalText(std::string_view text, int scale);

}  // namespace sql
