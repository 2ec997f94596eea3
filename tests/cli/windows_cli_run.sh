#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The console program vk540-cli.exe under Wine against the emulator on Wine's COM1: list,
# identify and update, as a technician types them at a console, judged by what the program printed
# and returned and what the printer received.
#
#   windows_cli_run.sh CLI EMULATOR IMAGE
#
# CLI is the Windows tree's small-image vk540-cli-small.exe, EMULATOR the Linux tree's
# vk540-emulator, IMAGE the image file the printer (model 10079) must receive. WINEPREFIX must be
# a prefix made by vk_wine_prefix (scripts/lib.sh): COM1 leads to a link aimed here at the
# emulator, every other COM name to a path that does not exist, checked before every start.
set -uo pipefail
# shellcheck source=../../scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"

readonly kQuickTimeout=60    # s: Wine's start and an identification
readonly kUpdateTimeout=150  # s: a small-image update (about 25 s) and Wine's start

cli="${1:?cli}"; emulator="${2:?emulator}"; image="${3:?image}"
work="$(mktemp -d)"
emulator_pid=""
cleanup() {
    local status=$?
    [ -n "$emulator_pid" ] && { kill "$emulator_pid" 2>/dev/null; wait "$emulator_pid" 2>/dev/null; }
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- the program's output" >&2; cat "$work/out.txt" "$work/err.txt" >&2 2>/dev/null
    echo "--- the emulator's log (last lines)" >&2; tail -n 20 "$work/emulator.log" >&2 2>/dev/null
    exit 1
}

[ -x "$emulator" ] || fail "no emulator at $emulator: build the Linux tree's vk540-emulator"
vk_wine_enter || fail "no prefix of vk_wine_prefix to run in"
record="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/vk540-updater/updates.log"

vk_run_emulator "$emulator" "$work" --model 10079 --save "$work/received.bin" \
    2>"$work/emulator.log" || fail "the emulator did not start"
emulator_pid=$vk_emulator_pid
vk_wine_point_com1 "$vk_emulator_device" || fail "COM1 could not be pointed at the emulator"

# run STATUS TIMEOUT ARGS...: the program with ARGS ends with STATUS.
run() {
    local expected="$1" limit="$2"; shift 2
    vk_wine_check_ports || fail "Wine's COM names are not mapped: the program is not started"
    local status=0
    timeout -k 10 "$limit" wine "$cli" "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
    [ "$status" -eq "$expected" ] || fail "vk540-cli $* ended with $status, not $expected"
}
printed() {
    grep -qF -- "$1" "$work/out.txt" || fail "the output lacks: $1"
}
sent() {  # sent NAME COUNT: the printer took COUNT frames of NAME
    local count; count="$(grep -c " $1:" "$work/emulator.log")"
    [ "$count" -eq "$2" ] || fail "the printer took $count $1 frames, not $2"
}

rm -f "$record"
run 0 "$kQuickTimeout" list
# COM1 opens; the names that lead nowhere do not, each with the window's reason.
grep -qE '^COM1  .* opens$' "$work/out.txt" || fail "COM1 is not listed as open"
for ((n = 2; n <= $(vk_listed_ports); n++)); do
    grep -qE "^COM$n  .*  (O dispositivo|A porta) " "$work/out.txt" || \
        fail "COM$n is not listed with a reason"
done
sent IdentityQuery 0

run 0 "$kQuickTimeout" identify com1
printed "COM1: model 10079, version 01.20.00, device data A5003C7E11FF029B40C35A008127E60F33D218"
sent IdentityQuery 2
sent SpeedQuery 0

run 0 "$kUpdateTimeout" update --yes COM1
printed "COM1: Arquivo transferido com sucesso!"
printed "COM1  10079  01.20.00  01.21.06  updated"
vk_padded_image "$image" "$work/expected.bin"
cmp -s "$work/expected.bin" "$work/received.bin" || fail "the printer did not get the exact image"
grep -qF "COM1:   success" "$record" || fail "the record does not say success"
echo "PASS (vk540-cli.exe under Wine: list, identify, update over COM1)"
