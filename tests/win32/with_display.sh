#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# with_display.sh PROGRAM [ARGS...]: runs a Windows test program under Wine on a private X server,
# for tests that need real windows and boxes. WINEPREFIX must be a prefix of vk_wine_prefix
# (scripts/lib/wine.sh), whose COM names are checked first: nothing here may reach a real port.
set -uo pipefail
# shellcheck source=../../scripts/lib/wine.sh
source "$(dirname "$0")/../../scripts/lib/wine.sh"
# shellcheck source=../../scripts/lib/display.sh
source "$(dirname "$0")/../../scripts/lib/display.sh"

vk_wine_enter || exit 1

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    local status=$?
    [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

started=0
vk_start_xvfb "$work" || started=$?
xvfb_pid=$vk_xvfb_pid
[ "$started" -eq 0 ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY="$vk_xvfb_display"

# Wine's desktop process draws with the display it found at its start: the prefix's processes end
# here, so that the program starts one on this server.
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
wineserver -p </dev/null >/dev/null 2>&1 || { echo "wineserver did not start" >&2; exit 1; }
# Wine's services, started by the program, outlive it: they get a file, not the caller's pipe,
# which they would otherwise hold open after the program's end.
wine "$@" >"$work/output" 2>&1
status=$?
cat "$work/output"
exit "$status"
