#!/usr/bin/env bash
# The updater's command-line manners, run as a technician would: --help and --version answer
# without a display, a wrong option and a missing display each end with one line on stderr and
# their documented status, and a named Qt platform still starts the window.
# Usage: command_line_test.sh UPDATER VERSION KIND (KIND: sample or release)
set -uo pipefail
updater="${1:?updater}"; version="${2:?version}"; kind="${3:?kind}"
readonly kExitOk=0 kExitUsage=2 kExitNoDisplay=3
readonly kStillRunning=124  # timeout(1) ended it: the window was up
readonly kRunSeconds=2      # long enough for a window to start, or for a refusal to show
readonly kAnswerSeconds=30  # an answer that takes longer means the window opened instead

# A private home, and all eight COM names leading nowhere: a start that gets as far as the
# window must not probe the machine's own serial ports.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/vk540-updater/ports"
for n in 1 2 3 4 5 6 7 8; do ln -s "$work/no-such-port-COM$n" "$work/config/vk540-updater/ports/COM$n"; done
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# run_case NAME DISPLAY STATUS STREAM FIRST_LINE ARGS...
#   DISPLAY: none (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) or offscreen (QT_QPA_PLATFORM)
#   STREAM: the stream that must carry FIRST_LINE (a regular expression) as its first line; for
#   stderr it must be the only line and stdout must stay empty. "-": the window must start.
run_case() {
    local name="$1" display="$2" status="$3" stream="$4" first="$5"; shift 5
    local env=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
    [ "$display" = offscreen ] && env+=(QT_QPA_PLATFORM=offscreen)
    local limit="$kAnswerSeconds" got before="$failures"
    [ "$stream" = - ] && limit="$kRunSeconds"
    "${env[@]}" timeout "$limit" "$updater" "$@" >"$work/out" 2>"$work/err"
    got=$?
    [ "$got" -eq "$status" ] || { fail "$name: status $got, expected $status"; cat "$work/err"; return; }
    case "$stream" in
        stdout)
            head -n 1 "$work/out" | grep -Eq -- "$first" \
                || fail "$name: stdout begins '$(head -n 1 "$work/out")'"
            [ -s "$work/err" ] && fail "$name: stderr '$(head -n 1 "$work/err")'" ;;
        stderr)
            grep -Eq -- "$first" "$work/err" || fail "$name: stderr '$(head -n 1 "$work/err")'"
            [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$name: stderr has $(wc -l <"$work/err") lines"
            [ -s "$work/out" ] && fail "$name: stdout '$(head -n 1 "$work/out")'" ;;
    esac
    [ "$failures" -eq "$before" ] && echo "ok   $name"
}

version_line="^vk540-updater ${version//./\\.} \\($kind images\\)\$"
usage_line='^Usage: vk540-updater \[OPTION\]\.\.\.$'

run_case "--help without a display"       none "$kExitOk" stdout "$usage_line" --help
# --help lists every exit status that the program uses.
for status in "$kExitOk" 1 "$kExitUsage" "$kExitNoDisplay" 4 "10+N"; do
    grep -Eq "^  ${status//+/\\+} +[a-z]" "$work/out" || fail "--help does not list exit status $status"
done
run_case "-h without a display"           none "$kExitOk" stdout "$usage_line" -h
run_case "--version without a display"    none "$kExitOk" stdout "$version_line" --version
run_case "--version after a Qt option"    none "$kExitOk" stdout "$version_line" -platform offscreen --version
run_case "an unknown option"              none "$kExitUsage" stderr "^vk540-updater: unknown option --frobnicate " --frobnicate
run_case "an unknown option, with a display" offscreen "$kExitUsage" stderr "unknown option --frobnicate " --frobnicate
run_case "a stray argument"               none "$kExitUsage" stderr "^vk540-updater: unexpected argument COM1 " COM1
run_case "a Qt option without its value"  none "$kExitUsage" stderr "^vk540-updater: -platform needs a value" -platform
run_case "no display"                     none "$kExitNoDisplay" stderr "^vk540-updater: no graphical display"
run_case "QT_QPA_PLATFORM names a display" offscreen "$kStillRunning" - ""
run_case "-platform names a display"      none "$kStillRunning" - "" -platform offscreen

# A signal that ends the idle program ends it as a close of its window does: exit status 0, not
# the signal's death (which would leave the port's flag and the monitor to chance).
readonly kStartSeconds=2  # the window is up by then
for signal in TERM INT HUP; do
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$updater" >"$work/out" 2>"$work/err" &
    pid=$!
    sleep "$kStartSeconds"
    kill "-$signal" "$pid"
    got=124
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; got=$?; break; }
        sleep 0.1
    done
    if [ "$got" -eq 124 ]; then
        kill -KILL "$pid"; wait "$pid"
        fail "SIG$signal: the program did not end within 10 s"
    elif [ "$got" -ne "$kExitOk" ]; then
        fail "SIG$signal: status $got, expected $kExitOk"; cat "$work/err"
    else
        echo "ok   SIG$signal ends the idle program cleanly"
    fi
done

echo "$failures failed"
[ "$failures" -eq 0 ]
