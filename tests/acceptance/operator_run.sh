#!/usr/bin/env bash
# An operator's run: the real updater binary in a private X server against the emulator, worked
# with the mouse and the keyboard as a technician would, while the emulator checks what reaches
# the printer.
#
#   operator_run.sh CASE UPDATER EMULATOR IMAGE0 IMAGE1
#
# CASE is one of the cases below; IMAGE0 and IMAGE1 are the image files the updater carries.
# Environment: VK_LANG is the desktop's language (default C.UTF-8); VK_SHOTS=DIR saves a picture of
# the window and of each box there. Each box's caption, text and buttons are read as an operator
# could: Ctrl+C copies them from a message box.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"

readonly kReadyTimeout=20     # s: start-up, port probing and the first identification
readonly kBoxTimeout=15       # s: a box after the press or the key that leads to it
readonly kTransferTimeout=150 # s: from the confirmation to the last box (a stock image: ~65 s)
readonly kEndTimeout=10       # s: from the last box to the end of the program
readonly kButtonX=260 kButtonY=341  # centre of "Atualizar" in the window
readonly kLampX=25 kLampY=158       # centre of the lamp
readonly kLampTick=0.5              # s: the lamp's timer

case_name="${1:?case}"; updater="${2:?updater}"; emulator="${3:?emulator}"
image0="${4:?image0}"; image1="${5:?image1}"
lang="${VK_LANG:-C.UTF-8}"
shots="${VK_SHOTS:-}"

work="$(mktemp -d)"
xvfb_pid=""; emulator_pid=""; app_pid=""
fail() {
    echo "FAIL ($case_name): $*" >&2
    if [ -n "$app_pid" ] && [ -n "${window:-}" ]; then
        import -window root "$work/failure.png" 2>/dev/null && \
            cp "$work/failure.png" "${TMPDIR:-/tmp}/vk540-acceptance-$case_name.png" && \
            echo "screen at the failure: ${TMPDIR:-/tmp}/vk540-acceptance-$case_name.png" >&2
    fi
    echo "--- updater output" >&2; cat "$work/updater.log" >&2 2>/dev/null
    echo "--- emulator log (last lines)" >&2; tail -n 20 "$work/emulator.log" >&2 2>/dev/null
    exit 1
}
cleanup() {
    local status=$?
    for pid in $app_pid $emulator_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

# --- the desktop ---------------------------------------------------------------------------
start_x() {
    exec 3<> "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local display=""
    for _ in $(seq 100); do
        display="$(head -n1 "$work/displayfd" 2>/dev/null)"
        [ -n "$display" ] && break
        sleep 0.1
    done
    [ -n "$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$display"
}

# --- the printer: the emulator as COM1 of a private port map, the other names lead nowhere ----
start_printer() {
    vk_map_absent "$work/config" 2
    vk_start_emulator "$emulator" "$work/config" --save "$work/received.bin" "$@" \
        2>"$work/emulator.log" || fail "$(tail -n1 "$work/emulator.log")"
    emulator_pid=$vk_emulator_pid
}

start_updater() {
    LANG="$lang" LC_ALL="$lang" LANGUAGE="" XDG_CONFIG_HOME="$work/config" \
        XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=xcb \
        "$updater" >"$work/updater.log" 2>&1 &
    app_pid=$!
    window=""
    for _ in $(seq $((kReadyTimeout * 10))); do
        window="$(xdotool search --onlyvisible --name '^ZORIVA TECNOLOGIA' 2>/dev/null | head -n1)"
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "the window did not appear"
}

# --- what the operator sees ----------------------------------------------------------------
shot() {  # shot NAME [WINDOW]
    [ -n "$shots" ] || return 0
    mkdir -p "$shots"
    import -window "${2:-$window}" "$shots/$1.png" 2>/dev/null || fail "no picture of $1"
}

# The lamp's colour, as "red", "green", "yellow", or "off" (no lamp drawn: grey or blinked off).
lamp_colour() {
    import -window "$window" "$work/lamp.png" 2>/dev/null || { echo none; return; }
    local rgb r g b
    rgb="$(convert "$work/lamp.png" -format \
        "%[fx:int(255*p{$kLampX,$kLampY}.r)] %[fx:int(255*p{$kLampX,$kLampY}.g)] %[fx:int(255*p{$kLampX,$kLampY}.b)]" info:)"
    read -r r g b <<<"$rgb"
    if [ "$g" -gt $((r + 60)) ] && [ "$g" -gt $((b + 60)) ]; then echo green
    elif [ "$r" -gt $((g + 60)) ] && [ "$r" -gt $((b + 60)) ]; then echo red
    elif [ "$r" -gt $((b + 60)) ] && [ "$g" -gt $((b + 60)) ]; then echo yellow
    else echo off; fi
}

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

# Dark pixels where the detected version is written (the label is empty until an identification).
version_shown() {
    import -window "$window" "$work/version.png" 2>/dev/null || return 1
    local mean
    mean="$(convert "$work/version.png" -crop 64x16+192+151 -colorspace Gray -threshold 40% \
        -format '%[fx:mean]' info:)"
    awk -v m="$mean" 'BEGIN { exit !(m < 0.98) }'
}

# Ready: the version shows and the lamp stays green over several of its ticks.
wait_ready() {
    local deadline=$((SECONDS + kReadyTimeout)) steady=0
    while [ $SECONDS -lt $deadline ]; do
        if [ "$(lamp_colour)" = green ]; then steady=$((steady + 1)); else steady=0; fi
        if [ $steady -ge 5 ]; then
            version_shown || fail "the lamp is green but no version shows"
            return 0
        fi
        sleep "$kLampTick"
    done
    fail "the printer was not shown ready (lamp: $(lamp_colour))"
}

press_update() {
    xdotool mousemove --window "$window" "$kButtonX" "$kButtonY" click 1 || fail "click failed"
}

# wait_box CAPTION TIMEOUT: the visible box with that caption; its window id in $box.
wait_box() {
    local caption="$1" deadline=$((SECONDS + $2))
    box=""
    while [ $SECONDS -lt $deadline ]; do
        box="$(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null | head -n1)"
        [ -n "$box" ] && return 0
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended before the box \"$caption\""
        sleep 0.2
    done
    fail "no box \"$caption\" within $2 s"
}

# The box's caption, text and buttons as Ctrl+C copies them, into $copied.
read_box() {
    xdotool windowfocus --sync "$box" || fail "cannot focus the box"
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

# expect_box CAPTION TEXT BUTTONS [TIMEOUT]: BUTTONS as the box labels them, "Yes No" say.
expect_box() {
    local caption="$1" text="$2" buttons="$3"
    wait_box "${caption%%ç*}.*" "${4:-$kBoxTimeout}"
    read_box
    local rule="---------------------------"
    local want="$rule"$'\n'"$caption"$'\n'"$rule"$'\n'"$text"$'\n'"$rule"$'\n'
    want+="$(sed 's/ /   /g' <<<"$buttons")   "$'\n'"$rule"
    [ "$copied" = "$want" ] || fail "the box differs; expected:
$want
shown:
$copied"
}

# answer KEY: a key in the open box (Return, Escape, or the mnemonic of a button); the box closes.
answer() {
    xdotool windowfocus --sync "$box" && xdotool key --clearmodifiers "$1" || fail "key $1 failed"
    local deadline=$((SECONDS + 5))
    while xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$box"; do
        [ $SECONDS -lt $deadline ] || fail "the box stayed open after $1"
        sleep 0.1
    done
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

wait_end() {  # wait_end [STATUS]: the program ends by itself, with STATUS (default 0)
    local expected="${1:-0}"
    local deadline=$((SECONDS + kEndTimeout))
    while kill -0 "$app_pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "the program did not end"
        sleep 0.1
    done
    wait "$app_pid"; local status=$?
    app_pid=""
    [ "$status" -eq "$expected" ] || fail "the program ended with status $status, not $expected"
}

# The record of the update names what a technician needs: program, port, printer, outcome, time.
expect_logged() {  # expect_logged TEXT...
    local log="$work/state/vk540-updater/updates.log"
    [ -s "$log" ] || fail "no record of the update in $log"
    for text in "update: vk540-updater" "port COM1 (" "printer: model" "after " "$@"; do
        grep -qF -- "$text" "$log" || { cat "$log" >&2; fail "the record lacks '$text'"; }
    done
}

# The emulator saved exactly the image and its 0xFF fill up to whole blocks of 1020 bytes.
expect_received() {
    local image="$1" length fill
    [ -f "$work/received.bin" ] || fail "the printer received no complete transfer"
    length="$(stat -c %s "$image")"
    fill=$(( (1020 - length % 1020) % 1020 ))
    { cat "$image"; head -c "$fill" /dev/zero | tr '\0' '\377'; } >"$work/expected.bin"
    cmp -s "$work/expected.bin" "$work/received.bin" || \
        fail "the printer received something else than $(basename "$image")"
}

expect_in_log() {
    grep -q -- "$1" "$work/emulator.log" || fail "the emulator never logged \"$1\""
}
expect_not_in_log() {
    ! grep -q -- "$1" "$work/emulator.log" || fail "the emulator logged \"$1\""
}

# --- the texts the program shows -----------------------------------------------------------
readonly kConfirmation="Confirma atualização?"
readonly kVersionWarning=$'Impressora já possui versão atualizada!\n\nDeseja continuar?'
readonly kConversionWarning=$'Conversão de impressora S/N/R para novo modelo S-x/R-x.\nEsse procedimento não poderá ser desfeito!\n\nDeseja continuar?'
readonly kSuccess=$'Arquivo transferido com sucesso!\n\nDesligue e ligue a impressora para que a\natualização seja finalizada!'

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
    expect_logged "success" "question \"Confirma atualização?\": Sim"
}

fail_with() {  # fail_with NUMBER: the transfer error box, then the end of the program
    expect_box "Confirmação" "$kConfirmation" "$(buttons_yes_no)"
    answer Return
    expect_box "Erro" "Erro ao transferir arquivo [$1]." "OK" "$kTransferTimeout"
    shot "transfer_error_$1" "$box"
    answer Return
    wait_end $((10 + $1))  # the exit status tells the error
    expect_logged "transfer error $1"
}

# --- the cases -----------------------------------------------------------------------------
start_x
case "$case_name" in
    no-port)  # no port opens: an empty list, a blinking red lamp, and "Atualizar" does nothing
        vk_map_absent "$work/config" 1
        start_updater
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
    *) fail "unknown case" ;;
esac
echo "PASS ($case_name)"
