#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# An operator's run of the Windows program: the real .exe under Wine in a private X server
# against the emulator on Wine's COM1, worked with the mouse and the keyboard as a technician
# would, while the emulator checks what reaches the printer.
#
#   windows_operator_run.sh CASE UPDATER EMULATOR WINDOW_TEXT IMAGE
#
# CASE is one of the cases below; UPDATER is the Windows program, EMULATOR the Linux tree's
# vk540-emulator, WINDOW_TEXT the Windows tree's vk_win32_window_text.exe, IMAGE the image file
# the case's printer must receive. WINEPREFIX must be a prefix made by vk_wine_prefix
# (scripts/lib/wine.sh): its COM names are checked before every start, and the run refuses any
# other.
# VK_SHOTS=DIR saves pictures of the identified window and of the transfer there.
#
# Under Wine without a window manager every top-level window, each message box too, is an X
# window named by its caption, the size of its client area. Wine's boxes put no copy of their
# text on the X clipboard, so WINDOW_TEXT reads a box as Windows' Ctrl+C would copy it. Nothing
# gives a new box the X focus; a click on its face (no button there) does, as an operator's first
# click would, and the answer is a key.
set -uo pipefail
# shellcheck source=../../scripts/lib/emulator.sh
source "$(dirname "$0")/../../scripts/lib/emulator.sh"
# shellcheck source=../../scripts/lib/wine.sh
source "$(dirname "$0")/../../scripts/lib/wine.sh"
# shellcheck source=operator_lib.sh
source "$(dirname "$0")/operator_lib.sh"

readonly kReadyTimeout=40     # s: Wine's start, port probing and the first identification
readonly kTransferTimeout=150 # s: from the confirmation to the last box (a stock image: ~65 s)
readonly kBoxFaceX=3 kBoxFaceY=3  # a point of a box's face away from its buttons and its text
readonly kLanguage=C.UTF-8    # the desktop's language: the boxes say Yes and No
readonly kIntoTheFlash=22     # s: from the confirmation past the loader's pause to the blocks

case_name="${1:?case}"; updater="${2:?updater}"; emulator="${3:?emulator}"
window_text="${4:?window text reader}"; image="${5:?image}"
shots="${VK_SHOTS:-}"

work="$(mktemp -d)"
trap cleanup EXIT
[ -x "$emulator" ] || fail "no emulator at $emulator: build the Linux tree's vk540-emulator"
vk_wine_enter || fail "no prefix of vk_wine_prefix to run in"
record="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/vk540-updater/updates.log"

# --- the printer: the emulator on Wine's COM1 -----------------------------------------------
start_printer() {
    vk_run_emulator "$emulator" "$work" --save "$work/received.bin" "$@" \
        2>"$work/emulator.log" || fail "$(tail -n1 "$work/emulator.log")"
    emulator_pid=$vk_emulator_pid
    vk_wine_point_com1 "$vk_emulator_device" || fail "COM1 could not be pointed at the emulator"
}

# Wine's desktop process draws with the display it found at its start: one started by wineboot or
# by a console program without DISPLAY would leave this run's windows without a driver. The
# prefix's processes end here, and the program starts the desktop on this run's X server.
restart_wine() {
    wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
    wineserver -p </dev/null >/dev/null 2>&1 || fail "wineserver did not start"
}

start_updater() {
    restart_wine
    vk_wine_check_ports || fail "Wine's COM names are not mapped: the program is not started"
    rm -f "$record"  # the prefix is shared by the runs; each reads its own record
    LANG=$kLanguage LC_ALL=$kLanguage LANGUAGE="" wine "$updater" >"$work/updater.log" 2>&1 &
    app_pid=$!
    wait_window
}

# --- what the operator reads ----------------------------------------------------------------
focus_box() {
    xdotool mousemove --window "$box" "$kBoxFaceX" "$kBoxFaceY" click 1
}

read_box() {
    local caption
    caption="$(xdotool getwindowname "$box")" || fail "the box has no caption"
    copied="$(LANG=$kLanguage LC_ALL=$kLanguage wine "$window_text" "$caption")" || \
        fail "no box \"$caption\" to read"
}

# The version label reads VERSION (the pixels only tell that something is written there).
expect_version() {
    LANG=$kLanguage LC_ALL=$kLanguage wine "$window_text" "$(xdotool getwindowname "$window")" \
        >"$work/controls.txt" || fail "the window's controls could not be read"
    grep -qx -- "$1" "$work/controls.txt" || \
        fail "the window does not show version $1; its controls read: $(cat "$work/controls.txt")"
}

# --- the cases -----------------------------------------------------------------------------
start_x
# Where the window's controls are: the Windows tree's description, beside the program.
load_layout wine "$(dirname "$updater")/vk_window_layout.exe"
case "$case_name" in
    older-version)  # a current model at an older version: the confirmation, then a stock image
        start_printer --model 10078 --firmware-version 01.20.00
        start_updater; wait_ready; expect_version 01.20.00; shot windows_ready
        press_update
        expect_box "Confirmação" "$kConfirmation" "Yes No"
        answer Return
        # In the middle of the flash the operator tries what the window must not take: Alt+F4,
        # which Wine without a window manager turns into the window's own close, and another press
        # of "Atualizar". The window stays and the transfer goes on to its end.
        sleep "$kIntoTheFlash"
        xdotool mousemove --window "$window" "$lamp_x" "$lamp_y" click 1 key alt+F4 || \
            fail "the keys could not be typed"
        press_update
        sleep 1
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended in the middle of the flash"
        [ -n "$(xdotool search --onlyvisible --name '^ZORIVA TECNOLOGIA' 2>/dev/null)" ] || \
            fail "the window went in the middle of the flash"
        # About a third of the blocks.
        [ -n "$shots" ] && { sleep 8; shot windows_transfer; }
        expect_box "Aviso" "$kSuccess" "OK" "$kTransferTimeout"
        answer Return
        wait_end 0
        expect_logged "$record" "success" "box \"Confirma atualização?\": Sim"
        expect_received "$image" ;;
    silent-blocks)  # the loader takes the header and then says nothing: error 4
        start_printer --model 10078 --silent-from 0
        start_updater; wait_ready
        press_update
        expect_box "Confirmação" "$kConfirmation" "Yes No"
        answer Return
        expect_box "Erro" "Erro ao transferir arquivo [4]." "OK" "$kTransferTimeout"
        answer Return
        wait_end 14  # 10 + the error's number, as the Linux program ends
        expect_logged "$record" "transfer error 4"
        expect_in_log "TransferHeader"
        expect_not_in_log "TransferEnd" ;;
    *) fail "unknown case" ;;
esac
echo "PASS (Windows, $case_name)"
