#!/usr/bin/env bash
# A private MariaDB server for the test suites.
#
# It lives in its own temporary folder under /tmp, listens on a free loopback
# port and its own socket, writes a statement-based binary log and the general
# query log, and never touches the system's MariaDB service or its files. The
# root login gets a password made up at each start; it is written only to the
# env file and the client option file in the server's folder, both readable by
# the current user alone.
#
#   scripts/test-server.sh start    [ENV_FILE]  create the folder, start, write ENV_FILE
#   scripts/test-server.sh stop     [ENV_FILE]  shut the server down and remove its folder
#   scripts/test-server.sh shutdown [ENV_FILE]  shut the server down, keep its folder
#                                               (to read ibdata1 or the logs at rest)
#   scripts/test-server.sh restart  [ENV_FILE]  start it again on the same folder and
#                                               port (shutting it down first if running)
#   scripts/test-server.sh status   [ENV_FILE]  exit 0 when it answers
#   scripts/test-server.sh env      [ENV_FILE]  print the env file (for eval)
#
# ENV_FILE defaults to $QUANDREL_TEST_SERVER_ENV, else $TMPDIR/quandrel-test-server.env.
# The env file exports:
#   QUANDREL_TEST_MYSQL_HOST, _PORT, _SOCKET, _USER, _PASSWORD, _DATADIR
#   QUANDREL_TEST_MYSQL_DEFAULTS_FILE  the server's option file ([mysqld] group)
#   QUANDREL_TEST_MYSQL_CLIENT_CNF     client option file: mariadb --defaults-file=... works
#   QUANDREL_TEST_MYSQL_GENERAL_LOG    the general query log
#   QUANDREL_TEST_MYSQL_BINLOG_INDEX   the binary log's .index file
#   QUANDREL_TEST_MYSQL_ERROR_LOG      the server's error log
#   QUANDREL_TEST_MYSQL_PID            process id of the running mariadbd
#   QUANDREL_TEST_ODBCSYSINI           folder of the private odbcinst.ini and odbc.ini
#   QUANDREL_TEST_SERVER_SCRIPT, QUANDREL_TEST_SERVER_ENV
#   QUANDREL_TEST_MYSQL_SHUTDOWN_CMD, QUANDREL_TEST_MYSQL_RESTART_CMD
#                                      the exact commands to stop and start it again
# Options at start: QUANDREL_TEST_BINLOG_FORMAT (STATEMENT by default);
# QUANDREL_TEST_CHARACTER_SET, the server's default character set (utf8mb4 by
# default; latin1, for instance, is what many installed servers still have).
set -euo pipefail

SCRIPT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
readonly SCRIPT
readonly FOLDER_PREFIX="quandrel-mysql."
readonly MARKER=".quandrel-test-server"
readonly START_TIMEOUT=60
readonly STOP_TIMEOUT=60
# The driver names the program asks unixODBC for; all point at MariaDB Connector/ODBC.
readonly ODBC_DRIVER_NAMES=(
    "MySQL ODBC 5.1 Driver"
    "MySQL ODBC 5.2 Unicode Driver"
    "MySQL ODBC 5.3 Unicode Driver"
    "MySQL ODBC 8.0 Unicode Driver"
)

die() {
    echo "test-server: $*" >&2
    exit 1
}

note() { echo "test-server: $*" >&2; }

default_env_file() {
    if [[ -n "${QUANDREL_TEST_SERVER_ENV:-}" ]]; then
        echo "$QUANDREL_TEST_SERVER_ENV"
    else
        echo "${TMPDIR:-/tmp}/quandrel-test-server.env"
    fi
}

absolute_path() {
    case "$1" in
        /*) echo "$1" ;;
        *) echo "$PWD/$1" ;;
    esac
}

# Loads the env file of a server this script made, and checks that its folder is
# one of ours before anything is shut down or removed.
load_env() {
    local env_file=$1
    [[ -f "$env_file" ]] || die "no env file at $env_file (was the server started with it?)"
    # shellcheck disable=SC1090
    source "$env_file"
    SERVER_DIR=${QUANDREL_TEST_SERVER_DIR:-}
    [[ -n "$SERVER_DIR" && -f "$SERVER_DIR/$MARKER" ]] ||
        die "$env_file does not describe a server folder made by this script"
    case "$SERVER_DIR" in
        /tmp/"$FOLDER_PREFIX"* | "${TMPDIR:-/tmp}"/"$FOLDER_PREFIX"*) ;;
        *) die "refusing to manage $SERVER_DIR: not a temporary server folder" ;;
    esac
}

find_odbc_driver() {
    local lib
    lib=$(dpkg -L odbc-mariadb 2>/dev/null | grep -E '/libmaodbc\.so$' | head -n 1 || true)
    if [[ -z "$lib" ]]; then
        lib=$(find /usr/lib -path '*/odbc/libmaodbc.so' -print -quit 2>/dev/null || true)
    fi
    [[ -n "$lib" && -f "$lib" ]] ||
        die "MariaDB Connector/ODBC (libmaodbc.so) not found; run scripts/install-deps.sh"
    echo "$lib"
}

# True when something accepts connections on 127.0.0.1:$1.
port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

pid_alive() {
    [[ -n "${1:-}" ]] && kill -0 "$1" 2>/dev/null
}

admin() {
    mariadb-admin --defaults-file="$SERVER_DIR/client.cnf" --connect-timeout=5 "$@"
}

# Starts mariadbd on the folder's option file and waits until it answers.
# Returns 2 when the port was taken by someone else meanwhile, 1 on other failures.
launch_server() {
    local error_log="$SERVER_DIR/error.log"
    local start_line=0
    [[ -f "$error_log" ]] && start_line=$(wc -l <"$error_log")
    # A pid file left by a server that was killed would look like a live one.
    rm -f "$SERVER_DIR/mariadbd.pid"
    # setsid: the server must outlive the shell that started it (ctest runs later).
    setsid mariadbd --defaults-file="$SERVER_DIR/my.cnf" </dev/null >>"$error_log" 2>&1 &
    local launched=$!

    local waited=0
    while ((waited < START_TIMEOUT * 4)); do
        SERVER_PID=$launched
        [[ -s "$SERVER_DIR/mariadbd.pid" ]] && SERVER_PID=$(cat "$SERVER_DIR/mariadbd.pid")
        if ! pid_alive "$SERVER_PID"; then
            wait "$launched" 2>/dev/null || true
            if tail -n +"$((start_line + 1))" "$error_log" | grep -q -E "Bind on TCP/IP port|Address already in use"; then
                return 2
            fi
            note "mariadbd exited during start-up; the end of its error log ($error_log):"
            tail -n 30 "$error_log" >&2 || true
            return 1
        fi
        if [[ -s "$SERVER_DIR/mariadbd.pid" ]] &&
            mariadb-admin --no-defaults --socket="$SERVER_DIR/mysqld.sock" --connect-timeout=2 \
                ping >/dev/null 2>&1; then
            SERVER_PID=$(cat "$SERVER_DIR/mariadbd.pid")
            return 0
        fi
        sleep 0.25
        waited=$((waited + 1))
    done
    note "mariadbd did not answer within ${START_TIMEOUT}s; the end of its error log ($error_log):"
    tail -n 30 "$error_log" >&2 || true
    kill -KILL "$SERVER_PID" "$launched" 2>/dev/null || true
    return 1
}

write_server_cnf() {
    local port=$1 user_line="" charset=${QUANDREL_TEST_CHARACTER_SET:-utf8mb4} collation_line=""
    [[ $(id -u) -eq 0 ]] && user_line="user=root"
    [[ "$charset" =~ ^[A-Za-z0-9_]+$ ]] || die "QUANDREL_TEST_CHARACTER_SET must be a character set name"
    [[ "$charset" == utf8mb4 ]] && collation_line="collation-server=utf8mb4_general_ci"
    cat >"$SERVER_DIR/my.cnf" <<EOF
# Option file of the private test server (made by scripts/test-server.sh).
[mysqld]
$user_line
datadir=$SERVER_DIR/data
socket=$SERVER_DIR/mysqld.sock
pid-file=$SERVER_DIR/mariadbd.pid
port=$port
bind-address=127.0.0.1
skip-name-resolve
tmpdir=$SERVER_DIR/tmp
log-error=$SERVER_DIR/error.log
server-id=1
log-bin=$SERVER_DIR/data/mysql-bin
binlog_format=${QUANDREL_TEST_BINLOG_FORMAT:-STATEMENT}
general_log=1
general_log_file=$SERVER_DIR/general.log
log_output=FILE
character-set-server=$charset
$collation_line
innodb_buffer_pool_size=64M
innodb_log_file_size=16M
max_connections=100
EOF
}

write_client_cnf() {
    local password=$1
    (
        umask 077
        cat >"$SERVER_DIR/client.cnf" <<EOF
[client]
user=root
password=$password
socket=$SERVER_DIR/mysqld.sock
EOF
    )
}

write_odbc_ini() {
    local driver=$1 name
    mkdir -p "$SERVER_DIR/odbc"
    {
        echo "# Driver names the program asks for, all served by MariaDB Connector/ODBC."
        for name in "${ODBC_DRIVER_NAMES[@]}"; do
            printf '[%s]\nDescription = MariaDB Connector/ODBC for the test server\nDriver = %s\nThreading = 0\n\n' \
                "$name" "$driver"
        done
    } >"$SERVER_DIR/odbc/odbcinst.ini"
    : >"$SERVER_DIR/odbc/odbc.ini"
}

shell_quote() { printf '%q' "$1"; }

write_env_file() {
    local env_file=$1
    local q_script q_env
    q_script=$(shell_quote "$SCRIPT")
    q_env=$(shell_quote "$env_file")
    (
        umask 077
        cat >"$env_file.tmp" <<EOF
# The private test server (scripts/test-server.sh). Test-only credentials.
export QUANDREL_TEST_SERVER_DIR=$(shell_quote "$SERVER_DIR")
export QUANDREL_TEST_SERVER_SCRIPT=$q_script
export QUANDREL_TEST_SERVER_ENV=$q_env
export QUANDREL_TEST_MYSQL_HOST=127.0.0.1
export QUANDREL_TEST_MYSQL_PORT=$PORT
export QUANDREL_TEST_MYSQL_SOCKET=$(shell_quote "$SERVER_DIR/mysqld.sock")
export QUANDREL_TEST_MYSQL_USER=root
export QUANDREL_TEST_MYSQL_PASSWORD=$(shell_quote "$PASSWORD")
export QUANDREL_TEST_MYSQL_DATADIR=$(shell_quote "$SERVER_DIR/data")
export QUANDREL_TEST_MYSQL_DEFAULTS_FILE=$(shell_quote "$SERVER_DIR/my.cnf")
export QUANDREL_TEST_MYSQL_CLIENT_CNF=$(shell_quote "$SERVER_DIR/client.cnf")
export QUANDREL_TEST_MYSQL_GENERAL_LOG=$(shell_quote "$SERVER_DIR/general.log")
export QUANDREL_TEST_MYSQL_BINLOG_INDEX=$(shell_quote "$SERVER_DIR/data/mysql-bin.index")
export QUANDREL_TEST_MYSQL_ERROR_LOG=$(shell_quote "$SERVER_DIR/error.log")
export QUANDREL_TEST_MYSQL_PID=$SERVER_PID
export QUANDREL_TEST_ODBCSYSINI=$(shell_quote "$SERVER_DIR/odbc")
export QUANDREL_TEST_MYSQL_SHUTDOWN_CMD=$(shell_quote "bash $q_script shutdown $q_env")
export QUANDREL_TEST_MYSQL_RESTART_CMD=$(shell_quote "bash $q_script restart $q_env")
EOF
    )
    mv -f "$env_file.tmp" "$env_file"
}

cmd_start() {
    local env_file=$1
    if [[ -f "$env_file" ]]; then
        if (load_env "$env_file" && pid_alive "${QUANDREL_TEST_MYSQL_PID:-}") 2>/dev/null; then
            die "a test server already runs for $env_file; stop it first"
        fi
    fi
    if ! command -v mariadbd >/dev/null || ! command -v mariadb-install-db >/dev/null; then
        die "mariadb-server is not installed; run scripts/install-deps.sh --tests"
    fi
    local driver
    driver=$(find_odbc_driver)

    SERVER_DIR=$(mktemp -d "/tmp/${FOLDER_PREFIX}XXXXXX")
    touch "$SERVER_DIR/$MARKER"
    mkdir -p "$SERVER_DIR/tmp"

    local user_opt=()
    [[ $(id -u) -eq 0 ]] && user_opt=(--user=root)
    if ! mariadb-install-db --no-defaults --datadir="$SERVER_DIR/data" "${user_opt[@]}" \
        --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
        --tmpdir="$SERVER_DIR/tmp" >"$SERVER_DIR/install-db.log" 2>&1; then
        tail -n 30 "$SERVER_DIR/install-db.log" >&2 || true
        rm -rf "$SERVER_DIR"
        die "mariadb-install-db failed"
    fi

    local port=33306 tries=0 rc
    while :; do
        while port_in_use "$port"; do port=$((port + 1)); done
        write_server_cnf "$port"
        rc=0
        launch_server || rc=$?
        [[ $rc -eq 0 ]] && break
        tries=$((tries + 1))
        if [[ $rc -ne 2 || $tries -ge 20 ]]; then
            rm -rf "$SERVER_DIR"
            die "could not start mariadbd"
        fi
        port=$((port + 1))
    done
    PORT=$port

    # A fresh password for this server only; root reaches it over TCP from the
    # loopback addresses and over the socket. No anonymous accounts. The set-up
    # stays out of the general and binary logs, which the tests read.
    PASSWORD=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)
    if ! mariadb --no-defaults --socket="$SERVER_DIR/mysqld.sock" -uroot <<EOF; then
SET SESSION sql_log_off = 1;
SET SESSION sql_log_bin = 0;
DELETE FROM mysql.global_priv WHERE User = '';
DELETE FROM mysql.global_priv WHERE User = 'root' AND Host NOT IN ('localhost', '127.0.0.1', '::1');
DELETE FROM mysql.proxies_priv WHERE Host NOT IN ('localhost', '127.0.0.1', '::1');
FLUSH PRIVILEGES;
ALTER USER 'root'@'localhost' IDENTIFIED BY '$PASSWORD';
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '$PASSWORD';
CREATE USER IF NOT EXISTS 'root'@'::1' IDENTIFIED BY '$PASSWORD';
ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$PASSWORD';
ALTER USER 'root'@'::1' IDENTIFIED BY '$PASSWORD';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'root'@'::1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
EOF
        kill -TERM "$SERVER_PID" 2>/dev/null || true
        rm -rf "$SERVER_DIR"
        die "could not set up the test login"
    fi
    write_client_cnf "$PASSWORD"
    write_odbc_ini "$driver"
    write_env_file "$env_file"
    echo "$env_file" >"$SERVER_DIR/env-file"
    note "MariaDB $(mariadbd --version | sed -E 's/.*Ver ([^ ]+).*/\1/') listens on 127.0.0.1:$PORT (folder $SERVER_DIR)"
    note "env file: $env_file"
}

# Shuts the server down cleanly (so InnoDB files are at rest), killing it only
# when it does not go within the time-out.
shutdown_server() {
    local pid=${QUANDREL_TEST_MYSQL_PID:-}
    [[ -f "$SERVER_DIR/mariadbd.pid" ]] && pid=$(cat "$SERVER_DIR/mariadbd.pid")
    if ! pid_alive "$pid"; then
        return 0
    fi
    admin shutdown >/dev/null 2>&1 || true
    local waited=0
    while pid_alive "$pid" && ((waited < STOP_TIMEOUT * 4)); do
        sleep 0.25
        waited=$((waited + 1))
    done
    if pid_alive "$pid"; then
        note "mariadbd ($pid) did not shut down within ${STOP_TIMEOUT}s; killing it"
        kill -KILL "$pid" 2>/dev/null || true
        sleep 0.5
    fi
}

cmd_stop() {
    local env_file=$1
    load_env "$env_file"
    shutdown_server
    rm -rf "$SERVER_DIR"
    rm -f "$env_file"
    note "stopped and removed $SERVER_DIR"
}

cmd_shutdown() {
    local env_file=$1
    load_env "$env_file"
    shutdown_server
    note "shut down (folder kept: $SERVER_DIR)"
}

cmd_restart() {
    local env_file=$1
    load_env "$env_file"
    shutdown_server
    PORT=$QUANDREL_TEST_MYSQL_PORT
    PASSWORD=$QUANDREL_TEST_MYSQL_PASSWORD
    local rc=0
    launch_server || rc=$?
    if [[ $rc -eq 2 ]]; then
        die "port $PORT was taken while the server was down"
    elif [[ $rc -ne 0 ]]; then
        die "could not restart mariadbd"
    fi
    write_env_file "$env_file"
    note "restarted on 127.0.0.1:$PORT"
}

cmd_status() {
    local env_file=$1
    load_env "$env_file"
    admin ping >/dev/null 2>&1
}

main() {
    local action=${1:-}
    local env_file
    env_file=$(absolute_path "${2:-$(default_env_file)}")
    case "$action" in
        start) cmd_start "$env_file" ;;
        stop) cmd_stop "$env_file" ;;
        shutdown) cmd_shutdown "$env_file" ;;
        restart) cmd_restart "$env_file" ;;
        status) cmd_status "$env_file" ;;
        env) cat "$env_file" ;;
        *)
            echo "usage: $0 start|stop|shutdown|restart|status|env [ENV_FILE]" >&2
            exit 2
            ;;
    esac
}

main "$@"
