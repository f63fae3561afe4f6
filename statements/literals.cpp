// Statement literal normalisers. See literals.h.
#include "statements/literals.h"

#include <ctime>

#include "binlog/binlog_records.h"
#include "engine/log_engine.h"
#include "genlog/genlog_records.h"
#include "platform/text.h"

namespace {

// Turns the text of a literal from a binlog or general log record into the text its column would
// keep. The entry points first build a column type from the record's type and length texts, then
// pass it with the literal and a statement time to NormalizeLiteral. There "NULL" and current-time
// words are sorted out before sql::StoreValue does the conversion. A literal that StoreValue gives
// no result for comes back as it was, so nothing here reports an error.
bool IsCurrentTimeKeyword(std::string_view literal) {
    static constexpr std::string_view kWords[] = {
        "now()",       "current_timestamp", "current_timestamp()", "localtime",
        "localtime()", "localtimestamp",    "localtimestamp()",    "sysdate()",
    };
    for (std::string_view w : kWords) {
        if (platform::CompareNoCase(literal, w) == 0) return true;
    }
    return false;
}

std::string StatementTime(CLogEngine& engine) {
    // Nineteen characters are a full "YYYY-MM-DD hh:mm:ss". A shorter text counts as no time and
    // the clock is read instead; a longer one is passed on whole.
    if (engine.interpreter.m_statementTime.size() >= 19) return engine.interpreter.m_statementTime;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, whereas localtime would hand out storage shared
    // between threads.
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

std::string BinlogLengthText(const BinColumnInfo& c) {
    // Length 10 with scale 2 gives "10,2"; length 20 with scale 0 gives "20".
    return c.scale > 0 ? platform::Format("%u,%u", c.length, c.scale)
                       : platform::Format("%u", c.length);
}

}  // namespace

std::string NormalizeLiteral(const sql::ColumnType& type, std::string_view literal,
                             std::string_view statementTime) {
    // The match is exact, so only the upper-case spelling leaves here.
    if (literal == "NULL") return std::string(literal);
    if (IsCurrentTimeKeyword(literal)) {
        // On a column that is not temporal the word stays as written: "now()" in a text column is
        // ordinary text.
        if (!type.IsTemporal() || statementTime.size() < 19) return std::string(literal);
        return sql::StoreValue(type, sql::Value::MakeString(std::string(statementTime)))
            .value_or(std::string(literal));
    }
    return sql::StoreValue(type, sql::Value::MakeString(std::string(literal)))
        .value_or(std::string(literal));
}

std::string NormalizeBinlogValue(CLogEngine& engine, const BinColumnInfo& column,
                                 std::string literal) {
    return NormalizeLiteral(sql::ParseColumnType(column.typeText, BinlogLengthText(column)),
                            literal, StatementTime(engine));
}

std::string NormalizeBinlogInsertValue(CLogEngine& engine, const BinColumnInfo& column,
                                       StructColumnDataINfo item) {
    return NormalizeBinlogValue(engine, column, std::move(item.valueText));
}

std::string NormalizeGeneralValue(CLogEngine& engine, std::string typeText, std::string lengthText,
                                  std::string literal) {
    return NormalizeLiteral(sql::ParseColumnType(typeText, lengthText), literal,
                            StatementTime(engine));
}

std::string NormalizeGeneralInsertValue(CLogEngine& engine, const GeneralLogInfo& table,
                                        StructColumnDataINfo item, std::int32_t columnIndex) {
    // The sign is tested first, because a negative index cast to size_t would become a huge
    // number.
    if (columnIndex < 0 || static_cast<std::size_t>(columnIndex) >= table.columnTypes.size())
        return item.valueText;
    const std::size_t i = static_cast<std::size_t>(columnIndex);
    // The length array may be shorter than the type array; a missing entry becomes an empty length
    // text.
    const std::string length =
        i < table.columnLengths.size() ? table.columnLengths[i] : std::string();
    return NormalizeGeneralValue(engine, table.columnTypes[i], length, std::move(item.valueText));
}

std::string FindGeneralRowValue(std::string value, std::string columnName) {
    (void)columnName;
    return value;
}

std::string FindBinlogRowValue(std::string value, std::string columnName) {
    (void)columnName;
    return value;
}
