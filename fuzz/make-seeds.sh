#!/bin/bash
# Builds the seed corpus of every fuzz target from the genuine files on this
# machine: mariadb-test-data, the shared fixtures, and the files the fuzz
# programs themselves leave when run over those (working files).
#
#   fuzz/make-seeds.sh BUILD_FOLDER [CORPUS_FOLDER]
#
# BUILD_FOLDER holds the fuzz programs (fuzz/fuzz_*); CORPUS_FOLDER (default
# BUILD_FOLDER/corpus) gets one folder per target.
set -euo pipefail
build=${1:?usage: make-seeds.sh BUILD_FOLDER [CORPUS_FOLDER]}
corpus=${2:-$build/corpus}
here=$(cd "$(dirname "$0")" && pwd)
testdata=/usr/share/mysql/mysql-test
fixtures=$here/../../shared/fixtures
[ -d "$fixtures" ] || fixtures=$here/../../../shared/fixtures

for t in binlog_events binlog_scan frm ibdata dictionary80 general_log working_files statements redo_cursor redo_decode redo_update redo_measure; do
  mkdir -p "$corpus/$t"
done

# Copies each file under MAXBYTES to the target's folder, named after its path.
seed() {
  local target=$1 max=$2; shift 2
  local f
  for f in "$@"; do
    [ -f "$f" ] || continue
    [ "$(stat -c %s "$f")" -le "$max" ] || continue
    cp "$f" "$corpus/$target/$(echo "$f" | tr '/' '_' | tail -c 200)"
  done
}

# Binary logs: every genuine log of a modest size.
mapfile -t logs < <(find "$testdata/std_data" "$testdata/suite/binlog/std_data" "$fixtures/binlog" \
  -type f \( -name '*.0*' -o -name '*.binlog' -o -name '*-bin.*' \) ! -name '*.txt' ! -name '*.idx' \
  ! -name '*.index' ! -name '*.gz' 2>/dev/null)
seed binlog_events 200000 "${logs[@]}"
seed binlog_scan 200000 "${logs[@]}"

# Definition files.
mapfile -t frms < <(find "$testdata/std_data" "$fixtures/frm" -type f -name '*.frm' 2>/dev/null)
seed frm 100000 "${frms[@]}"

# General logs: genuine ones cut to their first 64 KiB, whole lines.
for f in $(find "$fixtures/general_log" -type f -name '*.log'); do
  head -c 65536 "$f" | sed '$d' > "$corpus/general_log/$(echo "$f" | tr '/' '_' | tail -c 100)"
done

# Statements: the statement lines of the general logs, a few per file.
for f in $(find "$fixtures/general_log" -type f -name '*.log'); do
  grep -aoE '(Query|Execute)[[:space:]]+(CREATE TABLE|INSERT|UPDATE|DELETE|REPLACE).*' "$f" |
    sed -E 's/^(Query|Execute)[[:space:]]+//' | head -400 |
    split -l 20 - "$corpus/statements/$(basename "$(dirname "$f")")-" || true
done
printf 'CREATE TABLE t (id int NOT NULL AUTO_INCREMENT, v double, PRIMARY KEY (id))\nINSERT INTO items VALUES (1,"a",1.5,"x","2024-01-01 00:00:00","a,b")\nINSERT INTO t (v) VALUES (1e300)\nUPDATE items SET price=price*2 WHERE id IN (1,2) ORDER BY id LIMIT 1\nDELETE FROM items WHERE name LIKE "a%%"\n' \
  > "$corpus/statements/handmade"

# InnoDB pages: the first pages of genuine system tablespaces (SYS_TABLES'
# root is page 8), and a small MySQL 8 dictionary of the pages its readers
# start from.
python3 - "$corpus" "$fixtures" "$testdata" <<'PY'
import lzma, os, sys, tarfile
corpus, fixtures, testdata = sys.argv[1:4]
P = 16384
def pages_of(data, limit):
    out = b''
    for n in range(min(limit, len(data) // P)):
        page = data[n * P:(n + 1) * P]
        if page.strip(b'\0'):
            out += page
    return out
for name in sorted(os.listdir(os.path.join(fixtures, 'redo'))):
    if not name.endswith('.tar.xz'):
        continue
    with tarfile.open(os.path.join(fixtures, 'redo', name)) as tar:
        for m in tar.getmembers():
            if m.name.endswith('ibdata1'):
                data = tar.extractfile(m).read(P * 16)
                open(os.path.join(corpus, 'ibdata', name[:-7]), 'wb').write(pages_of(data, 16))
                break
for n in (16384,):
    p = os.path.join(testdata, 'std_data/mysql80/ibdata1_%d' % n)
    if os.path.exists(p):
        open(os.path.join(corpus, 'ibdata', 'mysql80-ibdata1'), 'wb').write(open(p, 'rb').read())

def be(v, n): return v.to_bytes(n, 'big')
def page(number, level, nxt, recs):
    b = bytearray(P)
    b[4:8] = be(number, 4); b[12:16] = be(nxt, 4); b[40:42] = be(12000, 2)
    b[54:56] = be(len(recs), 2); b[64:66] = be(level, 2)
    if recs:
        b[97:99] = be(recs[0][0] - 99, 2)
    for i, (o, fields) in enumerate(recs):
        for at, val in fields:
            b[o + at:o + at + len(val)] = val
        to = recs[i + 1][0] if i + 1 < len(recs) else 112
        b[o - 2:o] = be((to - o) & 0xFFFF, 2)
    return bytes(b)
def schema(o, id, name):
    return (o, [(-7, bytes([len(name)])), (0, be(id, 8)), (29, name.encode())])
first = bytearray(P); first[8:12] = be(80011, 4)
dictionary = bytes(first) + page(62, 0, 0xFFFFFFFF, [schema(200, 5, 'shop'), schema(400, 6, 'sys')]) \
    + page(76, 0, 0xFFFFFFFF, []) + page(22, 0, 0xFFFFFFFF, [])
open(os.path.join(corpus, 'dictionary80', 'small-80011'), 'wb').write(dictionary)
PY

# Files of the private MariaDB server (scripts/test-server.sh), when its env
# file has been sourced: its general log, binary logs and system tablespace.
if [ -n "${QUANDREL_TEST_MYSQL_DATADIR:-}" ]; then
  seed general_log 1000000 "${QUANDREL_TEST_MYSQL_GENERAL_LOG:-}"
  seed binlog_scan 1000000 "$QUANDREL_TEST_MYSQL_DATADIR"/*-bin.0*
  seed binlog_events 1000000 "$QUANDREL_TEST_MYSQL_DATADIR"/*-bin.0*
  python3 - "$QUANDREL_TEST_MYSQL_DATADIR/ibdata1" "$corpus/ibdata/private-server" <<'PY'
import sys
P = 16384
data = open(sys.argv[1], 'rb').read(P * 64)
pages = [data[n * P:(n + 1) * P] for n in range(len(data) // P)]
# Page 0, and the index pages (type 17855) from SYS_TABLES' root on.
keep = [p for n, p in enumerate(pages) if n == 0 or (n >= 8 and p[24:26] == b'\x45\xbf')]
open(sys.argv[2], 'wb').write(b''.join(keep))
PY
fi

# Redo cursor: the head of genuine redo logs, with a program of operations.
python3 - "$corpus" "$fixtures" <<'PY'
import os, sys, tarfile
corpus, fixtures = sys.argv[1:3]
program = bytes(range(64))
for name in sorted(os.listdir(os.path.join(fixtures, 'redo'))):
    if not name.endswith('.tar.xz'):
        continue
    with tarfile.open(os.path.join(fixtures, 'redo', name)) as tar:
        for m in tar.getmembers():
            if m.name.endswith('ib_logfile0'):
                data = tar.extractfile(m).read(2048 + 512 * 24)
                open(os.path.join(corpus, 'redo_cursor', name[:-7]), 'wb').write(data + program)
                break
PY

# Redo decoder: the kept insert, and genuine log data from a block with a
# compact insert behind an undo record (places at every such record).
# Redo measuring: genuine log data behind programs that leave the numbers
# as they are, split the log over both files, and break a stretch.
cp "$(dirname "$0")/regressions/redo_decode/"* "$corpus/redo_decode/" 2>/dev/null || true
python3 - "$corpus" "$fixtures" <<'PY'
import os, sys, tarfile
corpus, fixtures = sys.argv[1:3]
programs = {'plain': bytes(33), 'split': bytes([1]) + bytes(32),
            'broken': bytes([0, 0, 0x01, 0x20, 0, 3, 0x02, 0x00, 2]) + bytes(24)}
def log_data(log):
    return b''.join(log[p + 12:p + 508] for p in range(2048, len(log) - 511, 512))
for name in sorted(os.listdir(os.path.join(fixtures, 'redo'))):
    if not name.endswith('.tar.xz'):
        continue
    with tarfile.open(os.path.join(fixtures, 'redo', name)) as tar:
        for m in tar.getmembers():
            if not m.name.endswith('ib_logfile0'):
                continue
            log = tar.extractfile(m).read(2048 + 512 * 4096)
            data = log_data(log)
            at = data.find(bytes([0x94, 0x00]))
            while at >= 0 and 0x0b not in data[at + 5:at + 8]:
                at = data.find(bytes([0x94, 0x00]), at + 1)
            if at >= 0:
                start = max(0, at - 100)
                places = b''.join((at - start).to_bytes(2, 'big') for _ in range(8))
                open(os.path.join(corpus, 'redo_decode', name[:-7]), 'wb').write(places + data[start:start + 496 * 8])
            data = log_data(log[:2048 + 512 * 64])
            for kind, program in programs.items():
                open(os.path.join(corpus, 'redo_measure', name[:-7] + '-' + kind), 'wb').write(program + data)
            break
PY

# Redo updates: the kept update records.
cp "$(dirname "$0")/regressions/redo_update/"* "$corpus/redo_update/" 2>/dev/null || true

# Working files: what the scans of the seeds above leave behind.
QUANDREL_FUZZ_SEED_WORK="$corpus/working_files" "$build/fuzz/fuzz_binlog_scan" -runs=0 "$corpus/binlog_scan" >/dev/null 2>&1 || true
QUANDREL_FUZZ_SEED_WORK="$corpus/working_files" "$build/fuzz/fuzz_general_log" -runs=0 "$corpus/general_log" >/dev/null 2>&1 || true

for t in "$corpus"/*; do echo "$(basename "$t"): $(ls "$t" | wc -l) seeds"; done
