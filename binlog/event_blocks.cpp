#include "binlog/event_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "binlog/definition_file.h"
#include "binlog/statement_names.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace {

// Readers side by side, on the processors that the scan's own thread and the
// definition files' two appenders leave; more gain nothing once those are the
// slowest.
constexpr unsigned kMostReaders = 4;
// Room for the header and the table id of a rows event that reaches past its
// chunk.
constexpr std::size_t kSmallestBlock = 64;
// Room past a chunk's end for the rest of its last event, which mostly fits.
constexpr std::size_t kOverhang = 64 * 1024;

}  // namespace

namespace {

// What a statement says, as the scan reads it: its verb, and the table a
// CREATE TABLE, INSERT, UPDATE or DELETE names; of a CREATE, ALTER or
// RENAME, the hash of its text. `defaultDatabase` is true where the name has no database
// of its own, so that the event's default database stands for it.
struct ParsedStatement {
    EventBlock::Query::Verb verb = EventBlock::Query::kOther;
    bool named = false;
    bool defaultDatabase = false;
    std::string database;
    std::string table;
    std::uint64_t hash = 0;
};

ParsedStatement ParseStatement(std::string_view statement, const std::string& defaultDatabase) {
    using Query = EventBlock::Query;
    ParsedStatement p;
    // The leading blanks and comments are passed over once: the parsers go
    // on from the verb.
    const StatementStart verb = FindStatementVerb(statement);
    if (VerbIs(verb.verb, "BEGIN")) {
        p.verb = Query::kBegin;
    } else if (VerbIs(verb.verb, "CREATE")) {
        p.verb = Query::kCreate;
        p.named = ParseCreateTableName(statement, verb, defaultDatabase, p.database, p.table);
        p.hash = StatementHash(statement);
    } else if (VerbIs(verb.verb, "ALTER") || VerbIs(verb.verb, "RENAME")) {
        p.verb = Query::kChange;
        p.hash = StatementHash(statement);
    } else {
        std::string kind;
        if (ParseStatementTarget(statement, verb, defaultDatabase, kind, p.database, p.table)) {
            p.named = true;
            p.verb = kind == "insert"   ? Query::kInsert
                     : kind == "delete" ? Query::kDelete
                                        : Query::kUpdate;
        }
    }
    // A name given without a database takes the default one; one given with
    // a database that happens to be the default is told apart by reading the
    // statement again with another default.
    if (p.named && p.database == defaultDatabase) {
        const std::string other = defaultDatabase + "_";
        std::string database, table, kind;
        if (p.verb == Query::kCreate)
            (void)ParseCreateTableName(statement, verb, other, database, table);
        else
            (void)ParseStatementTarget(statement, verb, other, kind, database, table);
        p.defaultDatabase = database == other;
    }
    return p;
}

}  // namespace

// The statements a reading thread parsed, but those of rows (INSERT, UPDATE,
// DELETE), by their text: a log repeats them (a dump loaded into database after
// database makes the same statements under another default database), and
// one found here is compared, not parsed or hashed again. A fixed number of
// texts of a bounded size, so that memory stays the same however long the
// log.
struct EventBlockReader::StatementMemo {
    static constexpr std::size_t kSets = 512;  // of two texts each
    static constexpr std::size_t kLongest = 8 * 1024;
    static constexpr std::size_t kMostBytes = 1024 * 1024;
    struct Entry {
        std::string text;
        ParsedStatement parsed;
        bool used = false;
    };
    std::vector<Entry> entries = std::vector<Entry>(2 * kSets);
    std::vector<std::uint8_t> older = std::vector<std::uint8_t>(kSets);  // the way to replace
    std::size_t bytes = 0;

    // Its size and eight words spread over it: the texts a log repeats share
    // their start and end (a client's comment, the table options) and differ
    // in between. Two texts alike there share a set; the whole text is
    // compared anyway.
    static std::size_t Set(std::string_view text) {
        const std::size_t n = text.size();
        std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
        if (n < 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data(), n);
            h ^= word;
        } else {
            for (std::size_t i = 0; i < 8; ++i) {
                std::uint64_t word = 0;
                std::memcpy(&word, text.data() + i * (n - 8) / 7, 8);
                h = (h ^ word) * 0xFF51AFD7ED558CCDull;
                h ^= h >> 29;
            }
        }
        return static_cast<std::size_t>(h % kSets);
    }
    const ParsedStatement* Find(std::string_view text) {
        if (text.empty() || text.size() > kLongest) return nullptr;
        const std::size_t set = Set(text);
        for (std::size_t way = 0; way < 2; ++way) {
            const Entry& e = entries[2 * set + way];
            if (e.used && e.text.size() == text.size() &&
                std::memcmp(e.text.data(), text.data(), text.size()) == 0) {
                older[set] = static_cast<std::uint8_t>(1 - way);
                return &e.parsed;
            }
        }
        return nullptr;
    }
    void Keep(std::string_view text, const ParsedStatement& parsed) {
        if (text.empty() || text.size() > kLongest) return;
        const std::size_t set = Set(text);
        const std::size_t way = older[set];
        Entry& e = entries[2 * set + way];
        const std::size_t freed = e.used ? e.text.size() : 0;
        if (bytes - freed + text.size() > kMostBytes) return;
        bytes = bytes - freed + text.size();
        e.text.assign(text);
        e.parsed = parsed;
        e.used = true;
        older[set] = static_cast<std::uint8_t>(1 - way);
    }
};

namespace {

// The statement of a query event, read as the scan reads it (its verb, and the
// table a CREATE TABLE, INSERT, UPDATE or DELETE names), so that the scan's
// own thread, which records the events one after another, need not.
EventBlock::Query ReadQuery(const QueryEventView& view, std::uint64_t start, std::string& names,
                            bool ignoreCase, std::string& scratch,
                            EventBlockReader::StatementMemo& memo) {
    using Query = EventBlock::Query;
    Query q;
    q.statementOffset = static_cast<std::uint32_t>(view.statementOffset - start);
    q.statementSize = static_cast<std::uint32_t>(view.statement.size());
    const ParsedStatement* parsed = memo.Find(view.statement);
    ParsedStatement fresh;
    if (parsed == nullptr) {
        scratch.assign(view.database);  // the default database
        fresh = ParseStatement(view.statement, scratch);
        // The statements of rows are mostly each of their own: kept, they
        // would only push out the ones that come again.
        if (fresh.verb != Query::kInsert && fresh.verb != Query::kUpdate &&
            fresh.verb != Query::kDelete)
            memo.Keep(view.statement, fresh);
        parsed = &fresh;
    }
    q.verb = parsed->verb;
    if (q.verb == Query::kCreate) q.statementHash = parsed->hash;
    if (q.verb == Query::kChange) {
        q.namesAt = static_cast<std::uint32_t>(names.size());
        q.databaseLength = static_cast<std::uint32_t>(view.database.size());
        names.append(view.database);
        q.namesHash = parsed->hash;
    }
    if (parsed->named) {
        const std::string_view database =
            parsed->defaultDatabase ? std::string_view(view.database) : parsed->database;
        const std::string_view table = parsed->table;
        q.named = true;
        q.namesAt = static_cast<std::uint32_t>(names.size());
        q.databaseLength = static_cast<std::uint32_t>(database.size());
        q.tableLength = static_cast<std::uint32_t>(table.size());
        q.namesHash = BinlogNamesHash(database, table, ignoreCase);
        q.system = platform::CompareNoCase(database, "mysql") == 0;
        names.append(database);
        names.append(table);
    }
    return q;
}

}  // namespace

bool ScanVerifiesChecksum(std::uint8_t type) {
    return type != kFormatDescriptionEvent && !IsRowsEvent(type);
}

EventBlockReader::EventBlockReader(std::size_t blockSize)
    : blockSize_(std::max(blockSize, kSmallestBlock)) {}

EventBlockReader::~EventBlockReader() {
    Stop();
}

void EventBlockReader::Start(platform::ReadOnlyFile file, const FormatDescription& fde,
                             std::uint64_t position, std::uint64_t length, bool threaded) {
    Stop();
    file_ = std::move(file);
    fde_ = fde;
    verify_ = fde.checksum == ChecksumAlgorithm::kCrc32;
    checksumLength_ = fde.ChecksumLength();
    mapIdWidth_ = TableIdWidth(fde, kTableMapEvent);
    rowsIdWidth_ = {TableIdWidth(fde, kWriteRowsEventV1),  TableIdWidth(fde, kUpdateRowsEventV1),
                    TableIdWidth(fde, kDeleteRowsEventV1), TableIdWidth(fde, kWriteRowsEvent),
                    TableIdWidth(fde, kUpdateRowsEvent),   TableIdWidth(fde, kDeleteRowsEvent)};
    first_ = position;
    length_ = length;
    const std::uint64_t bytes = length > position ? length - position : 0;
    chunks_ =
        static_cast<std::size_t>(std::max<std::uint64_t>(1, (bytes + blockSize_ - 1) / blockSize_));
    nextClaim_ = released_ = walkChunk_ = endChunk_ = nextOut_ = 0;
    walkStart_ = position;
    walkEnded_ = cancel_ = walking_ = false;
    held_ = nullptr;
    ended_ = false;
    // A file of one block gains nothing from threads.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned readers =
        threaded && chunks_ > 1 ? std::clamp(cores > 3 ? cores - 3 : 1u, 1u, kMostReaders) : 0;
    // Each reader holds one block, one more waits for the scan per reader,
    // and the scan holds one.
    slots_.clear();
    slots_.resize(readers == 0 ? 1 : 2 * readers + 1);
    slotChanged_ = std::make_unique<std::condition_variable[]>(slots_.size());
    // Its pages are used only as blocks are read into them: a slot left
    // without a reader costs nothing.
    region_ = platform::MakeLargeRoom(slots_.size() * (blockSize_ + kOverhang));
    for (unsigned i = 0; i < readers; ++i) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // the blocks are read by the threads there are, or inside Next
        }
    }
    if (workers_.empty()) slots_.resize(1);
}

void EventBlockReader::Stop() {
    if (!workers_.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancel_ = true;
        }
        WakeAll();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }
    held_ = nullptr;
    ended_ = true;
    file_.Close();
}

const EventBlock* EventBlockReader::Next() {
    if (ended_) {
        held_ = nullptr;
        return nullptr;
    }
    if (workers_.empty()) {
        Slot& slot = slots_.front();
        ReadChunk(slot, nextOut_, walkStart_);
        std::uint64_t next = 0;
        if (Walk(slot, walkStart_, next)) walkStart_ = next;
        if (!memo_) memo_ = std::make_unique<StatementMemo>();
        Note(slot.block, *memo_);
        ++nextOut_;
        ended_ = slot.block.end != BinlogFileReader::Step::kEvent;
        held_ = &slot;
        return &slot.block;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (held_ != nullptr) {
        held_->phase = Phase::kFree;
        ++released_;
        held_ = nullptr;
        // One slot more: room for one reader's next chunk. The reader is
        // woken with the lock let go, so that it need not wait for it.
        lock.unlock();
        work_.notify_one();
        lock.lock();
    }
    const std::size_t at = nextOut_ % slots_.size();
    Slot& slot = slots_[at];
    // The walk always ends in a block that says how, so this one comes.
    slotChanged_[at].wait(lock,
                          [&] { return slot.phase == Phase::kReady && slot.chunk == nextOut_; });
    ++nextOut_;
    held_ = &slot;
    ended_ = slot.block.end != BinlogFileReader::Step::kEvent;
    return &slot.block;
}

void EventBlockReader::Work() {
    StatementMemo memo;  // this thread's own
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (cancel_) return;
        // The walk first: every block waits for it, and it is one reader's
        // at a time.
        if (!walking_ && !walkEnded_) {
            const Slot& next = slots_[walkChunk_ % slots_.size()];
            if (next.phase == Phase::kRead && next.chunk == walkChunk_) {
                WalkOn(lock);
                continue;
            }
        }
        // Then the notes of the earliest chunk walked, which the scan wants first.
        if (Slot* walked = WalkedSlot()) {
            walked->phase = Phase::kNoting;
            lock.unlock();
            Note(walked->block, memo);
            lock.lock();
            walked->phase = Phase::kReady;
            const std::size_t at = static_cast<std::size_t>(walked - slots_.data());
            lock.unlock();
            slotChanged_[at].notify_all();
            lock.lock();
            continue;
        }
        // Then a further chunk, when there is room for it; chunks past the
        // walk's end are not needed.
        const bool moreToRead = nextClaim_ < chunks_ && !(walkEnded_ && nextClaim_ > endChunk_);
        if (moreToRead && nextClaim_ < released_ + slots_.size()) {
            const std::size_t chunk = nextClaim_++;
            Slot& slot = slots_[chunk % slots_.size()];
            slot.chunk = chunk;
            slot.phase = Phase::kReading;
            // Where the walk stands: no event of the chunk begins before it.
            const std::uint64_t walked = walkStart_;
            lock.unlock();
            ReadChunk(slot, chunk, walked);
            lock.lock();
            slot.phase = Phase::kRead;
            continue;  // the walk may be waiting for just this chunk
        }
        // Nothing left for this reader once the walk has ended and every
        // block it reached is noted or being noted.
        if (walkEnded_) return;
        work_.wait(lock);
    }
}

void EventBlockReader::WalkOn(std::unique_lock<std::mutex>& lock) {
    walking_ = true;
    std::size_t walked = 0;
    for (;;) {
        const std::size_t chunk = walkChunk_;
        Slot& slot = slots_[chunk % slots_.size()];
        slot.phase = Phase::kWalking;
        const std::uint64_t first = walkStart_;
        lock.unlock();
        std::uint64_t next = 0;
        const bool more = Walk(slot, first, next);
        lock.lock();
        slot.phase = Phase::kWalked;
        ++walked;
        if (!more) {
            walkEnded_ = true;
            endChunk_ = chunk;
            break;
        }
        walkChunk_ = chunk + 1;
        walkStart_ = next;
        const Slot& after = slots_[walkChunk_ % slots_.size()];
        if (after.phase != Phase::kRead || after.chunk != walkChunk_) break;
    }
    walking_ = false;
    const bool ended = walkEnded_;
    lock.unlock();
    // This reader notes one of the chunks walked; the others are for
    // readers waiting, and once the walk has ended every reader may finish.
    if (ended) {
        WakeAll();
    } else {
        for (std::size_t i = 1; i < walked; ++i) work_.notify_one();
    }
    lock.lock();
}

EventBlockReader::Slot* EventBlockReader::WalkedSlot() {
    Slot* earliest = nullptr;
    for (Slot& slot : slots_)
        if (slot.phase == Phase::kWalked && (earliest == nullptr || slot.chunk < earliest->chunk))
            earliest = &slot;
    return earliest;
}

void EventBlockReader::WakeAll() {
    for (std::size_t i = 0; i < slots_.size(); ++i) slotChanged_[i].notify_all();
    work_.notify_all();
}

void EventBlockReader::ReadChunk(Slot& slot, std::size_t chunk, std::uint64_t walked) {
    EventBlock& b = slot.block;
    slot.chunkStart = first_ + static_cast<std::uint64_t>(chunk) * blockSize_;
    slot.want = slot.chunkStart < length_ ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                blockSize_, length_ - slot.chunkStart))
                                          : 0;
    slot.held = 0;
    slot.readError.clear();
    slot.noMemory = false;
    // A block grown for one large event goes back to the common size.
    const std::size_t room = blockSize_ + kOverhang;
    if (b.capacity < room || b.capacity > 2 * room) {
        b.grown.reset();
        if (region_) {
            b.storage = reinterpret_cast<std::uint8_t*>(region_.get()) +
                        static_cast<std::size_t>(&slot - slots_.data()) * room;
        } else {
            b.grown.reset(new (std::nothrow) std::uint8_t[room]);
            b.storage = b.grown.get();
        }
        // With no room, nothing is held: the walk finds no memory for its
        // first event.
        b.capacity = b.storage != nullptr ? room : 0;
    }
    // No event begins in a chunk that a large event before covers whole.
    if (walked >= slot.chunkStart + slot.want) return;
    slot.held = file_.ReadAt(slot.chunkStart, std::span<std::uint8_t>(b.storage, slot.want),
                             slot.readError);
}

bool EventBlockReader::Ensure(Slot& slot, std::uint64_t end) {
    if (end <= slot.chunkStart + slot.held) return true;
    if (end > length_ || !slot.readError.empty() || slot.noMemory) return false;
    EventBlock& b = slot.block;
    const std::size_t need = static_cast<std::size_t>(end - slot.chunkStart);
    if (need > b.capacity) {
        // The bytes held stay where they are when there is no room for more.
        std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[need]);
        if (!grown) {
            slot.noMemory = true;
            return false;
        }
        if (slot.held != 0) std::memcpy(grown.get(), b.storage, slot.held);
        b.grown = std::move(grown);
        b.storage = b.grown.get();
        b.capacity = need;
    }
    slot.held += file_.ReadAt(slot.chunkStart + slot.held,
                              std::span<std::uint8_t>(b.storage + slot.held, need - slot.held),
                              slot.readError);
    return end <= slot.chunkStart + slot.held;
}

bool EventBlockReader::Walk(Slot& slot, std::uint64_t first, std::uint64_t& next) {
    using Step = BinlogFileReader::Step;
    EventBlock& b = slot.block;
    b.start = first;
    b.skip = static_cast<std::size_t>(std::min<std::uint64_t>(first - slot.chunkStart, slot.held));
    b.length = 0;
    b.events = 0;
    b.lastCut = false;
    b.end = Step::kEvent;
    b.message.clear();
    const std::uint64_t chunkEnd = slot.chunkStart + slot.want;
    const std::size_t minimum = kEventHeaderLength + checksumLength_;
    std::uint64_t at = first;
    auto endWith = [&](Step step, std::string message) {
        b.end = step;
        b.message = std::move(message);
    };
    // A read that fails says so; one that finds the file shorter, cut short.
    auto unreadable = [&](std::string cutMessage) {
        if (slot.noMemory)
            endWith(Step::kDamaged,
                    "not enough memory to read the event at offset " + std::to_string(at));
        else if (!slot.readError.empty())
            endWith(Step::kDamaged, slot.readError);
        else
            endWith(Step::kTruncated, std::move(cutMessage));
    };
    // The headers lie one after another, each found from the one before:
    // the bytes a few kilobytes ahead are fetched meanwhile, so that a walk
    // over a chunk another reader read does not wait on every header.
    constexpr std::size_t kFetchAhead = 2048;
    std::size_t fetched = b.skip;
    for (;;) {
        if (at >= length_) {
            endWith(Step::kEnd, {});
            break;
        }
        if (at >= chunkEnd) break;  // the next chunk's
        const std::size_t ahead =
            std::min(slot.held, static_cast<std::size_t>(at - slot.chunkStart) + kFetchAhead);
        for (; fetched < ahead; fetched += 64) __builtin_prefetch(b.storage + fetched);
        if (!Ensure(slot, at + kEventHeaderLength)) {
            unreadable(HeaderCutMessage(at));
            break;
        }
        const EventHeader h = EventHeaderAt(b.storage + (at - slot.chunkStart));
        // The next-position field is not checked (see BinlogFileReader::Next).
        if (!IsKnownEventType(h.type) || h.eventSize < minimum ||
            h.eventSize > kLargestBinlogEvent) {
            endWith(Step::kDamaged, DamagedHeaderMessage(at, h));
            break;
        }
        if (h.eventSize > length_ - at) {
            endWith(Step::kTruncated, EventCutMessage(at, h, length_ - at));
            break;
        }
        const bool needsWhole = h.type == kQueryEvent || h.type == kTableMapEvent ||
                                (verify_ && ScanVerifiesChecksum(h.type));
        // Of the rest, the bytes up to the chunk's end are there anyway.
        const std::uint64_t need =
            needsWhole ? h.eventSize
                       : std::min<std::uint64_t>(
                             h.eventSize, std::max<std::uint64_t>(kSmallestBlock, chunkEnd - at));
        if (!Ensure(slot, at + need)) {
            unreadable(EventCutMessage(at, h, slot.chunkStart + slot.held - at));
            break;
        }
        ++b.events;
        at += h.eventSize;
        // Cut: it reaches past the chunk, so it is the chunk's last.
        if (at > slot.chunkStart + slot.held) b.lastCut = true;
    }
    const std::uint64_t heldEnd = slot.chunkStart + slot.held;
    const std::uint64_t bytesEnd = b.lastCut ? heldEnd : std::min(heldEnd, at);
    b.length = bytesEnd > first ? static_cast<std::size_t>(bytesEnd - first) : 0;
    next = at;
    return b.end == Step::kEvent;
}

void EventBlockReader::Note(EventBlock& b, StatementMemo& memo) const {
    b.problems.clear();
    b.notes.clear();
    b.queries.clear();
    b.names.clear();
    b.namesIgnoreCase = namesIgnoreCase_;
    std::string scratch;  // the default database of the statement being read
    b.others.fill(0);
    b.otherTypes.fill(0);
    bool afterBegin = false;
    const std::span<const std::uint8_t> bytes = b.Bytes();
    // The last table map of each of a few table ids, by the id's low bits.
    struct Map {
        std::uint64_t tableId = 0;
        std::size_t offset = 0;
        std::size_t bodySize = 0;
        bool held = false;
    };
    std::array<Map, 256> maps{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < b.events; ++i) {
        const std::uint8_t* p = bytes.data() + at;
        const EventHeader h = EventHeaderAt(p);
        const std::uint64_t start = b.start + at;
        bool problem = false;
        // Events whose checksum is checked are always whole.
        if (verify_ && ScanVerifiesChecksum(h.type) &&
            !EventChecksumMatches(std::span<const std::uint8_t>(p, h.eventSize))) {
            b.problems.push_back({i, EventError(h.type, start, "checksum mismatch")});
            problem = true;
        }
        const bool rows = IsRowsEvent(h.type);
        if (!problem && h.type != kQueryEvent && h.type != kTableMapEvent && !rows) {
            ++b.others[h.type];
            b.otherTypes[h.type >> 6] |= std::uint64_t{1} << (h.type & 63);
            at += h.eventSize;
            continue;
        }
        // Made here and stored whole: the notes' memory was last read by the scan.
        EventBlock::Note note;
        note.offset = static_cast<std::uint32_t>(at);
        note.size = h.eventSize;
        note.timestamp = h.timestamp;
        note.type = h.type;
        std::uint8_t flags = problem ? EventBlock::kProblem : 0;
        const std::size_t bodySize = h.eventSize - kEventHeaderLength - checksumLength_;
        const std::uint8_t* body = p + kEventHeaderLength;
        if (h.type == kQueryEvent && !problem) {
            QueryEventView view;
            const BinlogStatus status = DecodeQueryEventView(
                fde_, h, {body, bodySize}, start + kEventHeaderLength, start, view);
            if (status.ok && view.statement == "BEGIN") {
                afterBegin = true;
                at += h.eventSize;
                continue;
            }
            if (status.ok) {
                flags |= EventBlock::kQuery;
                note.sameAs = static_cast<std::uint32_t>(b.queries.size());
                b.queries.push_back(
                    ReadQuery(view, start, b.names, namesIgnoreCase_, scratch, memo));
            }
        } else if (h.type == kTableMapEvent && bodySize >= mapIdWidth_) {
            const std::uint64_t tableId = LittleEndianAt(body, mapIdWidth_);
            note.tableId = tableId;
            flags |= EventBlock::kTableId;
            Map& map = maps[tableId & (maps.size() - 1)];
            if (!problem) {
                if (map.held && map.tableId == tableId && map.bodySize == bodySize &&
                    std::memcmp(bytes.data() + map.offset + kEventHeaderLength, body, bodySize) ==
                        0) {
                    flags |= EventBlock::kSameMap;
                    note.sameAs = static_cast<std::uint32_t>(map.offset);
                }
                map = {tableId, at, bodySize, true};
                flags |= EventBlock::kMapHash;
                note.mapHash = MapBodyHash(std::string_view(
                    reinterpret_cast<const char*>(body) + mapIdWidth_, bodySize - mapIdWidth_));
            }
        } else if (rows) {
            // Only the table id is needed now; it may lie in the first bytes
            // of a cut event, which are always there.
            const std::size_t width =
                rowsIdWidth_[IsRowsEventV2(h.type) ? h.type - kWriteRowsEvent + 3
                                                   : h.type - kWriteRowsEventV1];
            const std::size_t present = std::min<std::size_t>(bytes.size() - at, h.eventSize);
            if (bodySize >= width && present >= kEventHeaderLength + width) {
                note.tableId = LittleEndianAt(body, width);
                flags |= EventBlock::kTableId;
            }
        }
        if (afterBegin) flags |= EventBlock::kAfterBegin;
        afterBegin = false;
        note.flags = flags;
        b.notes.push_back(note);
        at += h.eventSize;
    }
    b.endsAfterBegin = afterBegin;
}
