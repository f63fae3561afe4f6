#!/usr/bin/env bash
# Builds Quandrel (Release) and starts it, on a fresh Debian 12 machine too:
# installs the missing system packages that building and running need (no
# database server or client, nothing only the tests use), builds
# build-release/, and runs the program. Once built, build-release/app/quandrel
# starts it again without this script. Without a display it says how to get
# one (xvfb-run ./run.sh).
#
# QUANDREL_JOBS sets the build parallelism (default: the number of processors).
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")"
readonly ROOT=$PWD
readonly BUILD=$ROOT/build-release
readonly JOBS=${QUANDREL_JOBS:-$(nproc)}

section() { printf '\n==================== %s ====================\n' "$*"; }

section "System packages"
bash scripts/install-deps.sh
echo "all present"

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

section "Build: build-release/ (Release)"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUANDREL_TESTS=OFF -DQUANDREL_GUI=ON \
    "${launcher[@]}"
cmake --build "$BUILD" -j "$JOBS"

program=""
for candidate in "$BUILD/quandrel" "$BUILD/app/quandrel"; do
    if [[ -x "$candidate" && -f "$candidate" ]]; then
        program=$candidate
        break
    fi
done

if [[ -z "$program" ]]; then
    section "Built"
    find "$BUILD" -maxdepth 2 -type f \( -name '*.a' -o -name '*.so' \) -printf '  %P\n' | sort
    echo
    echo "The Quandrel program was not built (wxWidgets 3.2 missing?); see the build output above." >&2
    exit 1
fi

if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo >&2
    echo "No display: DISPLAY is not set, so Quandrel cannot open its window." >&2
    echo "Run it on a desktop session, or headless with: xvfb-run ./run.sh" >&2
    if ! command -v xvfb-run >/dev/null; then
        echo "(xvfb-run comes with the xvfb package: apt-get install xvfb xauth)" >&2
    fi
    exit 1
fi

section "Starting $program"
exec "$program" "$@"
