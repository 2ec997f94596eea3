#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# port_runs.sh UPDATER CLI EMULATOR: the ports of the field under Wine, against the Linux tree's
# emulator. A printer on COM12, above the eight names the window lists, as Windows often numbers
# a USB adapter: the window names it at start-up with the Device Manager remedy (in the record),
# and vk540-cli identifies the printer there. A printer switched on long after the window started,
# on a line without modem lines (Wine's pseudo-terminal has none, as usbser.sys reports CTS always
# on): the window still finds it. Runs in a prefix of vk_wine_prefix (scripts/lib/wine.sh), whose
# COM1 and COM12 are links aimed here at emulators; COM12 leads nowhere again at the end.
set -uo pipefail
# shellcheck source=../../scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"

readonly kQuickTimeout=60   # s: Wine's start and an identification
readonly kWindowSeconds=20  # s: Wine's start and the window's start-up, then it is ended
# The late printer: its first 9 identity queries go unanswered (the window's six identifications
# ask 7 in about 22 s), so only the slow asking after them can find it, about 36 s after the start.
readonly kSilentQueries=9
readonly kLateWindowSeconds=60

updater="${1:?updater}"; cli="${2:?cli}"; emulator="${3:?emulator}"
work="$(mktemp -d)"
emulator_pid=""
late_pid=""
com12=""
cleanup() {
    local status=$?
    [ -n "$emulator_pid" ] && { kill "$emulator_pid" 2>/dev/null; wait "$emulator_pid" 2>/dev/null; }
    [ -n "$late_pid" ] && { kill "$late_pid" 2>/dev/null; wait "$late_pid" 2>/dev/null; }
    [ -n "$com12" ] && rm -f "$com12"
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- the program's output" >&2; cat "$work/out.txt" "$work/err.txt" >&2 2>/dev/null
    exit 1
}

[ -x "$emulator" ] || fail "no emulator at $emulator: build the Linux tree's vk540-emulator"
vk_wine_enter || fail "no prefix of vk_wine_prefix to run in"
record="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/vk540-updater/updates.log"

vk_run_emulator "$emulator" "$work" --model 10079 2>"$work/emulator.log" ||
    fail "the emulator did not start"
emulator_pid=$vk_emulator_pid
com12="$(vk_wine_expected_com 12)"
vk_wine_point_com 12 "$vk_emulator_device" || fail "COM12 could not be pointed at the emulator"
vk_wine_check_ports || fail "Wine's COM names are not mapped: nothing is started"

# window SECONDS: the window runs that long, then it is ended (the prefix's processes with it),
# and the prefix's server and services are started again, detached from every pipe: services
# started by the next test program would hold ctest's output open and keep it waiting.
window() {
    timeout -k 5 "$1" "$(dirname "$0")/with_display.sh" "$updater" >"$work/out.txt" 2>"$work/err.txt"
    wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
    wineserver -p </dev/null >/dev/null 2>&1 || fail "wineserver did not start again"
    wineboot </dev/null >/dev/null 2>&1 || fail "Wine's services did not start again"
}

rm -f "$record"
window "$kWindowSeconds"
# (Its terminal lines went with it; the record has the same words.)
reason="COM12 exists, outside the list COM1 to COM8: renumber it COM1 to COM8 in Device Manager"
grep -F "start: not listed: " "$record" 2>/dev/null | grep -qF "$reason" ||
    fail "the record's start-up lacks: $reason: $(cat "$record" 2>/dev/null)"
grep -q "COM1[3-9]\|COM[2-9][0-9]" "$record" && fail "the record names a port that is not there"
[ "$(grep -c " IdentityQuery:" "$work/emulator.log")" -eq 0 ] ||
    fail "the window spoke to a port it does not list"

# The command line takes the name as it is.
status=0
timeout -k 10 "$kQuickTimeout" wine "$cli" identify com12 >"$work/out.txt" 2>"$work/err.txt" ||
    status=$?
[ "$status" -eq 0 ] || fail "vk540-cli identify com12 ended with $status"
grep -qF "COM12: model 10079, version 01.20.00" "$work/out.txt" || fail "COM12's printer not identified"
echo "COM12: named at start-up with its remedy, identified by vk540-cli"
rm -f "$com12"

mkdir -p "$work/late"
silent=()
for n in $(seq 1 "$kSilentQueries"); do silent+=(--no-answer "identity@$n"); done
vk_run_emulator "$emulator" "$work/late" --model 10079 "${silent[@]}" 2>"$work/late.log" ||
    fail "the late printer's emulator did not start"
late_pid=$vk_emulator_pid
vk_wine_point_com1 "$vk_emulator_device" || fail "COM1 could not be pointed at the emulator"
vk_wine_check_ports || fail "Wine's COM names are not mapped: nothing is started"
rm -f "$record"
window "$kLateWindowSeconds"
asked="$(grep -c " IdentityQuery:" "$work/late.log")"
[ "$asked" -gt "$kSilentQueries" ] || fail "the window asked $asked times, gave up on the late printer"
grep -qF "COM1: identified: model 10079, version 01.20.00" "$record" ||
    fail "the late printer was not identified: $(grep -F COM1: "$record" | tail -n 3)"
echo "COM1: a printer answering from its $((kSilentQueries + 1))th identity query on found"
