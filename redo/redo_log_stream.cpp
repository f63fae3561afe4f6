// Maps ib_logfile0 and ib_logfile1 to one stream in log order; see
// redo_log_stream.h.
#include "redo/redo_log_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <system_error>

#include "platform/text.h"

namespace {

// Block numbers run from 1 to 2^30 and start again at 1.
constexpr std::uint32_t kNumberMask = 0x3FFFFFFFu;
// The top bit of a block's number word is a flag, not part of the number. It is cleared before
// numbers are compared; otherwise a flagged block would seem to break the sequence.
constexpr std::uint32_t kFlushFlag = 0x80000000u;
// A block storing this value where its checksum belongs is accepted without a checksum match; see
// LoadWindow.
constexpr std::uint32_t kNoChecksumMagic = 0xDEADBEEFu;
// Blocks read and checked together, and kept together.
constexpr std::uint64_t kPieceBlocks = 256;
// Blocks that Measure reads at a time. It is also the shortest stretch that can be taken as
// numbered from its two ends alone.
constexpr std::uint64_t kChunkBlocks = 2048;
// Damaged blocks named one by one in Problems(); the rest are counted.
constexpr std::uint64_t kDamageLines = 20;
// Indexed by the same file number, 0 or 1, that segments, block references and lengths_ use.
const char* const kFileNames[2] = {"ib_logfile0", "ib_logfile1"};

// Builds the tables for checksumming eight bytes per step. t[0] is the usual bytewise table for
// the reflected CRC-32C polynomial; t[s][i] is the effect of byte i followed by s zero bytes, so
// eight lookups can be XORed together.
std::array<std::array<std::uint32_t, 256>, 8> MakeCrcTables() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        t[0][i] = c;
    }
    // Table s is derived from table s - 1 by feeding in one more zero byte, so t[0] must be
    // complete first and s must rise.
    for (std::uint32_t i = 0; i < 256; ++i) {
        for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
    return t;
}

// The tables are built on the first call and shared afterwards; a function-local static is
// initialised once even when threads race to it.
const std::array<std::array<std::uint32_t, 256>, 8>& CrcTables() {
    static const auto tables = MakeCrcTables();
    return tables;
}

// Integers in the log are big-endian; putting them together byte by byte works on any host and at
// any alignment.
std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}
std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// A previous number of 0 stands for a block without a number, and nothing follows it. Otherwise 41
// is followed by 42.
bool Follows(std::uint32_t previous, std::uint32_t next) {
    return previous != 0 && next == (previous & kNumberMask) % kNumberMask + 1;
}

#if defined(__x86_64__)
// The processor's CRC-32C instruction, where it has one.
__attribute__((target("sse4.2"))) std::uint32_t Crc32cHardware(const std::uint8_t* p,
                                                               std::size_t n) {
    // Same start value and final inversion as the table version in RedoBlockCrc32c, so both give
    // one result for the same bytes.
    std::uint64_t c = 0xFFFFFFFFu;
    while (n >= 8) {
        std::uint64_t v = 0;
        // memcpy lets p have any alignment.
        std::memcpy(&v, p, 8);
        c = __builtin_ia32_crc32di(c, v);
        p += 8;
        n -= 8;
    }
    std::uint32_t c32 = static_cast<std::uint32_t>(c);
    while (n-- > 0) c32 = __builtin_ia32_crc32qi(c32, *p++);
    return c32 ^ 0xFFFFFFFFu;
}

// Must be true before either function built for sse4.2 is called; on a processor without the
// instruction they would fault. The answer is asked for once and kept.
bool HasCrcInstruction() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}

// The checksums of four blocks (bytes 0 to 507 of each) side by side: four
// chains of the instruction keep the processor busy where one waits on
// itself.
__attribute__((target("sse4.2"))) void Crc32cFourBlocks(const std::uint8_t* p, std::uint32_t* out) {
    // The last four bytes of a 512-byte block hold its stored checksum and are left out of the
    // sum.
    constexpr std::size_t kBytes = 508, kBlock = 512;
    std::uint64_t c[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::size_t i = 0;
    for (; i + 8 <= kBytes; i += 8) {
        for (std::size_t b = 0; b < 4; ++b) {
            std::uint64_t v = 0;
            std::memcpy(&v, p + b * kBlock + i, 8);
            c[b] = __builtin_ia32_crc32di(c[b], v);
        }
    }
    for (std::size_t b = 0; b < 4; ++b) {
        std::uint32_t c32 = static_cast<std::uint32_t>(c[b]);
        // The loop above stops at i = 504, since 508 is not a multiple of 8; bytes 504 to 507 go
        // in singly.
        for (std::size_t k = i; k < kBytes; ++k)
            c32 = __builtin_ia32_crc32qi(c32, p[b * kBlock + k]);
        out[b] = c32 ^ 0xFFFFFFFFu;
    }
}
#endif

// The CRC-32C of each of `count` whole blocks that lie one after another.
void BlockChecksums(const std::uint8_t* blocks, std::size_t count, std::uint32_t* out) {
    std::size_t b = 0;
#if defined(__x86_64__)
    if (HasCrcInstruction()) {
        for (; b + 4 <= count; b += 4) Crc32cFourBlocks(blocks + b * 512, out + b);
    }
#endif
    for (; b < count; ++b) out[b] = RedoBlockCrc32c(blocks + b * 512, 508);
}

}  // namespace

// CRC-32C of n bytes, by the processor's instruction or by tables with the same result. An empty
// input gives 0, as the start value and the final inversion cancel out.
std::uint32_t RedoBlockCrc32c(const std::uint8_t* p, std::size_t n) {
#if defined(__x86_64__)
    if (HasCrcInstruction()) return Crc32cHardware(p, n);
#endif
    const auto& t = CrcTables();
    std::uint32_t c = 0xFFFFFFFFu;
    while (n >= 8) {
        // The first four bytes are joined lowest first, whatever the host's byte order, because
        // the reflected CRC takes them in that order. The byte furthest from the end of the eight
        // uses t[7], the last one t[0].
        c ^= std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
             (std::uint32_t{p[3]} << 24);
        c = t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
            t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The older additive checksum: every byte is added once plain and once shifted by 0 to 24 bits in
// turn. LoadWindow tries it when the CRC-32C does not match, so logs written with either kind can
// be read.
std::uint32_t RedoBlockFoldChecksum(const std::uint8_t* block) {
    std::uint64_t sum = 1;
    unsigned shift = 0;
    for (std::size_t i = 0; i < 508; ++i) {
        const std::uint64_t b = block[i];
        // The sum is cut to 31 bits before each byte is added, not after the last one, so the
        // result may have its top bit set. Moving the mask would change the checksum.
        sum &= 0x7FFFFFFFu;
        sum += b;
        sum += b << shift;
        if (++shift > 24) shift = 0;
    }
    return static_cast<std::uint32_t>(sum);
}

RedoLogStream::RedoLogStream() = default;
RedoLogStream::~RedoLogStream() = default;

// A file number other than 0 or 1 gives 0, as does a second file that could not be opened.
std::uint64_t RedoLogStream::FileLength(int file) const {
    return file == 0 || file == 1 ? lengths_[file] : 0;
}

// Puts the stream back to its empty state and opens the files without looking at any block.
// numberDamaged_ is not reset here, so callers must clear or replace it themselves. Fails, with
// text in `problem`, when ib_logfile0 cannot be opened.
bool RedoLogStream::OpenFiles(const std::filesystem::path& folder, std::string& problem) {
    segments_.clear();
    damaged_.clear();
    reported_.clear();
    blockCount_ = 0;
    firstNumber_ = 0;
    problems_.clear();
    size_ = 0;
    // Cached pieces belong to the log opened before; left in place, they would be served as data
    // of the new one.
    DropPieces();
    wrapsBack_ = false;
    taken_.clear();
    checkedPieces_.clear();
    takenWrong_ = false;
    slotsInFile0_ = 0;
    stopped_ = false;
    damageSeen_ = 0;
    unlistedDamage_ = 0;
    folder_ = folder;
    creator_.clear();
    headerFormat_ = 0;
    for (int f = 0; f < 2; ++f) {
        files_[f].Close();
        lengths_[f] = 0;
        const std::filesystem::path path = folder / kFileNames[f];
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec) || !files_[f].Open(path)) {
            if (f == 0) {
                problem = "The redo log " + platform::DisplayText(path.string()) +
                          " cannot be opened; no table was read from the redo logs.";
                return false;
            }
            // A missing ib_logfile1 is no failure: its length stays 0 and Measure passes over it,
            // so the ring is made of ib_logfile0 alone.
            continue;
        }
        lengths_[f] = files_[f].Length();
        if (f == 0) {
            std::string error;
            std::array<std::uint8_t, 48> head{};
            const std::size_t got = files_[0].ReadAt(0, head, error);
            // With fewer than 48 bytes the format stays 0 and the creator empty; opening goes on
            // all the same.
            if (got >= 48) {
                headerFormat_ = Be32(head.data());
                std::string text(reinterpret_cast<const char*>(head.data() + 16), 32);
                // The text ends at its first zero byte, or takes up all 32 bytes if there is none;
                // trailing spaces are then cut off.
                text = text.substr(0, text.find('\0'));
                while (!text.empty() && text.back() == ' ') text.pop_back();
                creator_ = text;
            }
        }
    }
    return true;
}

// Copies the result of measuring, so that another stream can open the same log through Open with a
// map and skip reading the block numbers again.
RedoLogStream::Map RedoLogStream::Measured() const {
    Map m;
    m.folder = folder_;
    m.lengths[0] = lengths_[0];
    m.lengths[1] = lengths_[1];
    m.segments = segments_;
    m.blockCount = blockCount_;
    m.firstNumber = firstNumber_;
    m.size = size_;
    m.creator = creator_;
    m.headerFormat = headerFormat_;
    m.wrapsBack = wrapsBack_;
    // Blocks whose number is out of place; checksum damage is found again
    // as blocks are read.
    m.damaged = numberDamaged_;
    return m;
}

bool RedoLogStream::Open(const std::filesystem::path& folder, const Map& map,
                         std::string& problem) {
    if (!OpenFiles(folder, problem)) return false;
    // The map is used only if the folder and both file lengths are those it was made from;
    // otherwise the log is measured afresh.
    if (folder != map.folder || lengths_[0] != map.lengths[0] || lengths_[1] != map.lengths[1])
        return Open(folder, problem);
    segments_ = map.segments;
    blockCount_ = map.blockCount;
    firstNumber_ = map.firstNumber;
    size_ = map.size;
    wrapsBack_ = map.wrapsBack;
    // Both sets start from the map. damaged_ then grows as checksums fail, while numberDamaged_
    // stays as it is for a later call of Measured.
    numberDamaged_ = map.damaged;
    damaged_ = map.damaged;
    return true;
}

// Measures by reading blocks in full, leaping over unwritten stretches. When stopRequested ends it
// early, it returns false without setting `problem`.
bool RedoLogStream::Open(const std::filesystem::path& folder, std::string& problem,
                         const std::function<bool()>& stopRequested) {
    numberDamaged_.clear();
    if (!OpenFiles(folder, problem)) return false;
    return Measure(false, stopRequested);
}

// Quicker way to open: chunks whose two end numbers agree are taken as in order without being
// read. What was taken inside the log is checked later, as pieces load or in MeasureHolds, so a
// caller has to ask MeasureChecked or MeasureHolds before relying on the measure.
bool RedoLogStream::OpenTakingRuns(const std::filesystem::path& folder, std::string& problem,
                                   const std::function<bool()>& stopRequested) {
    numberDamaged_.clear();
    if (!OpenFiles(folder, problem)) return false;
    if (!Measure(true, stopRequested)) return false;
    if (!takenWrong_) return true;
    // A block outside the log was not numbered as taken: measure every block.
    numberDamaged_.clear();
    // Opening again clears taken_, checkedPieces_ and takenWrong_, so the full measure starts with
    // nothing left over from the quick one.
    if (!OpenFiles(folder, problem)) return false;
    return Measure(false, stopRequested);
}

// Finds the log in three steps: collect the block numbers of both files, find the longest run of
// successive numbers round the ring, and turn that run into segments_. Returns false only when
// stopped. With takeRuns it may also return true early with takenWrong_ set and no blocks
// measured, which OpenTakingRuns handles.
bool RedoLogStream::Measure(bool takeRuns, const std::function<bool()>& stopRequested) {
    const auto stop = [&] {
        // Once a stop was asked for, stopped_ stays set and the callback is not called again.
        if (!stopped_ && stopRequested && stopRequested()) stopped_ = true;
        return stopped_;
    };
    // Block numbers of the ring's slots (ib_logfile0's blocks, then
    // ib_logfile1's), kept as stretches of numbers that follow on, so that
    // memory does not grow with the log; unnumbered slots are in none.
    struct Numbered {
        std::uint64_t slot = 0;
        std::uint32_t first = 0;
        std::uint64_t count = 0;
    };
    std::vector<Numbered> numbered;
    std::uint64_t slotCount[2] = {0, 0};
    // Slots must come in rising order, as the searches in `numbered` rely on it. With a stretch at
    // slot 10, first 100 and count 3, the last number is 102, so slot 13 with number 103 makes the
    // count 4; any other number or a gap starts a new stretch.
    const auto note = [&](std::uint64_t slot, std::uint32_t number) {
        if (number == 0) return;
        if (!numbered.empty()) {
            Numbered& last = numbered.back();
            const std::uint32_t lastNumber =
                static_cast<std::uint32_t>((last.first - 1 + last.count - 1) % kNumberMask + 1);
            if (last.slot + last.count == slot && number == lastNumber % kNumberMask + 1) {
                ++last.count;
                return;
            }
        }
        numbered.push_back({slot, number, 1});
    };
    // As `count` calls of note with numbers that follow on from `first`.
    const auto noteRun = [&](std::uint64_t slot, std::uint32_t first, std::uint64_t count) {
        note(slot, first);
        numbered.back().count += count - 1;
    };
    std::vector<std::uint8_t> chunk;  // grown to a chunk, or to a smaller log
    std::string takenError;
    for (int f = 0; f < 2; ++f) {
        if (!files_[f].IsOpen()) continue;
        // The subtraction is unsigned, so a file no longer than its header is handled apart. A
        // partial block at the end of the file is not counted.
        const std::uint64_t count =
            lengths_[f] <= kHeaderBytes ? 0 : (lengths_[f] - kHeaderBytes) / kBlockBytes;
        slotCount[f] = count;
        // Slots of ib_logfile1 go on where those of ib_logfile0 end, so its blocks can be counted
        // only after the first file's.
        const std::uint64_t slotBase = f == 0 ? 0 : slotCount[0];
        std::string error;
        // The number of block k, read alone (0 past the end).
        const auto numberAt = [&](std::uint64_t k) -> std::uint32_t {
            std::array<std::uint8_t, 4> head{};
            if (files_[f].ReadAt(kHeaderBytes + k * kBlockBytes, head, error) < head.size())
                return 0;
            return Be32(head.data()) & ~kFlushFlag;
        };
        for (std::uint64_t k = 0; k < count;) {
            if (stop()) return false;
            const std::uint64_t n = std::min<std::uint64_t>(kChunkBlocks, count - k);
            // A shorter chunk at the end of a file is read in full below. Stretches in taken_ are
            // therefore made of whole chunks.
            if (takeRuns && n == kChunkBlocks) {
                // A whole chunk whose last block's number follows on from its
                // first's by its length: taken as numbered in order.
                const std::uint32_t a = numberAt(k);
                // With a = 5000 and 2048 blocks, the last one must be numbered 7047. Two small
                // reads then stand in for reading the whole chunk; a damaged block between them
                // shows up later.
                if (a != 0 && a <= kNumberMask &&
                    numberAt(k + n - 1) ==
                        static_cast<std::uint32_t>((a - 1 + (n - 1)) % kNumberMask + 1)) {
                    noteRun(slotBase + k, a, n);
                    // Joins this chunk to the stretch before it if both slot and number follow on,
                    // so a log in good order gives few entries.
                    if (!taken_.empty() &&
                        taken_.back().slot + taken_.back().count == slotBase + k &&
                        static_cast<std::uint32_t>(
                            (taken_.back().first - 1 + taken_.back().count) % kNumberMask + 1) ==
                            a) {
                        taken_.back().count += n;
                    } else {
                        taken_.push_back({slotBase + k, n, a});
                    }
                    k += n;
                    continue;
                }
            }
            const std::size_t want = static_cast<std::size_t>(n * kBlockBytes);
            if (chunk.size() < want) chunk.resize(want);
            const std::size_t got = files_[f].ReadAt(
                kHeaderBytes + k * kBlockBytes, std::span<std::uint8_t>(chunk.data(), want), error);
            bool anyNumbered = false;
            // Blocks that were not read completely are left without a number, like unwritten ones.
            for (std::uint64_t i = 0; i < n && (i + 1) * kBlockBytes <= got; ++i) {
                const std::uint8_t* b = chunk.data() + i * kBlockBytes;
                const std::uint32_t number = Be32(b) & ~kFlushFlag;
                note(slotBase + k + i, number);
                anyNumbered = anyNumbered || number != 0;
            }
            k += n;
            if (anyNumbered || k >= count) continue;
            // A stretch of unwritten blocks (a large log not yet filled, or a
            // sparse file): leap over it by doubling steps, then find the
            // first numbered block after it by halving. The blocks leapt over
            // keep number 0.
            std::uint64_t zero = k - 1, step = kChunkBlocks, hit = count;
            while (zero + step < count) {
                if (numberAt(zero + step) != 0) {
                    hit = zero + step;
                    break;
                }
                zero += step;
                step *= 2;
            }
            while (hit - zero > 1) {
                const std::uint64_t middle = zero + (hit - zero) / 2;
                if (numberAt(middle) != 0)
                    hit = middle;
                else
                    zero = middle;
            }
            k = std::max(k, hit);
        }
    }

    // The ring of slots: ib_logfile0's blocks, then ib_logfile1's.
    const std::uint64_t n0 = slotCount[0];
    const std::uint64_t n = n0 + slotCount[1];
    // The number of a slot (of either lap). Slots are mostly asked for in
    // rising order, so the stretch that holds one is found by stepping on from
    // the last; a step back searches.
    std::size_t cursor = 0;
    std::uint64_t lastSlot = 0;
    const auto number = [&](std::uint64_t slot) -> std::uint32_t {
        if (n == 0 || numbered.empty()) return 0;
        // Brings a slot of the second lap back to the first. It is then smaller than lastSlot,
        // which sets off the search below.
        slot %= n;
        if (slot < lastSlot) {
            const auto it =
                std::upper_bound(numbered.begin(), numbered.end(), slot,
                                 [](std::uint64_t v, const Numbered& g) { return v < g.slot; });
            cursor =
                it == numbered.begin() ? 0 : static_cast<std::size_t>(it - numbered.begin() - 1);
        }
        lastSlot = slot;
        while (cursor < numbered.size() && numbered[cursor].slot + numbered[cursor].count <= slot)
            ++cursor;
        // The slot lies in a gap between stretches or after the last one, so it has no number.
        if (cursor >= numbered.size() || slot < numbered[cursor].slot) return 0;
        const Numbered& g = numbered[cursor];
        return static_cast<std::uint32_t>((g.first - 1 + (slot - g.slot)) % kNumberMask + 1);
    };
    // One pass over two laps of the ring, each slot looked at once (and the
    // one after it): a run goes on while each block follows the one before.
    // A damaged header between two blocks that follow on is taken as the
    // block that belongs there; its checksum then marks it damaged. A run is
    // kept when it began in the first lap; one that goes round the end of
    // ib_logfile1 is measured whole in the second. Of runs of one length the
    // one that begins first in the ring is taken.
    std::uint64_t bestStart = 0, bestLength = 0;
    std::uint64_t runStart = 0, runLength = 0;
    std::uint32_t previous = 0;
    std::uint32_t here = n > 0 ? number(0) : 0;
    // The strict comparison keeps the earlier of two runs of the same length.
    const auto closeRun = [&] {
        if (runLength > bestLength && runStart < n) {
            bestStart = runStart;
            bestLength = runLength;
        }
        runLength = 0;
    };
    for (std::uint64_t slot = 0; slot < 2 * n; ++slot) {
        // Asks for a stop once in 65536 slots, to keep the callback's cost out of the loop.
        if ((slot & 0xFFFF) == 0 && stop()) return false;
        const std::uint32_t next = slot + 1 < 2 * n ? number(slot + 1) : 0;
        // A run may not be longer than the ring, or a log that fills it would count its first
        // blocks twice.
        if (runLength > 0 && runLength < n) {
            const std::uint32_t wanted = previous % kNumberMask + 1;
            // For 41, 0, 43 the block wanted after 41 is 42, and 43 follows 42, so the middle
            // block is counted as 42. Two such blocks in a row end the run, as only one block
            // ahead is looked at.
            if (Follows(previous, here) || (n > 2 && Follows(wanted, next))) {
                previous = wanted;
                ++runLength;
                here = next;
                continue;
            }
        }
        closeRun();
        if (slot >= n) {
            // Every run that begins in the first lap has ended: stop.
            if (runLength == 0) break;
        }
        // The block that ended a run may itself begin the next one, so it is tried here before
        // moving on.
        if (here != 0 && slot < n) {
            runStart = slot;
            runLength = 1;
            previous = here;
        }
        here = next;
    }
    closeRun();

    if (!taken_.empty()) {
        // Blocks taken in order that lie outside the log are read now; those
        // of the log are checked as the log is read.
        const auto inLog = [&](std::uint64_t slot) {
            return ((slot + n - bestStart) % n) < bestLength;
        };
        for (const Taken& t : taken_) {
            for (std::uint64_t k = 0; k < t.count; k += kChunkBlocks) {
                if (stop()) return false;
                const std::uint64_t m = std::min<std::uint64_t>(kChunkBlocks, t.count - k);
                const std::uint64_t slot = t.slot + k;
                // The whole chunk lies in the log, so its blocks are left to CheckTaken. A chunk
                // partly inside is read, and its blocks in the log are passed over one by one.
                if (bestLength > 0 && ((slot + n - bestStart) % n) + m <= bestLength) continue;
                // Taken stretches are built from whole chunks and walked in the same steps, so a
                // chunk lies in one file even if its stretch goes on from the first file into the
                // second.
                const int file = slot < n0 ? 0 : 1;
                const std::uint64_t block = slot < n0 ? slot : slot - n0;
                const std::size_t want = static_cast<std::size_t>(m * kBlockBytes);
                if (chunk.size() < want) chunk.resize(want);
                const std::size_t got =
                    files_[file].ReadAt(kHeaderBytes + block * kBlockBytes,
                                        std::span<std::uint8_t>(chunk.data(), want), takenError);
                for (std::uint64_t i = 0; i < m; ++i) {
                    if (bestLength > 0 && inLog(slot + i)) continue;
                    const std::uint32_t expected =
                        static_cast<std::uint32_t>((t.first - 1 + k + i) % kNumberMask + 1);
                    if ((i + 1) * kBlockBytes > got ||
                        (Be32(chunk.data() + i * kBlockBytes) & ~kFlushFlag) != expected) {
                        takenWrong_ = true;
                        // True, as the measure was not stopped; takenWrong_ tells the caller that
                        // it must be done again.
                        return true;
                    }
                }
            }
        }
        // Kept so that CheckTaken can turn a file position back into a slot after this function
        // has ended.
        slotsInFile0_ = n0;
        // One flag per piece, rounded up: 600 blocks need three. When nothing was taken the list
        // stays empty and MeasureChecked is true at once.
        checkedPieces_.assign(
            static_cast<std::size_t>((bestLength + kPieceBlocks - 1) / kPieceBlocks), false);
    }

    firstNumber_ = bestLength > 0 ? number(bestStart) : 0;
    blockCount_ = bestLength;
    std::uint32_t expected = firstNumber_;
    for (std::uint64_t i = 0; i < bestLength; ++i) {
        std::uint64_t slot = bestStart + i;
        if (slot >= n) slot -= n;
        const int file = slot < n0 ? 0 : 1;
        const std::uint64_t k = slot < n0 ? slot : slot - n0;
        // A new segment starts where the file changes or the ring goes round. In the example
        // above, the log has three: block 2 of ib_logfile0, blocks 0 to 2 of ib_logfile1, then
        // blocks 0 and 1 of ib_logfile0, which sets wrapsBack_.
        if (segments_.empty() || segments_.back().file != file ||
            segments_.back().firstBlock + segments_.back().count != k) {
            segments_.push_back({file, k, 0, i});
            if (segments_.size() > 1 && file == 0 && segments_[segments_.size() - 2].file == 1)
                wrapsBack_ = true;
        }
        ++segments_.back().count;
        // Picks out the blocks that the run bridged: they count as part of the log, but their own
        // number is not the one due at that place.
        if (number(bestStart + i) != expected) numberDamaged_.insert(i);
        expected = expected % kNumberMask + 1;
    }
    damaged_ = numberDamaged_;
    size_ = blockCount_ * kDataBytes;
    if (blockCount_ > 0) {
        // The last block says how far it is filled.
        const RedoBlockRef last = Block(blockCount_ - 1);
        std::array<std::uint8_t, 6> head{};
        std::string error;
        if (files_[last.file].ReadAt(last.position, head, error) == head.size()) {
            const std::uint16_t length = Be16(head.data() + 4);
            // The length includes the block header. A value equal to kBlockHeaderBytes means no
            // data, so a whole kDataBytes is taken off. Values outside this range leave the block
            // counted as full.
            if (length >= kBlockHeaderBytes && length < kBlockHeaderBytes + kDataBytes)
                size_ -= kBlockHeaderBytes + kDataBytes - length;
        }
    }
    return true;
}

// Turns an index in the log into a file, a position and a number. The number is worked out from
// firstNumber_ rather than read, so a block with a damaged header still gets the one due there. An
// index past the log gives a default reference.
RedoBlockRef RedoLogStream::Block(std::uint64_t i) const {
    RedoBlockRef ref;
    for (const Segment& g : segments_) {
        if (i < g.firstInLog || i >= g.firstInLog + g.count) continue;
        ref.file = g.file;
        ref.position = kHeaderBytes + (g.firstBlock + i - g.firstInLog) * kBlockBytes;
        ref.number = static_cast<std::uint32_t>((firstNumber_ - 1 + i) % kNumberMask + 1);
        break;
    }
    return ref;
}

// From a stream offset to its place on disk. Offsets past the last block give a default Place; the
// check uses blockCount_ and not size_, so the unfilled end of the last block still has a place.
RedoLogStream::Place RedoLogStream::Locate(std::uint64_t s) const {
    Place p;
    const std::uint64_t b = s / kDataBytes;
    if (b >= blockCount_) return p;
    const std::uint64_t d = s % kDataBytes;
    const RedoBlockRef block = Block(b);
    p.file = block.file;
    p.position = block.position + kBlockHeaderBytes + d;
    p.offsetInBlock = static_cast<std::int64_t>(6 + d);
    p.bytesLeft = static_cast<std::int64_t>(kDataBytes - d);
    return p;
}

// The way back from a file position to a stream offset. Positions in the file header, a block
// header or the bytes after a block's data have no offset. `s` may have been written even when the
// result is false, for data beyond size_.
bool RedoLogStream::Find(int file, std::uint64_t position, std::uint64_t& s) const {
    if (position < kHeaderBytes) return false;
    const std::uint64_t block = (position - kHeaderBytes) / kBlockBytes;
    const std::uint64_t inBlock = (position - kHeaderBytes) % kBlockBytes;
    if (inBlock < kBlockHeaderBytes || inBlock >= kBlockHeaderBytes + kDataBytes) return false;
    for (const Segment& g : segments_) {
        // One file can have more than one segment when the ring goes round, so the search goes on
        // past a segment of the right file that does not hold the block.
        if (g.file != file || block < g.firstBlock || block >= g.firstBlock + g.count) continue;
        s = (g.firstInLog + block - g.firstBlock) * kDataBytes + (inBlock - kBlockHeaderBytes);
        return s < size_;
    }
    return false;
}

void RedoLogStream::SetCacheBytes(std::uint64_t bytes) {
    // At least two pieces are kept, however small the budget. The new limit starts with an empty
    // cache, so pointers into the old pieces are no longer valid.
    mostPieces_ =
        static_cast<std::size_t>(std::max<std::uint64_t>(2, bytes / (kPieceBlocks * kDataBytes)));
    DropPieces();
}

// window_ points into the buffer of a piece, so it has to be cleared together with the pieces.
void RedoLogStream::DropPieces() {
    pieces_.clear();
    pieceAt_.clear();
    window_ = nullptr;
    windowFirst_ = 0;
    windowCount_ = 0;
    windowEnd_ = 0;
}

// Moves the cached pieces of another stream here if both map the same log; otherwise nothing
// changes. Pieces are keyed by block index, so a different layout would make them hold the wrong
// data. checkedPieces_ is not taken over, so MeasureHolds still reads those blocks for itself.
void RedoLogStream::TakePieces(RedoLogStream& other) {
    if (&other == this || other.folder_ != folder_ || other.lengths_[0] != lengths_[0] ||
        other.lengths_[1] != lengths_[1] || other.blockCount_ != blockCount_ ||
        other.firstNumber_ != firstNumber_ || other.size_ != size_ ||
        other.segments_.size() != segments_.size())
        return;
    for (std::size_t g = 0; g < segments_.size(); ++g) {
        const Segment &a = segments_[g], &b = other.segments_[g];
        if (a.file != b.file || a.firstBlock != b.firstBlock || a.count != b.count ||
            a.firstInLog != b.firstInLog)
            return;
    }
    DropPieces();
    pieces_ = std::move(other.pieces_);
    // The moved pieces carry use counts of the other stream; going on from its counter keeps later
    // uses ranked as newer.
    useCount_ = other.useCount_;
    // Blocks found damaged read as zeros in the pieces; they stay damaged here.
    damaged_.insert(other.damaged_.begin(), other.damaged_.end());
    // Keeps damage that the other stream has already reported from being reported here again.
    reported_.insert(other.reported_.begin(), other.reported_.end());
    other.DropPieces();
    // This stream may keep fewer pieces than the other. The one used longest ago is overwritten by
    // the last until the limit is met.
    while (pieces_.size() > mostPieces_) {
        const std::size_t slot = FreePiece();
        pieces_[slot] = std::move(pieces_.back());
        pieces_.pop_back();
    }
    // Built after the trimming, because that moves pieces to other places.
    for (std::size_t p = 0; p < pieces_.size(); ++p) pieceAt_[pieces_[p].first] = p;
}

// Gives the place of the piece used longest ago and takes it out of the index. There must be at
// least one piece, and the caller has to fill the place and index it again.
std::size_t RedoLogStream::FreePiece() {
    std::size_t slot = 0;
    for (std::size_t p = 1; p < pieces_.size(); ++p)
        if (pieces_[p].used < pieces_[slot].used) slot = p;
    pieceAt_.erase(pieces_[slot].first);
    return slot;
}

// Makes the piece holding `block` the current window, from the cache or from disk. Pieces start at
// multiples of kPieceBlocks: block 700 is in the piece that starts at 512. Returns false only for
// a block past the log; damage and short reads give zeros instead.
bool RedoLogStream::LoadWindow(std::uint64_t block) {
    if (block >= blockCount_) return false;
    const std::uint64_t first = block - block % kPieceBlocks;
    const std::uint64_t count = std::min<std::uint64_t>(kPieceBlocks, blockCount_ - first);
    if (const auto kept = pieceAt_.find(first); kept != pieceAt_.end()) {
        Piece& piece = pieces_[kept->second];
        piece.used = ++useCount_;
        window_ = piece.data.get();
        windowFirst_ = first;
        windowCount_ = count;
        windowEnd_ = std::min(size_, (first + count) * kDataBytes);
        return true;
    }
    // A new piece, or the place of the one used longest ago.
    std::size_t slot = pieces_.size();
    if (pieces_.size() < mostPieces_) {
        pieces_.emplace_back();
    } else {
        slot = FreePiece();
    }
    // Taken after emplace_back, which may move the pieces. Their buffers stay where they are,
    // since a piece only holds a pointer to its buffer.
    Piece& piece = pieces_[slot];
    piece.first = first;
    piece.used = ++useCount_;
    // A reused piece keeps its old buffer and contents, so the loop below must write the data area
    // of every block, with data or with zeros.
    if (!piece.data)
        piece.data = std::make_unique_for_overwrite<std::uint8_t[]>(kPieceBlocks * kDataBytes);
    std::uint8_t* const window = piece.data.get();
    std::vector<std::uint8_t>& raw = raw_;
    std::string error;
    std::uint64_t i = 0;
    while (i < count) {
        const RedoBlockRef start = Block(first + i);
        // A piece may cross from one file to the other or go round the ring, so it is read in runs
        // that are contiguous on disk.
        const std::uint64_t run = RunInOneFile(first + i, count - i);
        raw.resize(run * kBlockBytes);
        const std::size_t got = files_[start.file].ReadAt(start.position, raw, error);
        CheckTaken(start, run, raw.data(), got);
        const std::size_t whole =
            static_cast<std::size_t>(std::min<std::uint64_t>(run, got / kBlockBytes));
        crcs_.resize(whole);
        BlockChecksums(raw.data(), whole, crcs_.data());
        for (std::uint64_t r = 0; r < run; ++r) {
            const std::uint64_t index = first + i + r;
            const RedoBlockRef ref = Block(index);
            const std::uint8_t* bytes = raw.data() + r * kBlockBytes;
            // A block that was cut short or is already known as damaged is not tested again. This
            // includes blocks whose number was out of place, even if their checksum would match.
            bool good = (r + 1) * kBlockBytes <= got && damaged_.count(index) == 0;
            if (good) {
                const std::uint32_t stored = Be32(bytes + 508);
                good = stored == crcs_[static_cast<std::size_t>(r)] ||
                       stored == RedoBlockFoldChecksum(bytes) || stored == kNoChecksumMagic;
            }
            if (!good) {
                // Zeros in place of the data keep the offsets of everything after it unchanged.
                std::fill_n(window + (i + r) * kDataBytes, kDataBytes, 0);
                damaged_.insert(index);
                // Kept apart from damaged_, which already holds the blocks with a wrong number
                // before they are reported. A piece loaded a second time adds no second line.
                if (!reported_.insert(index).second) continue;
                // The 21st damaged block is the first to be counted instead of named.
                if (++damageSeen_ > kDamageLines) {
                    ++unlistedDamage_;
                    continue;
                }
                problems_.push_back(platform::Format(
                    "Block %u of %s (file position %llu) is damaged: its checksum does not "
                    "match; its records are skipped.",
                    ref.number, kFileNames[ref.file],
                    static_cast<unsigned long long>(ref.position)));
                continue;
            }
            std::copy(bytes + kBlockHeaderBytes, bytes + kBlockHeaderBytes + kDataBytes,
                      window + (i + r) * kDataBytes);
        }
        i += run;
    }
    if (first / kPieceBlocks < checkedPieces_.size()) checkedPieces_[first / kPieceBlocks] = true;
    pieceAt_[first] = slot;
    window_ = window;
    windowFirst_ = first;
    windowCount_ = count;
    // In the last piece the window ends at size_, so the unfilled part of the last block is not
    // handed out.
    windowEnd_ = std::min(size_, (first + count) * kDataBytes);
    return true;
}

// The number a slot was taken to have, or 0 if it was not taken. `hint` remembers the stretch
// between calls, so slots asked for in order seldom need the search.
std::uint32_t RedoLogStream::TakenNumber(std::uint64_t slot, std::size_t& hint) const {
    const auto holds = [&](std::size_t t) {
        return t < taken_.size() && slot >= taken_[t].slot &&
               slot < taken_[t].slot + taken_[t].count;
    };
    if (!holds(hint)) {
        const auto it =
            std::upper_bound(taken_.begin(), taken_.end(), slot,
                             [](std::uint64_t v, const Taken& t) { return v < t.slot; });
        if (it == taken_.begin()) return 0;
        hint = static_cast<std::size_t>(it - taken_.begin() - 1);
        if (!holds(hint)) return 0;
    }
    const Taken& t = taken_[hint];
    return static_cast<std::uint32_t>((t.first - 1 + (slot - t.slot)) % kNumberMask + 1);
}

// Compares the numbers actually read with those that Measure took for granted. The `count` blocks
// must be contiguous in one file, as RunInOneFile gives them. A difference or a short read sets
// takenWrong_, which stays set until the files are opened again.
void RedoLogStream::CheckTaken(const RedoBlockRef& start, std::uint64_t count,
                               const std::uint8_t* raw, std::size_t got) {
    if (taken_.empty() || takenWrong_) return;
    const std::uint64_t slot =
        (start.file == 0 ? 0 : slotsInFile0_) + (start.position - kHeaderBytes) / kBlockBytes;
    std::size_t hint = 0;
    for (std::uint64_t r = 0; r < count; ++r) {
        const std::uint32_t expected = TakenNumber(slot + r, hint);
        if (expected == 0) continue;
        if ((r + 1) * kBlockBytes > got ||
            (Be32(raw + r * kBlockBytes) & ~kFlushFlag) != expected) {
            takenWrong_ = true;
            return;
        }
    }
}

// Tells, without reading, whether the numbers taken have all been confirmed by pieces loaded so
// far.
bool RedoLogStream::MeasureChecked() const {
    return !takenWrong_ &&
           std::all_of(checkedPieces_.begin(), checkedPieces_.end(), [](bool c) { return c; });
}

// Settles the question by reading the pieces not yet checked, stopping at the first wrong one. It
// compares block numbers alone and leaves the cache as it is.
bool RedoLogStream::MeasureHolds() {
    std::vector<std::uint8_t> raw;
    std::string error;
    for (std::size_t p = 0; p < checkedPieces_.size() && !takenWrong_; ++p) {
        if (checkedPieces_[p]) continue;
        const std::uint64_t first = p * kPieceBlocks;
        const std::uint64_t count = std::min<std::uint64_t>(kPieceBlocks, blockCount_ - first);
        for (std::uint64_t i = 0; i < count;) {
            const RedoBlockRef start = Block(first + i);
            const std::uint64_t run = RunInOneFile(first + i, count - i);
            raw.resize(run * kBlockBytes);
            CheckTaken(start, run, raw.data(),
                       files_[start.file].ReadAt(start.position, raw, error));
            i += run;
        }
        checkedPieces_[p] = true;
    }
    return !takenWrong_;
}

// How many blocks from `index` on can be read in one go, at most `limit`, which must be at least
// 1. The result is at least 1, so loops that step by it always move on.
std::uint64_t RedoLogStream::RunInOneFile(std::uint64_t index, std::uint64_t limit) const {
    const RedoBlockRef start = Block(index);
    std::uint64_t run = 1;
    while (run < limit) {
        const RedoBlockRef next = Block(index + run);
        // The position is compared as well as the file, because a ring made of one file goes from
        // its end back to its start.
        if (next.file != start.file || next.position != start.position + run * kBlockBytes) break;
        ++run;
    }
    return run;
}

// The byte at s, 0 to 255, or -1 at the end of the stream. Loads the piece that holds it, so the
// window may change. Bytes of damaged blocks come back as 0.
int RedoLogStream::ByteOutsideWindow(std::uint64_t s) {
    if (s >= size_) return -1;
    if (!LoadWindow(s / kDataBytes)) return -1;
    return window_[static_cast<std::size_t>(s - windowFirst_ * kDataBytes)];
}

const std::uint8_t* RedoLogStream::SpanOutsideWindow(std::uint64_t s, std::uint64_t& count) {
    count = 0;
    if (ByteOutsideWindow(s) < 0) return nullptr;
    // Runs to the end of the window, not of the stream. The pointer leads into a cached piece,
    // whose buffer a later load may fill with other blocks.
    count = windowEnd_ - s;
    return window_ + (s - windowFirst_ * kDataBytes);
}

// Copies across piece borders and returns how many bytes it got, fewer than n when the stream ends
// first. What one Span gives is copied before the next is asked for, as that may replace the
// piece.
std::size_t RedoLogStream::Bytes(std::uint64_t s, std::size_t n, std::uint8_t* out) {
    std::size_t i = 0;
    while (i < n) {
        std::uint64_t count = 0;
        const std::uint8_t* from = Span(s + i, count);
        if (from == nullptr) break;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, n - i));
        std::memcpy(out + i, from, take);
        i += take;
    }
    return i;
}
