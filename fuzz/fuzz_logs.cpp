// General query logs, the working files the scans write and read back, the
// statement text the interpreter replays, and the redo log cursor.
#include <algorithm>
#include <string>
#include <string_view>

#include "binlog/definition_file.h"
#include "engine/log_cursor.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "genlog/general_log.h"
#include "genlog/general_working_files.h"
#include "statements/interpreter.h"
#include "statements/sql_lexer.h"
#include "statements/sql_statements.h"

namespace fuzz {

// The log scanned, then every table it found listed as opening it would.
int FuzzGeneralLog(const std::uint8_t* data, std::size_t size) {
    Engine e;
    const fs::path logs = ScratchFolder() / "logs";
    ResetFolder(logs);
    const fs::path path = logs / "general.log";
    WriteFile(path, data, size);
    // The scan is given only the engine, so the log has to be entered in the application state
    // before the call.
    e.app.generalLogPath = path;
    e.app.foundFiles[kGeneral] = {path};
    ScanGeneralLog(*e.engine);
    // A damaged log can name a great many tables; listing at most 32 bounds the time one input
    // takes.
    const std::size_t tables = std::min<std::size_t>(e.app.generalTables.size(), 32);
    for (std::size_t i = 0; i < tables; ++i)
        ReloadGeneralTableInfo(*e.engine, static_cast<std::int32_t>(i));
    return 0;
}

// The first byte chooses the file: 0 a binary-log table's definition file,
// 1 the general log's table entries and their index (split at "\0IDX\0"),
// 2 the binary-log position file.
int FuzzWorkingFiles(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no choice to read, and `size - 1` would wrap round to a huge
    // length.
    if (size == 0) return 0;
    Engine e;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Every byte value chooses a file: 4, for example, gives 4 % 3 = 1, the table entries and
    // their index.
    switch (data[0] % 3) {
        case 0: {
            // The names here and in the LoadBinlogTableColumns call below must stay the same, so
            // that the load asks for the table whose file was just written.
            const fs::path path = DefinitionFilePath(*e.engine, "shop", "items");
            fs::create_directories(path.parent_path());
            WriteFile(path, rest);
            DefinitionFileReader reader;
            if (reader.Open(path)) {
                DefinitionRecord record;
                // The body is empty because reading the records is the whole test; the count ends
                // the loop even if the reader goes on returning records.
                for (int n = 0; n < 100000 && reader.Next(record); ++n) {
                }
            }
            (void)LoadBinlogTableColumns(*e.engine, "shop", "items");
            break;
        }
        case 1: {
            // The length is given because the text begins with a zero byte: built from the pointer
            // alone, the view would end there and be empty.
            static constexpr std::string_view kSeparator("\0IDX\0", 5);
            std::string_view parts[2];
            const std::size_t n = SplitInput(rest, kSeparator, parts, 2);
            const fs::path entries = e.workFolder / "GeneralTableInfo";
            const fs::path index = e.workFolder / "GeneralTableInfo_index";
            WriteFile(entries, parts[0]);
            // When the separator is absent there is no second part, and the index file is still
            // written, with nothing in it.
            WriteFile(index, n > 1 ? parts[1] : std::string_view());
            GeneralTableInfoReader reader;
            std::string error;
            if (reader.Open(entries, index, error)) {
                GeneralTableEntry entry;
                for (int k = 0; k < 100000 && reader.Next(entry, error); ++k) {
                }
            }
            // The index comes first here but second in the reader's Open above. Both are paths, so
            // a swap would compile without complaint.
            LoadGeneralTableInfo(*e.engine, index, entries);
            break;
        }
        default: {
            e.engine->binlog.m_logBaseName = "fuzz-bin";
            WriteFile(BinlogPositionFilePath(*e.engine), rest);
            e.app.binaryTables.push_back(std::make_unique<BinLogInfo>());
            LoadTransactionStatements(*e.engine, 0, 0xFFFFFFFFu);
            break;
        }
    }
    return 0;
}

// Each line is one statement. The first line is also read as a CREATE TABLE;
// every line is lexed to its end and replayed against a table of the general
// log and one of a statement-based binary log.
int FuzzStatements(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Engine e;

    // The column lists run in parallel by index: entry 2 of each describes `price`, a decimal of
    // "10,2". A column added to one list must be added to all of them.
    auto general = std::make_unique<GeneralLogInfo>();
    general->databaseName = "shop";
    general->tableName = "items";
    general->columnNames = {"id", "name", "price", "note", "made", "flags"};
    general->columnTypes = {"int", "varchar", "decimal", "text", "datetime", "set"};
    general->columnLengths = {"11", "20", "10,2", "", "", "'a','b'"};
    general->columnNullTexts = {"NOT NULL", "NULL", "NULL", "NULL", "NULL", "NULL"};
    general->columnAutoIncrement = {1, 0, 0, 0, 0, 0};
    general->columnDefaults = {"", "", "", "n/a", "", ""};
    general->columnDefaultKinds = {0, 0, 0, kDefaultValue, 0, 0};
    // Taken before the move, which empties `general` but leaves the object where it is; the
    // pointer holds as long as `generalTables` keeps the table.
    GeneralLogInfo* generalTable = general.get();
    e.app.generalTables.push_back(std::move(general));

    sql::CreateTableStatement create;
    std::string error;
    const std::string_view firstLine = input.substr(0, input.find('\n'));
    BinLogInfo* binlogTable = nullptr;
    // If the first line does not parse, or has more than 4096 columns, `binlogTable` stays null
    // and the statements are replayed against the general log's table alone.
    if (sql::ParseCreateTable(firstLine, create, error) && create.columns.size() <= 4096) {
        auto t = std::make_unique<BinLogInfo>();
        t->logFormat = "STATEMENT";
        t->tableName = create.table.table;
        for (const sql::ColumnDefinition& d : create.columns) {
            BinColumnInfo& c = t->AppendColumn();
            c.name = d.name;
            const sql::ColumnType type = sql::ParseColumnType(d.typeText, d.lengthText);
            c.typeText = type.name;
            // Clamped before narrowing to 16 bits: a length of 70000 becomes 65535, where a bare
            // cast would give 4464.
            c.length = static_cast<std::uint16_t>(std::clamp(type.length, 0, 65535));
            c.scale = static_cast<std::uint16_t>(std::clamp(type.scale, 0, 65535));
            c.autoIncrement = d.autoIncrement ? 1 : 0;
            c.nullText = d.notNull ? "NOT NULL" : "NULL";
            // `columns` keeps the address of the column, so the storage behind AppendColumn must
            // not move earlier columns when later ones are added.
            t->columns.push_back(&c);
        }
        binlogTable = t.get();
        e.app.binaryTables.push_back(std::move(t));
    }

    std::int32_t index = 0;
    std::size_t start = 0;
    // With `<=`, the empty line after a final newline is replayed too, and an empty input still
    // gives one empty statement. At most 256 lines are taken.
    while (start <= input.size() && index < 256) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string statement(input.substr(start, end - start));
        start = end + 1;

        sql::Lexer lexer(statement);
        for (int n = 0; n < 100000 && !lexer.Next().Is(sql::TokenKind::End); ++n) {
        }
        // The text up to the first space, or the whole statement if it has none; a line that
        // starts with a space gives an empty verb.
        const std::string verb = statement.substr(0, statement.find(' '));

        // Just one kind flag is set for each replay, together with the matching current table.
        // Clearing the match counts keeps those of the line before out of this one.
        e.app.kindFlags = {};
        e.app.kindFlags[kGeneral] = 1;
        e.engine->m_currentGeneralTable = generalTable;
        e.engine->interpreter.m_general.matchCounts.clear();
        (void)InterpretStatement(*e.engine, statement, verb,
                                 static_cast<std::int32_t>(generalTable->columnNames.size()), index,
                                 "2024-01-02 03:04:05");
        if (binlogTable != nullptr) {
            e.app.kindFlags = {};
            e.app.kindFlags[kBinary] = 1;
            e.engine->m_currentBinlogTable = binlogTable;
            e.engine->interpreter.m_binlog.matchCounts.clear();
            (void)InterpretStatement(*e.engine, statement, "",
                                     static_cast<std::int32_t>(binlogTable->columns.size()), index,
                                     "2024-01-02 03:04:05");
        }
        ++index;
    }
    return 0;
}

// The input's last 64 bytes (when it is longer) are a program of cursor
// operations; the bytes before them are ib_logfile0.
int FuzzRedoCursor(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kProgram = 64;
    // An input of 100 bytes gives a 36-byte log and a 64-byte program. With 64 bytes or fewer all
    // of it is the log, `steps` is 0 and only the opening is exercised.
    const std::size_t fileSize = size > kProgram ? size - kProgram : size;
    const fs::path folder = ScratchFolder() / "redo";
    ResetFolder(folder);
    WriteFile(folder / "ib_logfile0", data, fileSize);
    LogCursor c;
    if (!c.OpenRedoLog(folder, "ib_logfile0")) return 0;
    const std::uint8_t* program = data + fileSize;
    const std::size_t steps = size - fileSize;
    // The cursor is not reopened between rounds, so the same program runs again from wherever the
    // round before left it.
    for (int round = 0; round < 4; ++round) {
        // Each operation takes two bytes, its code and its argument. Writing the test as `i + 1 <
        // steps` keeps the pair in range and avoids the wrap that `steps - 1` would have at 0.
        for (std::size_t i = 0; i + 1 < steps; i += 2) {
            const std::uint8_t op = program[i] % 16;
            // The factor stretches the argument byte to as much as 2805, enough to cross several
            // 512-byte log blocks. The bytes 18 and 5, for example, give operation 2 with `n` 55:
            // a text read of 55 bytes.
            const std::int64_t n = program[i + 1] * 11;
            switch (op) {
                case 0: (void)c.ReadAcrossBlocks(1 + program[i + 1] % 8); break;
                case 1: (void)c.ReadBigEndianAcrossBlocks(1 + program[i + 1] % 8, true); break;
                case 2: (void)c.ReadTextAcrossBlocks(static_cast<std::size_t>(n)); break;
                case 3: c.SkipAcrossBlocks(n); break;
                case 4: c.StepBackAcrossBlocks(n); break;
                case 5: c.StepBackLogBytes(n, true); break;
                case 6: c.StepBackLogByte(); break;
                case 7: c.StepForwardLogByte(); break;
                case 8: (void)c.ReadLogByteCounted(); break;
                case 9: c.SkipLogBytes3(); break;
                case 10: c.SkipLogBytes8(); break;
                case 11: c.SkipLogBytes4NoRefill(); break;
                case 12: c.SkipFlaggedLogField(); break;
                case 13: (void)c.PositionOnBlock(program[i + 1]); break;
                case 14: c.SkipLogBytes4(); break;
                default: (void)c.ReadBigEndian(1 + program[i + 1] % 8, 0); break;
            }
            // At the end of the log only the operations 0, 3, 6, 9, 12 and 15 end the round; after
            // the others the program goes on, so that operations also run on a cursor already at
            // the end.
            if (c.AtLogEnd() && op % 3 == 0) break;
        }
    }
    return 0;
}

}  // namespace fuzz
