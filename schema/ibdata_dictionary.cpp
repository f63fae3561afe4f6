#include "schema/ibdata_dictionary.h"

#include <array>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "platform/text.h"
#include "schema/compressed_id.h"
#include "schema/innodb_page.h"
#include "schema/name_encoding.h"
#include "schema/redo_definition.h"

namespace {

constexpr std::uint64_t kPageSize = 16384;
constexpr std::uint64_t kRootPage = 8;
constexpr int kMaxLevel = 5;
// Redundant-format pages: the infimum's next-record field, and the supremum.
constexpr std::uint32_t kFirstRecordField = 99;
constexpr std::uint32_t kSupremum = 116;

using Page = InnoDbPage;

bool ReadPage(CLogEngine& e, std::uint64_t number, Page& page) {
    return ReadInnoDbPage(e.m_dictionaryFile, number, page);
}

// The first field of the record at origin r of a redundant-format page: its
// length from the field-end offsets before the 6-byte header (one byte each
// when the header's short flag is set, else two). False when the record does
// not lie inside the page.
bool RecordKey(const Page& page, std::uint32_t r, std::uint32_t& keyLength) {
    if (r < 120 || r >= kPageSize) return false;
    const bool shortOffsets = (page.b[r - 3] & 1) != 0;
    keyLength = shortOffsets ? (page.b[r - 7] & 0x7Fu) : (page.BE16(r - 8) & 0x3FFFu);
    return r + keyLength <= kPageSize;
}

void Damage(CLogEngine& e, const std::filesystem::path& path, const std::string& what) {
    e.LogFailure("The table dictionary in " + platform::DisplayText(path.string()) +
                 " is damaged: " + what + "; the tables read before it are kept.");
}

// Walks the record chain of one page, calling `visit(r, keyLength)` for each
// record; ends at the record count, the supremum, a record outside the page
// or one met twice.
template <class Visit>
void WalkRecords(CLogEngine& e, const std::filesystem::path& path, std::uint64_t pageNumber,
                 const Page& page, Visit visit) {
    std::uint32_t n = page.BE16(54);
    std::uint32_t r = page.BE16(kFirstRecordField);
    std::vector<bool> seen(kPageSize, false);
    while (n != 0 && !e.StopRequested()) {
        std::uint32_t keyLength = 0;
        if (r == kSupremum || !RecordKey(page, r, keyLength) || seen[r]) {
            Damage(e, path,
                   platform::Format("the record chain of page %llu breaks at offset %u",
                                    static_cast<unsigned long long>(pageNumber), r));
            return;
        }
        seen[r] = true;
        const std::uint32_t next = page.BE16(r - 2);
        visit(r, keyLength);
        r = next;
        --n;
    }
}

}  // namespace

void WalkIbdataDictionaryPages(CLogEngine& e) {
    SchemaWork& w = e.schema;
    const std::filesystem::path path = e.m_dictionaryFile.Path();
    const std::uint64_t pageCount = e.m_dictionaryFile.Length() / kPageSize;
    w.m_ibdataChildPages.clear();
    e.SendToFrame(UWM_PROGRESS, kProgressCreate,
                  static_cast<std::intptr_t>(w.m_ibdataLevelPages.size()));
    Page page;
    Page child;
    // A child is listed once, and only when it lies on the level below its
    // parent: a page that names itself, its own level or a level above would
    // otherwise multiply the pages to read at every level.
    std::set<std::uint64_t> listed;
    for (const std::uint64_t p : w.m_ibdataLevelPages) {
        if (e.StopRequested()) {
            w.m_ibdataChildPages.clear();
            return;
        }
        e.SendToFrame(UWM_PROGRESS, kProgressStep, 0);
        if (!ReadPage(e, p, page)) {
            Damage(e, path,
                   platform::Format("page %llu is not whole in the file",
                                    static_cast<unsigned long long>(p)));
            continue;
        }
        const std::uint16_t level = page.BE16(64);
        std::uint64_t offLevel = 0;
        WalkRecords(e, path, p, page, [&](std::uint32_t r, std::uint32_t keyLength) {
            const std::uint32_t number = page.BE32(r + keyLength);
            if (number >= pageCount || r + keyLength + 4 > kPageSize) {
                Damage(e, path,
                       platform::Format("page %llu points to page %u, outside the file",
                                        static_cast<unsigned long long>(p), number));
                return;
            }
            if (listed.count(number) != 0) return;  // met before: read once
            if (level == 0 || !ReadPage(e, number, child) || child.BE16(64) + 1 != level) {
                ++offLevel;
                return;
            }
            listed.insert(number);
            w.m_ibdataChildPages.push_back(number);
        });
        if (offLevel != 0) {
            Damage(e, path,
                   platform::Format("page %llu (level %u) points to %llu page(s) not on the "
                                    "level below it",
                                    static_cast<unsigned long long>(p), level,
                                    static_cast<unsigned long long>(offLevel)));
        }
    }
    e.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
}

void ReadIbdataDictionary(CLogEngine& e, const std::filesystem::path& ibdataPath) {
    SchemaWork& w = e.schema;
    e.m_dictionaryFile.Close();
    // A file that exists but will not open yet (a server still starting or
    // stopping) gets a few more tries; a missing one gets none.
    std::error_code ec;
    const bool exists = std::filesystem::is_regular_file(ibdataPath, ec);
    bool opened = false;
    for (int attempt = 0; exists && attempt < 5 && !e.StopRequested(); ++attempt) {
        if (e.m_dictionaryFile.Open(ibdataPath)) {
            opened = true;
            break;
        }
        for (int slice = 0; slice < 10 && !e.StopRequested(); ++slice) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (!opened) {
        if (!e.StopRequested()) {
            e.LogFailure("The table dictionary " + platform::DisplayText(ibdataPath.string()) +
                         " cannot be opened; no table was read from it.");
        }
        return;
    }

    Page page;
    if (w.m_ibdataChildPages.empty()) {
        if (!ReadPage(e, kRootPage, page) || page.BE32(4) != kRootPage) {
            Damage(e, ibdataPath, "page 8 is missing or is not the root of the table dictionary");
        } else {
            const std::uint16_t level = page.BE16(64);
            if (level == 0) {
                w.m_ibdataChildPages = {kRootPage};
            } else if (level <= kMaxLevel) {
                w.m_ibdataLevelPages.clear();
                for (int l = 0; l < level && !e.StopRequested(); ++l) {
                    if (l == 0) {
                        w.m_ibdataLevelPages = {kRootPage};
                    } else {
                        w.m_ibdataLevelPages = w.m_ibdataChildPages;
                    }
                    WalkIbdataDictionaryPages(e);
                }
            } else {
                Damage(e, ibdataPath, platform::Format("the root page has level %u", level));
            }
        }
    }

    for (const std::uint64_t p : std::vector<std::uint64_t>(w.m_ibdataChildPages)) {
        if (e.StopRequested()) {
            w.m_ibdataChildPages.clear();
            break;
        }
        if (!ReadPage(e, p, page)) {
            Damage(e, ibdataPath,
                   platform::Format("page %llu is not whole in the file",
                                    static_cast<unsigned long long>(p)));
            continue;
        }
        WalkRecords(e, ibdataPath, p, page, [&](std::uint32_t r, std::uint32_t keyLength) {
            const std::string key(reinterpret_cast<const char*>(page.b.data() + r), keyLength);
            const std::size_t slash = key.find('/');
            const std::string database =
                slash == std::string::npos ? std::string() : DecodeTableFileName(key.substr(0, slash));
            const std::string table =
                slash == std::string::npos ? key : DecodeTableFileName(key.substr(slash + 1));
            if (database.empty() || platform::CompareNoCase(database, "mysql") == 0) {
                // Not listed, but its records are known to be the server's own.
                if (r + keyLength + 13 + 8 <= kPageSize)
                    w.m_ibdataUnlistedTables[page.BE64(r + keyLength + 13)] =
                        database.empty() ? table : database + "." + table;
                return;
            }
            if (r + keyLength + 13 + 8 > kPageSize) {
                Damage(e, ibdataPath, "a record runs past the end of its page");
                return;
            }
            auto info = std::make_unique<TableInfo>();
            TableInfo* t = info.get();
            e.m_currentTable = t;
            t->databaseName = database;
            t->tableName = table;
            // Past the transaction id (6 bytes) and the roll pointer (7).
            t->tableId = page.BE64(r + keyLength + 13);
            w.m_tableIds.push_back(t->tableId);
            w.m_compressedTableId = CompressedTableId(t->tableId);
            w.m_compressedTableIds.push_back(w.m_compressedTableId);
            (void)LoadRedoTableDefinition(e, database, table);
            e.m_app.redoTables.push_back(std::move(info));
        });
    }
    e.m_dictionaryFile.Close();
}
