#!/usr/bin/env bash
# Builds Quandrel with its tests and runs them, on a fresh Debian 12 machine too:
#   1. installs the missing system packages that building, running and testing
#      need (scripts/install-deps.sh --tests);
#   2. builds build/ (Debug, tests, the GUI when wxWidgets is there);
#   3. starts a private MariaDB server for the tests (scripts/test-server.sh),
#      stopped again however this script ends;
#   4. runs ctest on build/ under a virtual display (xvfb-run) so GUI tests can
#      open windows; the suites that use the server ("Server" in the suite's
#      name) run one at a time, as they share it and may stop and restart it;
#   5. builds build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer
#      (no GUI) and runs its tests the same way.
# Exits non-zero when a build or any test fails.
#
# QUANDREL_JOBS sets the parallelism (default: the number of processors);
# QUANDREL_BUILD_DIR and QUANDREL_ASAN_BUILD_DIR move the two build trees.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")"
readonly ROOT=$PWD
readonly JOBS=${QUANDREL_JOBS:-$(nproc)}
readonly BUILD=${QUANDREL_BUILD_DIR:-$ROOT/build}
readonly ASAN_BUILD=${QUANDREL_ASAN_BUILD_DIR:-$ROOT/build-asan}
readonly TEST_TIMEOUT=600
# gtest_discover_tests names a test "Suite.Test"; server suites carry "Server".
readonly SERVER_TESTS='^[^.]*Server[^.]*\.'
readonly STARTED=$SECONDS

section() {
    local t=$((SECONDS - STARTED))
    printf '\n==================== %s [%dm%02ds] ====================\n' "$*" $((t / 60)) $((t % 60))
}

failures=()
total_passed=0
total_failed=0
total_skipped=0

section "System packages"
bash scripts/install-deps.sh --tests
echo "all present"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
gui=OFF
if command -v wx-config >/dev/null && wx-config --version=3.2 --release >/dev/null 2>&1; then
    gui=ON
fi

RUN_DIR=$(mktemp -d /tmp/quandrel-test-run.XXXXXX)
readonly RUN_DIR
readonly ENV_FILE=$RUN_DIR/server.env
cleanup() {
    local rc=$?
    if [[ -f "$ENV_FILE" ]]; then
        section "Stopping the test server"
        bash scripts/test-server.sh stop "$ENV_FILE" || true
    fi
    rm -rf "$RUN_DIR"
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A virtual display for everything that may open a window (test discovery runs
# the test programs at build time, too).
with_display() {
    if [[ "$gui" == ON ]]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

# Runs ctest on a build tree with extra arguments; records the counts.
run_ctest() {
    local title=$1 dir=$2
    shift 2
    local log=$RUN_DIR/ctest.log status
    section "$title"
    set +e
    with_display ctest --test-dir "$dir" --output-on-failure --timeout "$TEST_TIMEOUT" \
        --no-tests=ignore "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    set -e
    local summary total failed skipped
    summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [[ -n "$summary" ]]; then
        failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
        total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary")
        skipped=$(grep -c -E '\(Skipped\)$' "$log" || true)
        total_failed=$((total_failed + failed))
        total_skipped=$((total_skipped + skipped))
        total_passed=$((total_passed + total - failed - skipped))
    fi
    if ((status != 0)); then
        failures+=("$title")
    fi
}

# Brings the shared server back if a suite left it shut down.
ensure_server() {
    if ! bash scripts/test-server.sh status "$ENV_FILE"; then
        echo "test server not answering; restarting it"
        bash scripts/test-server.sh restart "$ENV_FILE"
    fi
}

section "Build: $BUILD (Debug, tests, GUI $gui)"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DQUANDREL_TESTS=ON -DQUANDREL_GUI="$gui" \
    "${launcher[@]}"
with_display cmake --build "$BUILD" -j "$JOBS"

section "Private MariaDB test server"
bash scripts/test-server.sh start "$ENV_FILE"
# shellcheck disable=SC1090
source "$ENV_FILE"
# The ODBC driver names exist only in the server's private odbcinst.ini.
export ODBCSYSINI=$QUANDREL_TEST_ODBCSYSINI
export ODBCINSTINI=odbcinst.ini
export ODBCINI=$QUANDREL_TEST_ODBCSYSINI/odbc.ini

run_ctest "Tests: $BUILD" "$BUILD" -j "$JOBS" -E "$SERVER_TESTS"
ensure_server
run_ctest "Server tests: $BUILD" "$BUILD" -j 1 -R "$SERVER_TESTS"

# LeakSanitizer stops the process with ptrace-like calls that some containers
# forbid; there it fails every program at exit, so leak checks go off and the
# rest of AddressSanitizer stays on.
leaks=1
probe_dir=$RUN_DIR/lsan-probe
mkdir -p "$probe_dir"
if ! printf 'int main() { return 0; }\n' |
    g++ -x c++ -fsanitize=address - -o "$probe_dir/probe" 2>/dev/null ||
    ! ASAN_OPTIONS=detect_leaks=1 "$probe_dir/probe" >/dev/null 2>&1; then
    leaks=0
fi
export ASAN_OPTIONS="detect_leaks=$leaks:abort_on_error=0:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

section "Build: $ASAN_BUILD (AddressSanitizer + UndefinedBehaviorSanitizer, detect_leaks=$leaks)"
cmake -S "$ROOT" -B "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DQUANDREL_TESTS=ON -DQUANDREL_SANITIZE=ON -DQUANDREL_GUI=OFF "${launcher[@]}"
cmake --build "$ASAN_BUILD" -j "$JOBS"

gui=OFF  # no windows in the sanitizer tree
ensure_server
run_ctest "Tests: $ASAN_BUILD" "$ASAN_BUILD" -j "$JOBS" -E "$SERVER_TESTS"
ensure_server
run_ctest "Server tests: $ASAN_BUILD" "$ASAN_BUILD" -j 1 -R "$SERVER_TESTS"

section "Summary"
elapsed=$((SECONDS - STARTED))
printf 'time: %dm%02ds\n' $((elapsed / 60)) $((elapsed % 60))
if ((${#failures[@]} > 0)); then
    printf 'failed: %s\n' "${failures[@]}"
fi
echo "Total: $total_passed passed, $total_failed failed, $total_skipped skipped"
((${#failures[@]} == 0))
