// The .frm readers of the general-log and binary-log paths: when a log records
// the creation of a table on a MySQL 5.x server, the log analysis takes the
// table's columns from its .frm file. Both carry out the common reading and
// keep what their callers use; neither decodes defaults.
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "platform/text.h"
#include "schema/frm_reading.h"
#include "schema/schema_api.h"

namespace {

// The general log's length text of a column.
std::string GeneralLengthText(const FrmColumn& c) {
    if (c.typeName == "enum" && c.storageSize != 0) return std::to_string(c.storageSize);
    if (c.typeName == "set" && c.storageSize != 0) {
        return c.storageSize == 8 ? "5" : std::to_string(c.storageSize);
    }
    if (c.typeName == "decimal" || c.typeName == "float" || c.typeName == "double") {
        return platform::Format("%d,%d", c.length, c.scale);
    }
    return platform::Format("%d", c.length);
}

// Reads the table's .frm for a log path; empty when no file was opened.
bool ReadForLog(CLogEngine& engine, const std::string& databaseName, const std::string& tableName,
                bool wantKeys, FrmTable& table) {
    const auto path = FindFrmFile(engine.m_app.dataFolder, databaseName, tableName);
    if (!path) return false;
    FrmReadOptions options;
    options.keys = wantKeys;
    table = ReadFrmTable(engine, *path, options);
    ReportFrmReading(engine, table);
    return table.outcome != FrmOutcome::NotOpened;
}

}  // namespace

std::string ReadBinlogFrmDefinition(CLogEngine& engine, std::string databaseName,
                                    std::string tableName) {
    engine.schema.m_binlogKeys.clear();
    FrmTable table;
    if (!ReadForLog(engine, databaseName, tableName, true, table)) return {};
    for (const FrmColumn& c : table.columns) {
        auto column = std::make_unique<tempBinColumnInfo>();
        column->name = c.name;
        column->members = c.members;
        column->typeText = c.typeName;
        column->nullText = c.nullText;
        column->attributeText = c.signText;
        column->typeCode = c.typeCode;
        column->length = c.storageSize != 0 ? c.storageSize : c.length;
        const bool scaled =
            c.typeName == "decimal" || c.typeName == "float" || c.typeName == "double";
        column->scale = scaled ? c.scale : 0;
        column->autoIncrement = c.autoIncrement;
        column->characterSet = c.characterSet;
        column->definitionFlags = c.packFlagsHigh;
        engine.schema.m_binlogColumns.push_back(std::move(column));
    }
    for (const KeysInformation& k : table.keys) {
        KeysInformationBinLog key;
        key.columnNumber = k.columnNumber;
        key.partCount = k.partCount;
        key.kind = k.kind;
        key.partLength = k.partLength;
        engine.schema.m_binlogKeys.push_back(std::move(key));
    }
    return table.path.string();
}

std::string ReadFrmDefinition(CLogEngine& engine, std::string databaseName, std::string tableName) {
    FrmTable table;
    if (!ReadForLog(engine, databaseName, tableName, false, table)) return {};
    SchemaWork& w = engine.schema;
    if (table.outcome != FrmOutcome::Read) return table.path.string();
    // Every name the screens hold, as the walk found them; the other arrays
    // get an entry per column read.
    for (const std::string& name : table.names) w.m_generalColumnNames.push_back(name);
    for (const FrmColumn& c : table.columns) {
        w.m_generalColumnTypes.push_back(c.typeName);
        w.m_generalColumnLengths.push_back(GeneralLengthText(c));
        w.m_generalColumnNullTexts.push_back(c.nullText);
        w.m_generalColumnAutoIncrement.push_back(c.autoIncrement);
        TableDefinitionNode& node = engine.AppendTableDefinitionNode();
        node.databaseName = databaseName;
        node.tableName = tableName;
        node.columnName = c.name;
        node.members = c.members;
    }
    return table.path.string();
}
