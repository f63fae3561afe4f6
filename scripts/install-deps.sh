#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Quandrel
# need. Silent when everything is there; otherwise it updates the package lists
# once and installs only what is missing. It never starts or enables the
# system's MariaDB service: the tests run a private server of their own
# (scripts/test-server.sh).
#
#   scripts/install-deps.sh          what building, running and testing need
#   scripts/install-deps.sh --fuzz   that, and clang with its sanitizer and
#                                    libFuzzer runtimes for the fuzz targets
#                                    (fuzz/README.md)
set -euo pipefail

PACKAGES=(
    # build
    build-essential g++ cmake pkg-config ccache
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # GUI
    libwxgtk3.2-dev
    # platform layer: live server over ODBC, updater over HTTPS with its
    # installer signatures checked; the updater's tests make their own
    # certificates and serve them from a local HTTPS server
    unixodbc-dev odbc-mariadb libcurl4-openssl-dev libssl-dev openssl
    # the private test server and real MySQL files for the tests
    mariadb-server mariadb-client mariadb-test-data
    # GUI tests on a virtual display (screen captures read through Xlib, and
    # one font so that what is drawn is the same on every machine); XLS
    # exports read back by the tests
    xvfb xauth libx11-dev fonts-dejavu-core python3 python3-xlrd
)
if [[ "${1:-}" == "--fuzz" ]]; then
    PACKAGES+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for package in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "installed" ]] || missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || {
        echo "install-deps: missing packages (${missing[*]}) and no sudo to install them as root" >&2
        exit 1
    }
    SUDO=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
