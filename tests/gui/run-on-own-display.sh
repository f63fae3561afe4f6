#!/usr/bin/env bash
# Runs one GUI test program on a virtual display of its own, so that programs
# run side by side never share a pointer, a keyboard focus or a screen. The X
# server picks a free display number itself and tells it through a pipe, so two
# programs starting at once cannot take the same number.
#
#   run-on-own-display.sh PROGRAM [ARGUMENTS...]
#
# Any DISPLAY inherited from an outer wrapper is ignored. The server is stopped
# however the program ends; the program's exit status is returned.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/quandrel-gui.XXXXXX")
server=
cleanup() {
    if [[ -n "$server" ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
number=
read -r number <"$work/display" || true
if [[ -z "$number" ]]; then
    echo "run-on-own-display: the virtual display did not start" >&2
    cat "$work/xvfb.log" >&2 || true
    exit 1
fi

export DISPLAY=":$number"
export GDK_BACKEND=x11
unset WAYLAND_DISPLAY
# No desktop services here: keep GTK from looking for a session bus or an
# accessibility bus, which only slow the start down.
export NO_AT_BRIDGE=1
export GTK_A11Y=none
set +e
"$@"
status=$?
set -e
exit "$status"
