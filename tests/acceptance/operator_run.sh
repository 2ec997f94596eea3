#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# An operator's run: the real updater binary in a private X server against the emulator, worked
# with the mouse and the keyboard as a technician would, while the emulator checks what reaches
# the printer.
#
#   operator_run.sh CASE UPDATER EMULATOR IMAGE0 IMAGE1
#
# CASE is one of the cases below; IMAGE0 and IMAGE1 are the image files the updater carries. The
# tree's vk_window_layout, beside UPDATER, tells where the window's controls are.
# Environment: VK_LANG is the desktop's language (default C.UTF-8); VK_SHOTS=DIR saves a picture of
# the window and of each box there. Each box's caption, text and buttons are read as an operator
# could: Ctrl+C copies them from a message box.
set -uo pipefail
# shellcheck source=../../scripts/lib/emulator.sh
source "$(dirname "$0")/../../scripts/lib/emulator.sh"
# shellcheck source=operator_lib.sh
source "$(dirname "$0")/operator_lib.sh"

readonly kReadyTimeout=20     # s: start-up, port probing and the first identification
readonly kTransferTimeout=150 # s: from the confirmation to the last box (a stock image: ~65 s)

case_name="${1:?case}"; updater="${2:?updater}"; emulator="${3:?emulator}"
image0="${4:?image0}"; image1="${5:?image1}"
lang="${VK_LANG:-C.UTF-8}"
shots="${VK_SHOTS:-}"

work="$(mktemp -d)"
trap cleanup EXIT
record="$work/state/vk540-updater/updates.log"  # the record of updates, in XDG_STATE_HOME

# --- the printer: the emulator as COM1 of a private port map, the other names lead nowhere ----
start_printer() {
    vk_map_absent "$work/config" 2 || fail "the port names could not be mapped away"
    vk_start_emulator "$emulator" "$work/config" --save "$work/received.bin" "$@" \
        2>"$work/emulator.log" || fail "$(tail -n1 "$work/emulator.log")"
    emulator_pid=$vk_emulator_pid
}

start_updater() {
    # A runtime folder of the run's own: the lock of one updater at a time is the run's alone.
    mkdir -p -m 700 "$work/runtime"
    LANG="$lang" LC_ALL="$lang" LANGUAGE="" XDG_CONFIG_HOME="$work/config" \
        XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
        "$updater" >"$work/updater.log" 2>&1 &
    app_pid=$!
    wait_window
}

# --- what the operator sees ----------------------------------------------------------------
# The lamp blinks red: seen lit red and seen dark within a few of its ticks.
wait_blinking_red() {
    local red=0 dark=0
    for _ in $(seq 20); do
        case "$(lamp_colour)" in
            red)
                red=$((red + 1))
                if [ $red -eq 1 ] && [ -n "$shots" ]; then
                    mkdir -p "$shots" && cp "$work/lamp.png" "$shots/idle.png"
                fi ;;
            off) [ $red -gt 0 ] && dark=$((dark + 1)) ;;  # grey before the first red is not it
            *) fail "the lamp shows $(lamp_colour) with no printer" ;;
        esac
        [ $red -gt 0 ] && [ $dark -gt 0 ] && return 0
        sleep 0.3
    done
    fail "the lamp does not blink red (red $red times, dark $dark times)"
}

focus_box() {
    xdotool windowfocus --sync "$box"
}

# The box's caption, text and buttons as Ctrl+C copies them, into $copied.
read_box() {
    focus_box || fail "cannot focus the box"
    # A marker to see the copy arrive; xclip keeps the selection from a process of its own, which
    # ends when the updater takes the clipboard over.
    printf 'none' | xclip -selection clipboard -i >/dev/null 2>&1
    xdotool key --clearmodifiers ctrl+c || fail "ctrl+c failed"
    copied=""
    for _ in $(seq 50); do
        copied="$(xclip -selection clipboard -o 2>/dev/null)"
        [ "$copied" != none ] && return 0
        sleep 0.1
    done
    fail "Ctrl+C copied nothing from the box"
}

# Yes and No as the desktop's language labels them, and the key of Yes.
buttons_yes_no() {
    case "$lang" in
        pt_BR*) echo "Sim Não" ;;
        *) echo "Yes No" ;;
    esac
}
yes_key() {
    case "$lang" in
        pt_BR*) echo alt+s ;;
        *) echo alt+y ;;
    esac
}

# confirm_and_succeed [pictures]: with "pictures", the wait for the loader and the transfer are
# pictured too (a stock image: the transfer is then about halfway).
confirm_and_succeed() {
    expect_box "Confirmação" "$kConfirmation" "$(buttons_yes_no)"
    shot confirmation "$box"
    answer Return
    if [ -n "$shots" ] && [ "${1:-}" = pictures ]; then
        sleep 3; shot waiting
        sleep 30; shot progress
    fi
    expect_box "Aviso" "$kSuccess" "OK" "$kTransferTimeout"
    shot success "$box"
    answer Return
    wait_end
    expect_logged "$record" "success" "box \"Confirma atualização?\": Sim"
}

fail_with() {  # fail_with NUMBER: the transfer error box, then the end of the program
    expect_box "Confirmação" "$kConfirmation" "$(buttons_yes_no)"
    answer Return
    expect_box "Erro" "Erro ao transferir arquivo [$1]." "OK" "$kTransferTimeout"
    shot "transfer_error_$1" "$box"
    answer Return
    wait_end $((10 + $1))  # the exit status tells the error
    expect_logged "$record" "transfer error $1"
}

# wait_in_log TEXT TIMEOUT [LOG]: the emulator logs TEXT (a frame it took) within TIMEOUT seconds,
# or LOG (the updater's record) does.
wait_in_log() {
    local deadline=$((SECONDS + $2)) log="${3:-$work/emulator.log}"
    until grep -qs -- "$1" "$log"; do
        [ $SECONDS -lt $deadline ] || fail "$log did not get \"$1\" within $2 s"
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended before $log got \"$1\""
        sleep 0.1
    done
}

# The program runs on: neither ended nor stopped (a stopped process still answers kill -0).
expect_running() {
    kill -0 "$app_pid" 2>/dev/null || fail "$1 ended the program"
    [ "$(awk '{ print $3 }' "/proc/$app_pid/stat" 2>/dev/null)" != T ] || fail "$1 stopped the program"
}

# --- the cases -----------------------------------------------------------------------------
start_x
load_layout "$(dirname "$updater")/vk_window_layout"
case "$case_name" in
    no-port)  # no port opens: a box says why for each name, then an empty list, a blinking red
              # lamp, and "Atualizar" does nothing
        vk_map_absent "$work/config" 1 || fail "the port names could not be mapped away"
        start_updater
        reasons="Nenhuma porta serial pôde ser aberta."$'\n'
        for ((n = 1; n <= $(vk_listed_ports); n++)); do
            reasons+=$'\n'"COM$n: A porta não existe neste computador."
        done
        expect_box "Aviso" "$reasons" "OK"
        answer Return
        wait_blinking_red
        press_update
        sleep 1
        [ -z "$(xdotool search --onlyvisible --name '^(Aviso|Confirma|Erro)' 2>/dev/null)" ] || \
            fail "a box opened with no printer" ;;
    older-version)  # a current model at an older version: only the confirmation
        start_printer --model 10078 --firmware-version 01.20.00
        start_updater; wait_ready; shot ready
        press_update
        confirm_and_succeed pictures
        expect_received "$image0" ;;
    same-version)  # the version warning: Return is No and sends nothing; then Yes goes through
        start_printer --model 10078 --firmware-version 01.21.06
        start_updater; wait_ready
        press_update
        expect_box "Aviso" "$kVersionWarning" "$(buttons_yes_no)"
        shot version_warning "$box"
        answer Return
        sleep 1
        expect_not_in_log "EnterUpdateCommand"
        wait_ready
        press_update
        expect_box "Aviso" "$kVersionWarning" "$(buttons_yes_no)"
        answer "$(yes_key)"
        confirm_and_succeed
        expect_received "$image0" ;;
    conversion)  # an older model: the conversion warning, then the other image
        start_printer --model 10071 --firmware-version 01.20.00
        start_updater; wait_ready; shot ready_conversion
        press_update
        expect_box "Aviso" "$kConversionWarning" "$(buttons_yes_no)"
        shot conversion_warning "$box"
        answer "$(yes_key)"
        confirm_and_succeed
        expect_received "$image1" ;;
    nak3)  # the loader loses its place midway: the update starts over and still ends exact
        start_printer --model 10078 --nak 1:3
        start_updater; wait_ready
        press_update
        confirm_and_succeed
        expect_in_log "block 1: NAK3"
        expect_received "$image0" ;;
    nak4)  # a fatal negative reply midway: error 3, and the program ends
        start_printer --model 10078 --nak 1:4
        start_updater; wait_ready
        press_update
        fail_with 3
        expect_not_in_log "TransferEnd" ;;
    silent-loader)  # the printer says nothing once in its loader: error 4
        start_printer --model 10078 --no-answer header
        start_updater; wait_ready
        press_update
        fail_with 4
        expect_not_in_log "block 0" ;;
    silent-printer)  # no answer to the update's version query: "Tente novamente!", nothing written
        start_printer --model 10078 --no-answer version@2
        start_updater; wait_ready
        press_update
        expect_box "Confirmação" "$kConfirmation" "$(buttons_yes_no)"
        answer Return
        expect_box "Erro" "Tente novamente!" "OK"
        shot try_again "$box"
        answer Return
        expect_not_in_log "EnterUpdateCommand"
        sleep 1
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
        wait_ready ;;
    display-lost)  # the X server dies in the middle of the blocks: the flash goes on to its end
        # Block 1's answer comes 3 s late, so the display goes while the transfer is under way.
        start_printer --model 10078 --late 1:3000
        start_updater; wait_ready
        press_update
        expect_box "Confirmação" "$kConfirmation" "$(buttons_yes_no)"
        answer Return
        wait_in_log "block 1" "$kTransferTimeout"
        kill -9 "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""
        window=""  # nothing left to picture
        wait_end 0 "$kTransferTimeout"  # the success's status, without its box
        expect_received "$image0"
        expect_logged "$record" "the window was ended by its toolkit during the flash" \
            "the flash without its window: success" "status 0" ;;
    signals-in-loader)  # every stop and termination signal while the loader waits: the flash goes on
        start_printer --model 10078
        start_updater; wait_ready
        press_update
        expect_box "Confirmação" "$kConfirmation" "$(buttons_yes_no)"
        answer Return
        # The port reopened at the loader's speed: the loader's 15 s wait runs.
        wait_in_log "reopened at" "$kBoxTimeout" "$record"
        for signal in INT TERM HUP QUIT TSTP TTIN TTOU PIPE; do
            kill "-$signal" "$app_pid" || fail "SIG$signal could not be sent"
            sleep 0.3
            expect_running "SIG$signal"
        done
        expect_box "Aviso" "$kSuccess" "OK" "$kTransferTimeout"
        answer Return
        wait_end
        expect_logged "$record" "success"
        expect_received "$image0" ;;
    stop-at-loader-command)  # SIGTERM while the loader command waits for an answer that never comes
        start_printer --model 10078 --no-answer enter
        start_updater; wait_ready
        press_update
        expect_box "Confirmação" "$kConfirmation" "$(buttons_yes_no)"
        answer Return
        wait_in_log "EnterUpdateCommand" "$kBoxTimeout"
        kill -TERM "$app_pid"
        expect_running "SIGTERM during the loader command"
        expect_box "Erro" "$kLoaderUnanswered" "OK"
        answer Return
        wait_end  # the request was held back, not lost: the program ends after the box
        expect_not_in_log "TransferHeader"
        expect_logged "$record" "asked to end while the printer was handed to its loader" ;;
    *) fail "unknown case" ;;
esac
echo "PASS ($case_name)"
