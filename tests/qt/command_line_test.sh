#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The updater's command-line manners, run as a technician would: --help and --version answer
# without a display, a wrong option and a missing display each end with one line on stderr and
# their documented status, and a named Qt platform still starts the window.
# --version names each carried image by its size and SHA-256, as the image files have them.
# Usage: command_line_test.sh UPDATER VERSION KIND IMAGE0 IMAGE1 (KIND: sample or release)
set -uo pipefail
updater="${1:?updater}"; version="${2:?version}"; kind="${3:?kind}"
images=("${4:?image 0}" "${5:?image 1}")
readonly kExitOk=0 kExitUsage=2 kExitNoDisplay=3
readonly kStillRunning=124  # timeout(1) ended it: the window was up
readonly kRunSeconds=2      # long enough for a window to start, or for a refusal to show
readonly kAnswerSeconds=30  # an answer that takes longer means the window opened instead

# A private home, and every COM name leading nowhere: a start that gets as far as the window
# must not probe the machine's own serial ports.
# shellcheck source=../../scripts/lib/port_names.sh
source "$(dirname "$0")/../../scripts/lib/port_names.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
vk_map_absent "$work/config" || exit 1
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# run_case NAME DISPLAY STATUS STREAM FIRST_LINE ARGS...
#   DISPLAY: none (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), offscreen (QT_QPA_PLATFORM), or
#   VARIABLE=VALUE[,VARIABLE=VALUE...] set on top of none
#   STREAM: the stream that must carry FIRST_LINE (a regular expression) as its first line; for
#   stderr it must be the only line and stdout must stay empty. "-": the window must start.
run_case() {
    local name="$1" display="$2" status="$3" stream="$4" first="$5"; shift 5
    local env=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE)
    case "$display" in
        none) ;;
        offscreen) env+=(QT_QPA_PLATFORM=offscreen) ;;
        *) local assignments; IFS=, read -ra assignments <<<"$display"; env+=("${assignments[@]}") ;;
    esac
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
for status in "$kExitOk" 1 "$kExitUsage" "$kExitNoDisplay" 4 7 "10+N"; do
    grep -Eq "^  ${status//+/\\+} +[a-z]" "$work/out" || fail "--help does not list exit status $status"
done
run_case "-h without a display"           none "$kExitOk" stdout "$usage_line" -h
run_case "--version without a display"    none "$kExitOk" stdout "$version_line" --version
run_case "--version after a Qt option"    none "$kExitOk" stdout "$version_line" -platform offscreen --version
# The carried images, named as the files the build took them from.
"$updater" --version >"$work/out" 2>/dev/null
for n in 0 1; do
    want="image $n: $(stat -c %s "${images[$n]}") bytes, SHA-256 $(sha256sum "${images[$n]}" | cut -d' ' -f1)"
    [ "$(sed -n "$((n + 2))p" "$work/out")" = "$want" ] \
        || fail "--version: line $((n + 2)) is '$(sed -n "$((n + 2))p" "$work/out")', not '$want'"
done
[ "$(wc -l <"$work/out")" -eq 3 ] || fail "--version prints $(wc -l <"$work/out") lines"
run_case "an unknown option"              none "$kExitUsage" stderr "^vk540-updater: unknown option --frobnicate " --frobnicate
run_case "an unknown option, with a display" offscreen "$kExitUsage" stderr "unknown option --frobnicate " --frobnicate
run_case "a stray argument"               none "$kExitUsage" stderr "^vk540-updater: unexpected argument COM1 " COM1
run_case "a Qt option without its value"  none "$kExitUsage" stderr "^vk540-updater: -platform needs a value" -platform
run_case "no display"                     none "$kExitNoDisplay" stderr "^vk540-updater: no graphical display"
# A display that is named but cannot be used ends the same way, not in Qt's abort (134), and says
# what Qt found. The X display is one that no server here has taken.
silent_x=""
for n in $(seq 90 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { silent_x=":$n"; break; }
done
run_case "an X display nobody serves"     "DISPLAY=$silent_x" "$kExitNoDisplay" stderr \
    "^vk540-updater: no graphical display \(could not connect to display $silent_x\)"
run_case "a Qt platform that does not exist" none "$kExitNoDisplay" stderr \
    "^vk540-updater: no graphical display \(.*\"bogus\".*\)" -platform bogus
run_case "a Wayland session with no compositor or plugin" \
    "WAYLAND_DISPLAY=vk540-no-compositor,XDG_SESSION_TYPE=wayland" "$kExitNoDisplay" stderr \
    "^vk540-updater: no graphical display \("
run_case "QT_QPA_PLATFORM names a display" offscreen "$kStillRunning" - ""
run_case "-platform names a display"      none "$kStillRunning" - "" -platform offscreen

# The idle window, offscreen, in the background: its pid in $pid. With a signal name, that signal
# is ignored from the start, as nohup or a shell's background start leave it; with "unlimited" or
# a number of KiB, the file-size limit (ulimit -f).
readonly kStartSeconds=2  # the window is up by then
start_idle() {
    local ignored="${1:-}" file_limit="${2:-unlimited}"
    (
        [ -n "$ignored" ] && trap '' "$ignored"
        ulimit -f "$file_limit"
        exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$updater"
    ) >"$work/out" 2>"$work/err" &
    pid=$!
    sleep "$kStartSeconds"
}
# stop_idle SIGNAL: sends it and waits up to 10 s; the exit status in $got, 124 if still running.
stop_idle() {
    kill "-$1" "$pid"
    got=124
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; got=$?; return; }
        sleep 0.1
    done
}
# end_idle NAME: SIGTERM must end the program cleanly (status 0) within 10 s.
end_idle() {
    stop_idle TERM
    if [ "$got" -eq 124 ]; then
        kill -KILL "$pid"; wait "$pid"
        fail "$1: the program did not end on SIGTERM within 10 s"
        return 1
    elif [ "$got" -ne "$kExitOk" ]; then
        fail "$1: status $got, expected $kExitOk"; cat "$work/err"
        return 1
    fi
}

# A signal that ends the idle program ends it as a close of its window does: exit status 0, not
# the signal's death (which would leave the port's flag and the monitor to chance).
for signal in TERM INT HUP; do
    start_idle
    stop_idle "$signal"
    if [ "$got" -eq 124 ]; then
        kill -KILL "$pid"; wait "$pid"
        fail "SIG$signal: the program did not end within 10 s"
    elif [ "$got" -ne "$kExitOk" ]; then
        fail "SIG$signal: status $got, expected $kExitOk"; cat "$work/err"
    else
        echo "ok   SIG$signal ends the idle program cleanly"
    fi
done

# A signal the program was started to ignore (nohup's SIGHUP, a background start's SIGINT) does not
# end it: whoever started it asked for that.
for signal in HUP INT; do
    start_idle "$signal"
    kill "-$signal" "$pid"
    sleep 1
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        fail "SIG$signal started ignored: the program ended (status $?)"
    elif end_idle "SIG$signal started ignored"; then
        echo "ok   SIG$signal started ignored stays ignored"
    fi
done

# The record of updates never stops or stalls the program, whatever is at its name: a FIFO that
# nobody reads (an open would wait for a reader), one that somebody reads (who must get nothing),
# or the file-size limit (a write would raise SIGXFSZ). Each costs one line on stderr.
record="$XDG_STATE_HOME/vk540-updater/updates.log"
record_line="^vk540-updater: the log $record cannot be written"
for place in "a FIFO nobody reads" "a FIFO somebody reads" "the file-size limit"; do
    rm -rf "$XDG_STATE_HOME"; mkdir -p "$(dirname "$record")"
    reader=""; limit=unlimited
    case "$place" in
        *FIFO*) mkfifo "$record" ;;&
        *somebody*) cat "$record" >"$work/fifo-read" & reader=$! ;;
        # The record already holds more than the limit allows; stderr's file stays below it.
        *limit*) head -c 8192 /dev/zero | tr '\0' x >"$record"; limit=4 ;;
    esac
    start_idle "" "$limit"
    before="$failures"
    if end_idle "$place at the record's place"; then
        grep -Eq -- "$record_line" "$work/err" \
            || fail "$place: stderr does not tell of the record: '$(head -n 1 "$work/err")'"
        [ "$(grep -c "updates.log" "$work/err")" -eq 1 ] \
            || fail "$place: the record is told of $(grep -c "updates.log" "$work/err") times"
    fi
    if [ -n "$reader" ]; then
        kill "$reader" 2>/dev/null; wait "$reader" 2>/dev/null
        [ -s "$work/fifo-read" ] && fail "$place: the reader received '$(head -c 80 "$work/fifo-read")'"
    fi
    [ "$failures" -eq "$before" ] && echo "ok   $place at the record's place: the window runs"
done

echo "$failures failed"
[ "$failures" -eq 0 ]
