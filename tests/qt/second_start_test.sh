#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# A second start while the updater is open, as a technician meets it in a real X server: the
# second shows the box "O atualizador já está aberto." (caption "Aviso"), tells stderr, and ends
# with status 7 once the box is answered; the first keeps running. Then, with the first gone,
# a start is the first again.
# Usage: second_start_test.sh UPDATER
set -uo pipefail
updater="${1:?updater}"
readonly kExitAlreadyRunning=7
readonly kTimeout=20  # s: a window or a box to show, a program to end
# shellcheck source=../../scripts/lib/port_names.sh
source "$(dirname "$0")/../../scripts/lib/port_names.sh"
# shellcheck source=../../scripts/lib/display.sh
source "$(dirname "$0")/../../scripts/lib/display.sh"

work="$(mktemp -d)"
first_pid=""; second_pid=""
cleanup() {
    for pid in $second_pid $first_pid ${vk_xvfb_pid:-}; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL $*"; echo "--- first's stderr"; cat "$work/first.err"; echo "--- second's stderr"; cat "$work/second.err" 2>/dev/null; exit 1; }

# A private home, runtime folder and port map with every name leading nowhere.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
vk_map_absent "$work/config" || fail "the port names could not be mapped away"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

vk_start_xvfb "$work" || fail "Xvfb did not start"
export DISPLAY="$vk_xvfb_display"

# wait_for_window PID CAPTION: a visible window of that process with that caption, into $found.
wait_for_window() {
    found=""
    for _ in $(seq $((kTimeout * 10))); do
        found="$(xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null | head -n1)"
        [ -n "$found" ] && return 0
        sleep 0.1
    done
    return 1
}

"$updater" 2>"$work/first.err" &
first_pid=$!
wait_for_window "$first_pid" "ZORIVA TECNOLOGIA" || fail "the first window did not show"
# No name opens here: the first says why in its own box, which stays open meanwhile.
wait_for_window "$first_pid" "Aviso" || fail "the first start's box of ports did not show"

"$updater" 2>"$work/second.err" &
second_pid=$!
wait_for_window "$second_pid" "Aviso" || fail "the second start showed no box"
xdotool search --all --onlyvisible --pid "$second_pid" --name "^ZORIVA TECNOLOGIA\$" >/dev/null 2>&1 \
    && fail "the second start opened a window"
xdotool windowfocus --sync "$found" && xdotool key --clearmodifiers Return || fail "cannot answer the box"
status=""
for _ in $(seq $((kTimeout * 10))); do
    kill -0 "$second_pid" 2>/dev/null || { wait "$second_pid"; status=$?; break; }
    sleep 0.1
done
second_pid=""
[ "$status" = "$kExitAlreadyRunning" ] || fail "the second start ended with '$status', not $kExitAlreadyRunning"
grep -q "^vk540-updater: another updater is already open; it was asked to show its window\$" \
    "$work/second.err" || fail "stderr of the second: $(cat "$work/second.err")"
kill -0 "$first_pid" 2>/dev/null || fail "the first ended"
echo "ok   a second start says so in a box and ends with $kExitAlreadyRunning"

# The first ends (its box is answered by the signal's end); the next start is the first again.
kill -TERM "$first_pid"; wait "$first_pid"; first_pid=""
"$updater" 2>"$work/first.err" &
first_pid=$!
wait_for_window "$first_pid" "ZORIVA TECNOLOGIA" || fail "a start after the first had gone was refused"
echo "ok   the lock ends with the program that held it"
