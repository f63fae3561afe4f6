// The update path on one row updated in place many times over.
//
//   redo_update_bench chain N
//
// writes a log of one insert and N chained in-place updates of the same row
// (then its delete), at a quarter, half and all of N, decodes every record in
// log order as the listing walks a table, then reads the last update alone as
// a click does, and prints the times, the peak memory and what the walk
// holds when done: the walk's time grows with N; it carries one image of the
// row, re-reads no record for the next one, and holds the log it read (at
// most 16 MB of it) and a few dozen bytes of bookkeeping per record.
//
//   redo_update_bench inserts N
//
// writes N copies of one undo insert, each followed by 32 KB of overlapping
// page-insert heads (1,250 make a log of about 40 MB), and decodes them at a
// quarter, half and all of N: a bounded number of heads is read behind each
// undo record, so the time grows with N alone.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "bench_run_folder.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "redo/redo_log_stream.h"
#include "redo/redo_record_decoder.h"
#include "schema/table_info.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

Bytes Compressed(std::uint32_t n) {
    Bytes b;
    if (n < 0x80) {
        b += static_cast<char>(n);
    } else if (n < 0x4000) {
        b += static_cast<char>(0x80 | (n >> 8));
        b += static_cast<char>(n);
    } else {
        b += static_cast<char>(0xF0);
        for (int k = 3; k >= 0; --k) b += static_cast<char>(n >> (8 * k));
    }
    return b;
}
Bytes Big(std::uint64_t v, int width) {
    Bytes b;
    for (int k = width - 1; k >= 0; --k) b += static_cast<char>(v >> (8 * k));
    return b;
}
Bytes Int4(std::int32_t v) {
    return Big(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4);
}
Bytes UndoLog(const Bytes& undo) {
    return Bytes("\x94") + Compressed(0) + Compressed(5) + Big(undo.size(), 2) + undo;
}
Bytes Index() {
    // id INT, DB_TRX_ID, DB_ROLL_PTR, n INT: all NOT NULL.
    return Big(4, 2) + Big(1, 2) + Big(0x8004, 2) + Big(0x8006, 2) + Big(0x8007, 2) +
           Big(0x8004, 2);
}

// The log's records and each record's stream offset.
struct Log {
    Bytes stream;
    std::vector<std::uint64_t> at;
    void Add(const Bytes& b) {
        at.push_back(stream.size());
        stream += b;
        stream += std::string(7, '\0');  // other bytes between mini-transactions
    }
};

Log Build(std::size_t updates) {
    Log log;
    // The insert: undo record, then the whole record (extra bytes 5, no nulls).
    const Bytes record =
        Bytes(5, '\0') + Int4(1) + Big(0x501, 6) + "\x80" + Big(5, 4) + Big(0x110, 2) + Int4(0);
    log.Add(UndoLog(Bytes("\x0b") + Compressed(1) + Compressed(42) + Compressed(4) + Int4(1)) +
            "\xa6" + Compressed(0) + Compressed(7) + Index() + Big(0x63, 2) +
            Compressed(static_cast<std::uint32_t>(2 * record.size() + 1)) + Bytes(1, '\0') +
            Compressed(5) + Compressed(0) + record);
    for (std::size_t u = 0; u < updates; ++u) {
        const std::int32_t before = static_cast<std::int32_t>(u), after = before + 1;
        const Bytes undo = Bytes(1, static_cast<char>(12 | 16 | 32)) + Compressed(2) +
                           Compressed(42) + Bytes(1, '\0') + Compressed(0) + Big(0x501, 4) +
                           Compressed(0) + Big(0x110, 4) + Compressed(4) + Int4(1) + Compressed(1) +
                           Compressed(3) + Compressed(4) + Int4(before);
        const Bytes inPlace = Bytes("\xa9") + Compressed(0) + Compressed(7) + Index() +
                              Bytes(1, '\0') + Compressed(1) + "\x01" + Big(5, 4) + Big(0x200, 2) +
                              Compressed(0) + Big(0x502, 4) + Big(0x80, 2) + Bytes(1, '\0') +
                              Compressed(1) + Compressed(3) + Compressed(4) + Int4(after);
        log.Add(UndoLog(undo) + inPlace);
    }
    log.Add(UndoLog(Bytes("\x0e") + Compressed(3) + Compressed(42) + Bytes(1, '\0') +
                    Compressed(0) + Big(0x502, 4) + Compressed(0) + Big(0x200, 4) + Compressed(4) +
                    Int4(1) + Big(2, 2)));
    return log;
}

// Writes the stream into ib_logfile0's blocks (ib_logfile1 a header alone).
bool Write(const fs::path& folder, const Log& log) {
    fs::create_directories(folder);
    Bytes header(2048, '\0');
    std::memcpy(&header[16], "MySQL 5.7.30", 12);
    const std::size_t blocks = log.stream.size() / 496 + 2;
    Bytes file = header;
    for (std::size_t k = 0; k < blocks; ++k) {
        Bytes block(512, '\0');
        const std::string number = Big(k + 1, 4);
        std::memcpy(&block[0], number.data(), 4);
        block[4] = 0x02;  // data length 512
        block[5] = 0x00;
        for (std::size_t i = 0; i < 496; ++i) {
            const std::size_t s = k * 496 + i;
            if (s < log.stream.size()) block[12 + i] = log.stream[s];
        }
        const std::string crc =
            Big(RedoBlockCrc32c(reinterpret_cast<const std::uint8_t*>(block.data()), 508), 4);
        std::memcpy(&block[508], crc.data(), 4);
        file += block;
    }
    std::ofstream(folder / "ib_logfile0", std::ios::binary)
        .write(file.data(), static_cast<std::streamsize>(file.size()));
    std::ofstream(folder / "ib_logfile1", std::ios::binary).write(header.data(), 2048);
    return true;
}

std::unique_ptr<TableInfo> Table(const Log& log) {
    auto t = std::make_unique<TableInfo>();
    t->databaseName = "bench";
    t->tableName = "chain";
    t->tableId = 42;
    for (const char* name : {"id", "n"}) {
        ColumnInfo& c = t->AddColumnInfo();
        c.name = name;
        c.typeName = "int";
        c.typeCode = 3;
        c.length = 11;
        c.nullText = "NOT NULL";
        c.storedLength = 4;
        c.characterSet = 8;
        t->columnArray.push_back(&c);
    }
    KeysInformation k;
    k.kind = "Primary Key";
    k.columnNumber = 1;
    k.fieldNumber = 1;
    k.partCount = 1;
    t->keys.push_back(k);
    t->columnCount = 2;
    for (const std::uint64_t s : log.at) {
        t->redoRecords.emplace_back(0, 2048 + s / 496 * 512 + 12 + s % 496, 0);
    }
    return t;
}

// Resident memory of the process now, in KiB.
long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int Chain(std::size_t n) {
    const bench::RunFolder run("redo-update");
    const fs::path& work = run.Path();
    for (const std::size_t updates : {n / 4, n / 2, n}) {
        Log log = Build(updates);
        const fs::path folder = work / ("chain-" + std::to_string(updates));
        Write(folder, log);
        const std::uint64_t logKiB = log.stream.size() / 1024;
        // The log written, its bytes are let go: what the walk holds is
        // measured apart from what writing it took.
        Bytes().swap(log.stream);
        malloc_trim(0);
        const long residentBefore = ResidentKiB();
        AppState app;
        CLogEngine engine(app);
        engine.redo.m_logFolder = folder;
        auto table = Table(log);
        const auto start = bench::Clock::now();
        std::size_t decoded = 0;
        DecodedRedoRecord r;
        for (std::size_t i = 0; i < table->redoRecords.size(); ++i) {
            (void)ReadLoggedRecord(engine, *table, i, r);
            decoded += r.decoded ? 1 : 0;
        }
        const double walk = bench::Seconds(start, bench::Clock::now());
        const long held = ResidentKiB() - residentBefore;
        const std::string last = r.values.size() == 2 ? r.values[1] : "?";
        engine.redo.m_decoder->Forget();
        const auto alone = bench::Clock::now();
        DecodedRedoRecord click;
        (void)ReadLoggedRecord(engine, *table, updates, click);
        const double clickSeconds = bench::Seconds(alone, bench::Clock::now());
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf(
            "%zu updates: walk %.3f s (%.0f records/s), %zu decoded, deleted row n = %s; "
            "last update alone %.3f s; peak memory %ld KiB; held after the walk %ld KiB "
            "(log %llu KiB, of which the decoder keeps at most 16 MB read)\n",
            updates, walk, walk > 0 ? static_cast<double>(updates + 2) / walk : 0.0, decoded,
            last.c_str(), clickSeconds, usage.ru_maxrss, held,
            static_cast<unsigned long long>(logKiB));
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    return 0;
}

// N copies of one undo insert, each followed by 32 KB of page-insert heads
// one every 32 bytes, each claiming 16,000 record bytes (so each one's bytes
// run over the next heads): decoded at a quarter, half and all of N.
int Inserts(std::size_t n) {
    Bytes head = Bytes("\xa6") + Compressed(0) + Compressed(7) + Index() + Big(0x63, 2) +
                 Compressed(2 * 16000 + 1) + Bytes(1, '\0') + Compressed(5) + Compressed(0);
    head.resize(32, 'A');
    Bytes heads;
    while (heads.size() < 32768) heads += head;
    const bench::RunFolder run("redo-update");
    const fs::path& work = run.Path();
    for (const std::size_t copies : {n / 4, n / 2, n}) {
        Log log;
        for (std::size_t k = 0; k < copies; ++k) {
            Bytes undo(1, '\x0b');
            undo += Compressed(1);
            undo += Compressed(42);
            undo += Compressed(4);
            undo += Int4(static_cast<std::int32_t>(k));
            Bytes record = UndoLog(undo);
            record += heads;
            log.Add(record);
        }
        const fs::path folder = work / (std::string("inserts-") + std::to_string(copies));
        Write(folder, log);
        AppState app;
        CLogEngine engine(app);
        engine.redo.m_logFolder = folder;
        auto table = Table(log);
        const auto start = bench::Clock::now();
        for (std::size_t i = 0; i < table->redoRecords.size(); ++i) {
            DecodedRedoRecord r;
            (void)ReadLoggedRecord(engine, *table, i, r);
        }
        const double seconds = bench::Seconds(start, bench::Clock::now());
        std::printf("%zu copies, %.1f MB of log: decoded in %.2f s (%.2f ms a copy)\n", copies,
                    static_cast<double>(log.stream.size()) / 1048576.0, seconds,
                    copies > 0 ? 1000.0 * seconds / static_cast<double>(copies) : 0.0);
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Caught so that the run's work folder is removed on the way out.
    try {
        if (argc >= 2 && std::string(argv[1]) == "chain")
            return Chain(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20000);
        if (argc >= 2 && std::string(argv[1]) == "inserts")
            return Inserts(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1250);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "redo_update_bench: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: redo_update_bench chain [N]\n       redo_update_bench inserts [N]\n");
    return 2;
}
