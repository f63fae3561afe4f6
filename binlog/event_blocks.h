// The reading half of the binary-log scan: a binary log read in large blocks
// by threads of its own, which walk the event boundaries, apply the header
// checks of BinlogFileReader, verify the checksum of every event whose contents
// the scan uses at once and note what the scan needs of each event, while the
// scan records the events of the blocks before. Blocks pass to the scan through
// a small fixed ring, one hand-over per block, so memory stays the same
// however long the log.
//
// The log is cut into chunks of the block size, counted from the first event;
// a block holds the events that begin in one chunk. The readers read chunks
// side by side; only the walk over a chunk's events follows the walk of the
// chunk before, which says where its first event begins, and that walk touches
// the headers alone. No reader waits for its chunk's turn: the walk goes on in
// whichever reader is there when the chunk it needs is read (the one that read
// it, or the one that walked the chunk before), and the others meanwhile read
// further chunks or make the checksums and notes of chunks walked.
//
// A block's last event may reach past its chunk: its rest is read, except for
// a rows event (needed only for its table id; its rows are checked when they
// are decoded) and, in a log without checksums, any event the scan reads only
// the header of: of those only the first bytes are read, and the block says its
// last event is cut. An event longer than a block is read whole into a block
// grown for it when it is needed whole.
//
// The walk ends as BinlogFileReader::Next ends it (end of the file, a last
// event cut short, a damaged header): the block holding the events before
// says so, with the same message. A read that fails, or a file that became
// shorter than it was when opened, ends it at the first event it could not
// read: damaged with the error, or cut short.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "binlog/binlog_events.h"
#include "binlog/binlog_file.h"
#include "platform/file.h"
#include "platform/memory.h"

struct EventBlock {
    // Kept from block to block, and never cleared: a block's bytes are all read
    // into it before they are used. Its share of the reader's blocks, made in
    // one piece, or room of its own (`grown`) for an event longer than that.
    std::uint8_t* storage = nullptr;
    std::unique_ptr<std::uint8_t[]> grown;
    std::size_t capacity = 0;
    std::size_t skip = 0;     // bytes of storage before the first event
    std::size_t length = 0;   // bytes read from the first event on
    std::uint64_t start = 0;  // file offset of the first event, storage[skip]
    std::size_t events = 0;   // events that begin in it
    // Events whose checksum failed, by their index in the block, with the
    // message the scan reports.
    struct Problem {
        std::size_t index = 0;
        std::string message;
    };
    std::vector<Problem> problems;  // by ascending index
    bool lastCut = false;           // the last event is longer than Bytes() holds
    // How the walk goes on after these events: kEvent (another block follows),
    // kEnd, kTruncated or kDamaged (`message` says where and why).
    BinlogFileReader::Step end = BinlogFileReader::Step::kEvent;
    std::string message;

    // What the reading noted of the events the scan records — every query,
    // table-map and rows event but BEGIN, and every event whose checksum
    // failed — in file order; of a BEGIN only that it came, and of the other
    // events only their number by type. With the notes the scan reads the
    // bytes of few events itself.
    enum : std::uint8_t {
        kAfterBegin = 1,  // a BEGIN came between the note before and this event
        kTableId = 2,     // `tableId` holds the table id of a table map or rows event
        kSameMap = 4,     // a table map whose body equals that of the map at `sameAs`
        kProblem = 8,     // its checksum failed: it is the next of `problems`
        kQuery = 16,      // a query event read whole: `sameAs` is its entry in `queries`
        kMapHash = 32,    // a table map whose `mapHash` is made (MapBodyHash)
    };
    struct Note {
        std::uint32_t offset = 0;  // in Bytes()
        std::uint32_t size = 0;
        std::uint32_t timestamp = 0;
        std::uint32_t sameAs = 0;        // offset in Bytes() of an earlier map of this block
        std::uint64_t tableId : 48 = 0;  // six bytes at most in any log
        std::uint64_t type : 8 = 0;
        std::uint64_t flags : 8 = 0;
        std::uint64_t mapHash = 0;  // of a table map's body after its table id
    };
    std::vector<Note> notes;
    // What the reading found of the statement of a query event that decoded
    // (but BEGIN, which has no note): its verb, where it lies, and for a
    // CREATE TABLE, INSERT, UPDATE or DELETE the table it names, if it names
    // one (ParseCreateTableName, ParseStatementTarget), the names in `names`.
    // Of an ALTER or RENAME (kChange) `names` holds the event's default
    // database, as the database's name, and no table.
    struct Query {
        enum Verb : std::uint8_t { kOther, kBegin, kCreate, kChange, kInsert, kUpdate, kDelete };
        Verb verb = kOther;
        bool named = false;
        bool system = false;                // the named database is the server's own ("mysql")
        std::uint32_t statementOffset = 0;  // from the event's start
        std::uint32_t statementSize = 0;
        std::uint32_t namesAt = 0;  // the database's name, then the table's, in `names`
        std::uint32_t databaseLength = 0;
        std::uint32_t tableLength = 0;
        // BinlogNamesHash of the names, folded as the block's `namesIgnoreCase`;
        // of an ALTER or RENAME, StatementHash of its statement.
        std::uint64_t namesHash = 0;
        // Of a CREATE, StatementHash of its statement.
        std::uint64_t statementHash = 0;

        std::string_view Database(const std::string& names) const {
            return std::string_view(names).substr(namesAt, databaseLength);
        }
        std::string_view Table(const std::string& names) const {
            return std::string_view(names).substr(namesAt + databaseLength, tableLength);
        }
    };
    std::vector<Query> queries;
    std::string names;
    bool namesIgnoreCase = false;
    bool endsAfterBegin = false;                // a BEGIN came after the last note
    std::array<std::uint32_t, 256> others{};    // the events without a note, by type
    std::array<std::uint64_t, 4> otherTypes{};  // a bit for each type counted in `others`

    std::span<const std::uint8_t> Bytes() const { return {storage + skip, length}; }
};

// The hash of a table map's body after its table id, as the scan keys the
// maps it decoded.
inline std::size_t MapBodyHash(std::string_view afterId) {
    return std::hash<std::string_view>{}(afterId);
}

// The hash of an ALTER or RENAME statement's text, as the scan keys the
// statements it parsed.
inline std::size_t StatementHash(std::string_view statement) {
    return std::hash<std::string_view>{}(statement);
}

// True for the event types whose checksum the scan checks before it uses them
// (all but rows events, checked when decoded, and format descriptions, whose
// checksum Open checks for the first one).
bool ScanVerifiesChecksum(std::uint8_t type);

class EventBlockReader {
  public:
    static constexpr std::size_t kBlockSize = 512 * 1024;

    // `blockSize` is for tests, which need blocks smaller than their logs.
    explicit EventBlockReader(std::size_t blockSize = kBlockSize);
    ~EventBlockReader();
    EventBlockReader(const EventBlockReader&) = delete;
    EventBlockReader& operator=(const EventBlockReader&) = delete;

    // Starts reading `file` (taken over) at the event start `position`, up to
    // `length`, with the file's description. The reading runs on threads of
    // its own when `threaded`, the file holds more than one block and a thread
    // can be started; else inside Next.
    void Start(platform::ReadOnlyFile file, const FormatDescription& fde, std::uint64_t position,
               std::uint64_t length, bool threaded = true);

    // The next block, in file order; it stays valid until the next call of
    // Next or Stop. Null after the block whose `end` is not kEvent.
    const EventBlock* Next();

    // Ends the reading early (or after its end) and waits for its threads.
    void Stop();

    // How the names of the queries' tables are hashed (Query::namesHash):
    // folded to lower case or not, as the scan compares them. Set before Start.
    void SetNamesIgnoreCase(bool ignoreCase) { namesIgnoreCase_ = ignoreCase; }

    struct StatementMemo;  // event_blocks.cpp

  private:
    // Where a slot's chunk is, under mutex_: each step is one reader's at a
    // time, and a slot's bytes are touched only by the reader of its step
    // (or, when it is kReady, by the scan).
    enum class Phase : std::uint8_t {
        kFree,     // nothing the scan still needs
        kReading,  // its chunk is being read
        kRead,     // read, waiting for the walk to reach it
        kWalking,
        kWalked,  // walked, waiting for its checksums and notes
        kNoting,
        kReady,  // walked and noted: the scan may take it
    };
    struct Slot {
        EventBlock block;
        std::uint64_t chunkStart = 0;
        std::size_t want = 0;  // the chunk's bytes
        std::size_t held = 0;  // bytes of the file from chunkStart in storage
        std::string readError;
        bool noMemory = false;  // for the rest of an event
        std::size_t chunk = 0;  // the chunk it holds
        Phase phase = Phase::kFree;
    };

    // Reads the chunk's bytes, unless the walk, already at `walked`, has
    // passed the chunk.
    void ReadChunk(Slot& slot, std::size_t chunk, std::uint64_t walked);
    // Makes the slot hold the file's bytes up to `end`; false when they cannot
    // all be had (the file's end, a failed read, no memory).
    bool Ensure(Slot& slot, std::uint64_t end);
    // Walks the chunk's events from `first`, its first event; returns where
    // the next chunk's first event begins. False when the walk ends here.
    bool Walk(Slot& slot, std::uint64_t first, std::uint64_t& next);
    void Note(EventBlock& block, StatementMemo& memo) const;
    void Work();
    // Walks the chunk the walk has reached, which is read, and the ones after
    // it as long as they are read too. Called and returns with `lock` held.
    void WalkOn(std::unique_lock<std::mutex>& lock);
    // The walked slot of the earliest chunk, or null.
    Slot* WalkedSlot();
    // Wakes every waiting thread: the walk ended, or a stop was asked for.
    void WakeAll();

    std::size_t blockSize_;
    platform::ReadOnlyFile file_;
    FormatDescription fde_;
    std::size_t checksumLength_ = 0;
    bool verify_ = false;
    std::size_t mapIdWidth_ = 6;
    bool namesIgnoreCase_ = false;
    // Write, update, delete: version 1, then version 2.
    std::array<std::size_t, 6> rowsIdWidth_{};
    std::uint64_t first_ = 0;  // the first event's start
    std::uint64_t length_ = 0;
    std::size_t chunks_ = 0;

    // Chunk k is read into slots_[k % slots_.size()].
    std::vector<Slot> slots_;
    // The slots' blocks of the common size, in one piece: memory handed back
    // at the end costs one call and one flush of the processors' address
    // caches, not one per slot. Null when it could not be had: each slot then
    // makes its own.
    platform::LargeRoom region_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    // A block's being ready is told on its slot's condition, where the scan
    // waits; readers with nothing to do wait on `work_`, woken one for each
    // new piece of work (room for a chunk, a chunk walked for someone to note).
    std::unique_ptr<std::condition_variable[]> slotChanged_;
    std::condition_variable work_;
    // Shared, under mutex_.
    std::size_t nextClaim_ = 0;    // the chunk a reader takes next
    std::size_t released_ = 0;     // chunks the scan is done with
    std::size_t walkChunk_ = 0;    // the chunk whose first event is known
    std::uint64_t walkStart_ = 0;  // where it begins
    bool walking_ = false;         // a reader is walking
    std::size_t endChunk_ = 0;     // the chunk where the walk ended, when walkEnded_
    bool walkEnded_ = false;
    bool cancel_ = false;
    // The scan's side.
    std::size_t nextOut_ = 0;              // the chunk Next hands out next
    std::unique_ptr<StatementMemo> memo_;  // of the blocks read inside Next
    Slot* held_ = nullptr;
    bool ended_ = true;  // the block that ends the walk was handed out
};
