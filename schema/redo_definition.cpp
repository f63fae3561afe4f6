/*
 * Loads a redo table's definition from its .frm file into the engine's current table and, when
 * that file does not exist, searches the redo log for the name the table was renamed to.
 * LoadRedoTableDefinition loops over names; LoadOnce handles one of them by choosing a folder and
 * then reading the .frm or starting the search. Results travel in a Step, while names met in the
 * log also pass through e.schema. The search moves the engine's shared log cursor, so its state is
 * saved first. e.m_currentTable must be set before the call, or the columns are dropped.
 */
#include "schema/redo_definition.h"

#include <set>
#include <vector>

#include "engine/app_state.h"
#include "engine/key_columns.h"
#include "engine/log_engine.h"
#include "engine/undo_search.h"
#include "platform/text.h"
#include "schema/frm_reading.h"
#include "schema/name_encoding.h"
#include "schema/redo_scanner_services.h"

namespace {

// Where the cursor stands, with the log file it stands in: a search that ran
// on into ib_logfile1 is brought back to the file it started in.
struct CursorState {
    std::int64_t position = 0;
    std::int64_t bytesLeft = 0;
    std::int64_t offsetInBlock = 0;
    std::int64_t blockMark = 0;
    std::int64_t blockDataPosition = 0;
    std::int64_t bytesToBlockEnd = 0;
    std::int64_t logEnd = 0;
    std::int64_t dataStart = 0;
    std::uint64_t logBlockCount = 0;
    std::int32_t blockIndex = 0;
    std::int32_t nextBlockNumber = 0;
    std::int32_t switchCount = 0;
    std::filesystem::path logPath;
    std::string logFileNumber;
};

CursorState SaveCursor(CLogEngine& e) {
    CursorState s;
    s.position = static_cast<std::int64_t>(e.m_logFile.Position());
    s.bytesLeft = e.m_bytesLeft;
    s.offsetInBlock = e.m_offsetInBlock;
    s.blockMark = e.m_blockMark;
    s.blockDataPosition = e.m_blockDataPosition;
    s.bytesToBlockEnd = e.m_bytesToBlockEnd;
    s.logEnd = e.m_logEnd;
    s.dataStart = e.m_dataStart;
    s.logBlockCount = e.m_logBlockCount;
    s.blockIndex = e.m_blockIndex;
    s.nextBlockNumber = e.m_nextBlockNumber;
    s.switchCount = e.m_logFileSwitchCount;
    s.logPath = e.m_currentRedoLogPath;
    s.logFileNumber = e.m_logFileNumber;
    return s;
}

void RestoreCursor(CLogEngine& e, const CursorState& s) {
    // The right file has to be open before the Seek below, because the saved offsets and block
    // counters belong to it. With an empty saved path there is no file to go back to, and the
    // cursor is set in the one now open.
    if (e.m_currentRedoLogPath != s.logPath && !s.logPath.empty()) {
        if (!e.m_logFile.Open(s.logPath)) return;  // the cursor stays where the search left it
        e.m_currentRedoLogPath = s.logPath;
        e.m_logFileNumber = s.logFileNumber;
        e.m_logFileSwitchCount = s.switchCount;
    }
    e.m_logFile.Seek(static_cast<std::uint64_t>(s.position));
    e.m_logPosition = s.position;
    e.m_bytesLeft = s.bytesLeft;
    e.m_offsetInBlock = s.offsetInBlock;
    e.m_blockMark = s.blockMark;
    e.m_blockDataPosition = s.blockDataPosition;
    e.m_bytesToBlockEnd = s.bytesToBlockEnd;
    e.m_logEnd = s.logEnd;
    e.m_dataStart = s.dataStart;
    e.m_logBlockCount = s.logBlockCount;
    e.m_blockIndex = s.blockIndex;
    e.m_nextBlockNumber = s.nextBlockNumber;
}



std::int64_t FilePosition(CLogEngine& e) {
    return static_cast<std::int64_t>(e.m_logFile.Position());
}

// The database folder and table name a definition is looked for under.
struct Target {
    bool valid = false;
    std::string folder;
    std::string table;
};

// "0" to "10" written as plain decimal numbers.
bool IsSmallNumberText(const std::string& text) {
    for (int n = 0; n <= 10; ++n) {
        if (text == std::to_string(n)) return true;
    }
    return false;
}

// Drops a leading "<0..10>_" that the save added to the recovered name.
std::string WithoutCopyNumber(CLogEngine& e, const std::string& name) {
    if (e.StopRequested()) return name;
    const std::size_t underscore = name.find('_');
    if (underscore == std::string::npos || underscore == 0) return name;
    // Takes off one number at most: "2_sales" gives "sales", "2_3_x" gives "3_x", and "12_sales"
    // stays whole.
    if (!IsSmallNumberText(name.substr(0, underscore))) return name;
    return name.substr(underscore + 1);
}

bool FolderExists(CLogEngine& e, const std::string& name) {
    return FindTableFolderEntry(e.m_app.dataFolder, name, true, e.redo.m_lowerCaseNames)
        .has_value();
}

// Step 3: the folder of the database, mapping the databases the program made
// itself ("Binary_recovered_sales", "recovered_2_sales") back to their source.
Target FormTarget(CLogEngine& e, std::string& database, const std::string& table) {
    SchemaWork& w = e.schema;
    Target t;
    t.table = table;
    if (FolderExists(e, database)) {
        t.valid = true;
        t.folder = database;
        return t;
    }
    // Changes the caller's string: from here on the rest of LoadOnce, the log search included,
    // works with the lower-case name.
    database = platform::MakeLower(database);
    const std::size_t r = database.find('r');
    if (r == std::string::npos) return t;
    if (r > 0) {
        // Tokens are the texts before each "_", from the start.
        std::size_t start = 0;
        for (;;) {
            const std::size_t underscore = database.find('_', start);
            // For "binary_recovered_sales" the tokens are "binary" and then "recovered", which
            // leaves "sales". An empty token, as in "a__b", ends the scan.
            if (underscore == std::string::npos || underscore == start) break;
            if (database.compare(start, underscore - start, "recovered") == 0) {
                const std::string recovered = WithoutCopyNumber(e, database.substr(underscore + 1));
                t.valid = true;
                t.folder = FolderExists(e, recovered) ? recovered : database;
                return t;
            }
            start = underscore + 1;
        }
        // No token matched, but the target still counts as valid under its lower-case name, so
        // LoadOnce goes on to look for the .frm and can fall back on the log search.
        t.valid = true;
        t.folder = database;
        return t;
    }
    // Set for a name that starts with "r" and has no folder, before its first token is compared
    // with "recovered". SearchForNewName reads the flag to choose its variant, and LoadOnce clears
    // it at the start of each name.
    w.m_recoveredDatabaseFlag = 1;
    const std::size_t underscore = database.find('_');
    if (underscore == std::string::npos) return t;
    t.valid = true;
    t.folder = database.substr(0, underscore) == "recovered"
                   ? WithoutCopyNumber(e, database.substr(underscore + 1))
                   : database;
    return t;
}

// What one load found: the path it opened, or a new name to load next.
struct Step {
    // Filled when a .frm was opened. haveNext comes from the log search, which runs when no .frm
    // was found, so a step has one of the two or neither.
    std::string path;
    bool haveNext = false;
    std::string nextDatabase;
    std::string nextTable;
    // True when the cursor has to return to the saved state after the whole chain; otherwise saved
    // holds just its defaults.
    bool restoreAfter = false;
    CursorState saved;
};

// A name without "/" goes whole into database and leaves table empty, which SearchWindow refuses
// as a new name.
void SplitName(const std::string& name, std::string& database, std::string& table) {
    const std::size_t slash = name.find('/');
    database = slash == std::string::npos ? name : name.substr(0, slash);
    table = slash == std::string::npos ? std::string() : name.substr(slash + 1);
}

// The window after a deleted dictionary name that is not this table's: up to
// 22 bytes in which an insert of the dictionary may give the new name. True
// when it read one.
bool SearchWindow(CLogEngine& e, std::string& database, std::string& table, Target& target,
                  Step& step) {
    SchemaWork& w = e.schema;
    e.m_logPosition = FilePosition(e);
    e.StepForwardLogByte();
    e.StepForwardLogByte();
    e.SkipLogBytes8();
    for (int attempt = 0; attempt < 22 && !e.StopRequested(); ++attempt) {
        // When one of these tests fails, the loop goes on from where the cursor now stands;
        // nothing is rewound. The 22 therefore counts attempts, and an attempt that gets past the
        // first test reads more than one byte.
        if (e.ReadLogByteCounted() != 148) continue;
        e.m_logPosition = FilePosition(e);
        if (FindUndoInsertRecord(e) == 0) continue;
        if (e.ReadLogByteCounted() != 13) continue;
        e.StepForwardLogByte();
        if (e.ReadLogByteCounted() != 1) continue;
        for (int k = 0; k < 4; ++k) e.StepForwardLogByte();
        e.SkipFlaggedLogField();
        e.StepForwardLogByte();
        e.StepForwardLogByte();
        const std::uint8_t length = e.ReadLogByteCounted();
        // The name runs on into the next block, so the block counters are moved before the text is
        // read across the boundary.
        if (length > e.m_bytesLeft) {
            ++e.m_blockIndex;
            ++e.m_nextBlockNumber;
        }
        const std::string name = DecodeTableFileName(e.ReadTextAcrossBlocks(length));
        w.m_newNameFound = 1;
        if (!name.empty()) {
            SplitName(name, w.m_newDatabaseName, w.m_newTableName);
            table = w.m_newTableName;
            // A move to another database is not followed, nor is a name without a table part: both
            // strings are cleared and haveNext stays false.
            if (w.m_newTableName.empty() ||
                platform::CompareNoCase(w.m_newDatabaseName, database) != 0) {
                database.clear();
                table.clear();
                target.valid = false;
            } else {
                step.haveNext = true;
                step.nextDatabase = database;
                step.nextTable = table;
                step.restoreAfter = false;
            }
        }
        return true;
    }
    return false;
}

// Step 4: the search of the redo log for the table's new name.
void SearchForNewName(CLogEngine& e, std::string& database, std::string& table, Target& target,
                      Step& step) {
    SchemaWork& w = e.schema;
    RedoScannerServices* scanner = w.m_redoScanner;
    // Variant B covers the names that reach the last part of FormTarget. For them an insert of
    // type 11 does not end the search, and a new name is accepted without comparing its database.
    const bool variantB = w.m_recoveredDatabaseFlag == 1;
    const CursorState saved = SaveCursor(e);

    // Taking a new name read by the dictionary record readers.
    const auto takeNewName = [&]() {
        if (!variantB && (w.m_newTableName.empty() ||
                          platform::CompareNoCase(w.m_newDatabaseName, database) != 0)) {
            database.clear();
            table.clear();
            target.valid = false;
            return;
        }
        // The cursor is not put back here. The next load may have to search for a further rename
        // and then goes on from this point; LoadRedoTableDefinition restores it at the end.
        step.haveNext = true;
        step.nextDatabase = database;
        step.nextTable = table;
        step.restoreAfter = true;
        step.saved = saved;
    };

    while (e.m_bytesLeft > 0 && !e.StopRequested()) {
        e.m_logPosition = FilePosition(e);
        if (e.ReadLogByteCounted() == 148) {
            e.m_logPosition = FilePosition(e);
            if (FindUndoInsertRecord(e) != 0) {
                const std::uint8_t type = e.ReadLogByteCounted();
                if (type == 11 && !variantB) {
                    // An insert into the dictionary: the table is being made,
                    // not renamed.
                    if (e.ReadLogByteCounted() == 0 && e.ReadLogByteCounted() == 1) {
                        // Step is still empty here, so the chain of names ends with this load.
                        RestoreCursor(e, saved);
                        return;
                    }
                } else if (type == 14 && scanner != nullptr) {
                    const std::uint8_t undoNumber = e.ReadLogByteCounted();
                    if (e.ReadLogByteCounted() == 1) {
                        if (undoNumber == 0) {
                            // Has to be worked out before the read, which moves the cursor past
                            // these bytes.
                            const bool across = e.m_bytesLeft < 4;
                            const std::uint64_t value = e.ReadBigEndianAcrossBlocks(4, true);
                            if (value == 1) {
                                scanner->ReadDictionaryRecordChain1(e);
                                if (w.m_newNameListed != 0) {
                                    if (!variantB && across) {
                                        // When the value was split over two blocks, a new name
                                        // that a listed table already bears is not taken, and the
                                        // search ends without a next name. The comparison uses the
                                        // table name alone, not the database.
                                        for (const auto& listed : e.m_app.redoTables) {
                                            if (platform::CompareNoCase(listed->tableName,
                                                                        w.m_newTableName) == 0)
                                                return;
                                        }
                                    }
                                    table = w.m_newTableName;
                                    w.m_newNameFound = 1;
                                    takeNewName();
                                    return;
                                }
                            } else if (value == 0) {
                                scanner->ReadDictionaryRecordChain0(e);
                                table = w.m_newTableName;
                                w.m_newNameFound = 1;
                                takeNewName();
                                return;
                            }
                        } else {
                            e.m_logPosition = FilePosition(e);
                            // Cleared so that the test after SearchWindow sees a name from this
                            // window, not one left by an earlier read.
                            w.m_newNameFound = 0;
                            std::string deletedDatabase, deletedTable;
                            SplitName(DecodeTableFileName(scanner->ReadDictionaryTableName(e)),
                                      deletedDatabase, deletedTable);
                            // Compared with the mapped folder, since database may still hold the
                            // "recovered" form of the name.
                            if (platform::CompareNoCase(deletedDatabase, target.folder) == 0 &&
                                platform::CompareNoCase(deletedTable, target.table) == 0) {
                                // The log drops this very table.
                                w.m_dictionaryTableName.clear();
                                target.valid = false;
                                RestoreCursor(e, saved);
                                return;
                            }
                            if (SearchWindow(e, database, table, target, step) && w.m_newNameFound)
                                return;
                        }
                    }
                }
            }
        }
        if (e.m_bytesLeft == 0) e.EnterNextBlockCounted();
    }
}

void FillCurrentTable(CLogEngine& e, const FrmTable& ft) {
    // Columns and keys are appended below, so filling the same table twice would double them.
    TableInfo* t = e.m_currentTable;
    if (t == nullptr || ft.outcome != FrmOutcome::Read) return;
    t->frmVersion = ft.version;
    for (const FrmColumn& c : ft.columns) {
        ColumnInfo& ci = t->AddColumnInfo();
        t->columnCount = ft.fieldCount;
        t->nullableColumnCount = ft.nullFieldCount;
        ci.name = c.name;
        t->columnNames.push_back(c.name);
        ci.typeName = c.typeName;
        ci.typeCode = c.typeCode;
        ci.length = c.length;
        ci.characterSet = c.characterSet;
        ci.storedLength = c.storedLength;
        ci.bytesPerCharacter = c.bytesPerCharacter;
        ci.fractionDigits = c.fractionDigits;
        ci.commentLength = c.commentLength;
        ci.comment = c.comment;
        ci.signText = c.signText;
        ci.packFlagsHigh = c.packFlagsHigh;
        ci.nullText = c.nullText;
        ci.autoIncrement = c.autoIncrement;
        ci.members = c.members;
        // For enum and set a known storage size replaces the length assigned above, so this has to
        // follow that assignment.
        if ((c.typeName == "enum" || c.typeName == "set") && c.storageSize != 0)
            ci.length = c.storageSize;
        ci.scale = c.scale;
        ci.defaultText = c.defaultText;
        // Keeps the address of the element, so what AddColumnInfo returns must stay in place while
        // further columns are added.
        t->columnArray.push_back(&ci);
    }
    for (const KeysInformation& k : ft.keys) {
        if (k.kind == "Primary Key") t->primaryKeyParts.push_back("Primary Key");
        t->keys.push_back(k);
    }
    // Receives nothing but the engine, so the columns and keys have to be in the current table by
    // now.
    ChooseKeyColumns(e);
}

// Steps 1 to 5 for one name.
Step LoadOnce(CLogEngine& e, std::string database, std::string table, bool maySearch) {
    SchemaWork& w = e.schema;
    Step step;
    w.m_recoveredDatabaseFlag = 0;
    if (database == "mysql") return step;
    Target target = FormTarget(e, database, table);
    if (!target.valid) return step;
    const auto file =
        FindFrmFile(e.m_app.dataFolder, target.folder, target.table, e.redo.m_lowerCaseNames);
    if (!file) {
        // The last load of a chain may not search, since a name it found could not be followed any
        // more. A nonzero m_ibdataDictionaryPass turns the search off as well.
        if (maySearch && w.m_ibdataDictionaryPass == 0)
            SearchForNewName(e, database, table, target, step);
        return step;  // this name's own file does not exist
    }
    const FrmTable ft = ReadFrmTable(e, *file, FrmReadOptions{true, true});
    ReportFrmReading(e, ft);
    // For the other outcomes the path is returned even if FillCurrentTable added nothing, so a
    // path does not prove that columns were read.
    if (ft.outcome == FrmOutcome::NotOpened) return step;
    FillCurrentTable(e, ft);
    step.path = file->string();
    return step;
}

}  // namespace

std::string LoadRedoTableDefinition(CLogEngine& e, std::string database, std::string table) {
    // Lower-case keys of the names already tried. They stop a cycle such as a to b and back to a,
    // and treat names that differ in case alone as one.
    std::set<std::string> seen{platform::MakeLower(database + "/" + table)};
    std::string result;
    const CursorState* restoreTo = nullptr;
    std::vector<Step> chain;
    // restoreTo points into this vector. The loop adds at most kMaxRenames + 1 steps, so the
    // reserve rules out a reallocation that would leave the pointer dangling.
    chain.reserve(kMaxRenames + 1);
    for (int depth = 0; depth <= kMaxRenames; ++depth) {
        chain.push_back(LoadOnce(e, database, table, depth < kMaxRenames));
        const Step& step = chain.back();
        // The caller gets the path opened under the name it passed in. A definition found under a
        // later name fills the current table but leaves the result empty.
        if (depth == 0) result = step.path;
        // The outermost load that asked for it has the last word on where the
        // cursor ends.
        if (step.haveNext && step.restoreAfter && restoreTo == nullptr) restoreTo = &step.saved;
        if (!step.haveNext || e.StopRequested()) break;
        if (!seen.insert(platform::MakeLower(step.nextDatabase + "/" + step.nextTable)).second)
            break;
        database = step.nextDatabase;
        table = step.nextTable;
    }
    if (restoreTo != nullptr) RestoreCursor(e, *restoreTo);
    return result;
}
