#!/usr/bin/env bash
# Installs the Debian 12 packages that Quandrel needs. Silent when everything
# is there; otherwise it updates the package lists once and installs only what
# is missing. It never starts or enables a database service.
#
#   scripts/install-deps.sh            what building and running Quandrel need
#                                      (./run.sh): compilers, cmake, wxWidgets,
#                                      unixODBC with the MariaDB ODBC driver,
#                                      libcurl and OpenSSL
#   scripts/install-deps.sh --tests    that, and what the tests need (./test.sh):
#                                      GoogleTest, the MariaDB server and client
#                                      for the tests' private server, MariaDB's
#                                      test data, Xvfb, fonts and Python readers
#   scripts/install-deps.sh --fuzz     that of --tests, and clang with its
#                                      sanitizer and libFuzzer runtimes for the
#                                      fuzz targets (fuzz/README.md)
#   --print                            with any of the above: list the packages,
#                                      one a line, and install nothing
#
# The MariaDB server and client are only ever installed with --tests or
# --fuzz: on a machine with a MySQL server they would replace its packages.
#
# When another program holds the package manager's locks (an install or
# automatic upgrade is running), it says so and waits for them, up to
# QUANDREL_APT_LOCK_TIMEOUT seconds (default 1800).
set -euo pipefail

# Building and running the program.
BUILD_PACKAGES=(
    build-essential g++ cmake pkg-config ccache
    # the GUI
    libwxgtk3.2-dev
    # platform layer: live server over ODBC (the MariaDB driver serves MySQL
    # servers too), updater over HTTPS with its installer signatures checked
    unixodbc-dev odbc-mariadb libcurl4-openssl-dev libssl-dev
)
# The tests and benchmarks alone.
TEST_PACKAGES=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # the private test server, its client programs, and real MySQL files
    mariadb-server mariadb-client mariadb-test-data
    # GUI tests on a virtual display (screen captures read through Xlib, and
    # one font so that what is drawn is the same on every machine)
    xvfb xauth libx11-dev fonts-dejavu-core
    # exports read back by the tests (XLS through xlrd); the updater's tests
    # make their own certificates and serve them from a local HTTPS server
    python3 python3-xlrd openssl
)
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

usage() {
    echo "usage: install-deps.sh [--tests | --fuzz] [--print]" >&2
    exit 2
}

tests=0
fuzz=0
print=0
for arg in "$@"; do
    case "$arg" in
        --tests) tests=1 ;;
        --fuzz) tests=1 fuzz=1 ;;
        --print) print=1 ;;
        *) usage ;;
    esac
done

PACKAGES=("${BUILD_PACKAGES[@]}")
((tests)) && PACKAGES+=("${TEST_PACKAGES[@]}")
((fuzz)) && PACKAGES+=("${FUZZ_PACKAGES[@]}")

if ((print)); then
    printf '%s\n' "${PACKAGES[@]}"
    exit 0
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

# The locks dpkg and apt take (fcntl locks on these files) while they work.
readonly LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
    /var/cache/apt/archives/lock)
readonly LOCK_TIMEOUT=${QUANDREL_APT_LOCK_TIMEOUT:-1800}
readonly DEADLINE=$((SECONDS + LOCK_TIMEOUT))

# Prints "FILE PID" for the first lock another process holds; nothing when all
# are free. It only asks (F_GETLK) and never takes a lock itself.
held_lock() {
    "${SUDO[@]}" perl -MFcntl -e '
        for my $file (@ARGV) {
            open(my $fh, "<", $file) or next;
            my $lock = pack("s s x4 q q l x4", F_WRLCK, 0, 0, 0, 0);
            fcntl($fh, F_GETLK, $lock) or next;
            my ($type, undef, undef, undef, $pid) = unpack("s s x4 q q l x4", $lock);
            if ($type != F_UNLCK) { print "$file $pid\n"; exit 0 }
        }' "${LOCKS[@]}" 2>/dev/null || true
}

# Waits until no other program holds the package manager's locks.
wait_for_locks() {
    local held file pid name said=0
    while held=$(held_lock) && [[ -n "$held" ]]; do
        if ((SECONDS >= DEADLINE)); then
            echo "install-deps: the package manager is still busy after ${LOCK_TIMEOUT}s ($held);" \
                "try again when it has finished" >&2
            return 1
        fi
        if ((!said)); then
            read -r file pid <<<"$held"
            name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "another program")
            echo "install-deps: waiting for the package manager: $file is held by process $pid ($name)"
            said=1
        fi
        sleep 2
    done
    ((said)) && echo "install-deps: the package manager is free again"
    return 0
}

# Runs apt-get once the locks are free. Should another program take them
# between the check and apt-get's start, apt-get waits for the dpkg lock itself
# (DPkg::Lock::Timeout); a failure while a lock is held is tried again.
apt_get() {
    local status
    while true; do
        wait_for_locks || return 1
        status=0
        "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get \
            -o DPkg::Lock::Timeout=$((DEADLINE > SECONDS ? DEADLINE - SECONDS : 0)) "$@" || status=$?
        ((status == 0)) && return 0
        [[ -n "$(held_lock)" ]] && ((SECONDS < DEADLINE)) || return "$status"
        echo "install-deps: apt-get stopped while another program held a lock; trying again"
    done
}

echo "install-deps: installing ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
