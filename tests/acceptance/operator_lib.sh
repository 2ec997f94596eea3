# What the operator's runs share: the Linux program's (operator_run.sh) and the Windows program's
# under Wine (windows_operator_run.sh). Both windows are built from one description of the window
# (src/app/form_layout.h), which load_layout reads through the tree's vk_window_layout, so the lamp,
# the version label and "Atualizar" are found where that description puts them; boxes are found
# by caption.
#
# The sourcing script sets case_name, work (a temporary folder), shots (a folder for pictures, or
# empty), kReadyTimeout and kTransferTimeout (s), and defines focus_box (give the box in $box the
# keyboard) and read_box (its caption, text and buttons as Ctrl+C copies a box, into $copied). It
# keeps the program's process id in app_pid and its window in window, the emulator's in
# emulator_pid, the updater's output in $work/updater.log and the emulator's in $work/emulator.log.
# shellcheck shell=bash disable=SC2154  # the variables the sourcing script sets

# shellcheck source=../../scripts/lib/display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/display.sh"

readonly kBoxTimeout=15       # s: a box after the press or the key that leads to it
readonly kEndTimeout=10       # s: from the last box to the end of the program
readonly kLampTick=0.5        # s: the lamp's timer

xvfb_pid=""; emulator_pid=""; app_pid=""; window=""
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

# --- the desktop ---------------------------------------------------------------------------
start_x() {
    local started=0
    vk_start_xvfb "$work" || started=$?
    xvfb_pid=$vk_xvfb_pid
    [ "$started" -eq 0 ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY="$vk_xvfb_display"
}

# wait_window: the program's main window, once visible, into $window.
wait_window() {
    window=""
    for _ in $(seq $((kReadyTimeout * 10))); do
        window="$(xdotool search --onlyvisible --name '^ZORIVA TECNOLOGIA' 2>/dev/null | head -n1)"
        [ -n "$window" ] && return 0
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its window showed"
        sleep 0.1
    done
    fail "the window did not appear"
}

# --- where the window's controls are --------------------------------------------------------
# load_layout COMMAND...: the controls as COMMAND (the tree's vk_window_layout) prints them, a name
# and a rectangle a line; from them the centre of "Atualizar" (button_x, button_y), the centre of
# the lamp (lamp_x, lamp_y) and the version label's rectangle (version_area, for -crop).
load_layout() {
    local layout left top width height
    layout="$("$@" 2>/dev/null | tr -d '\r')"
    [ -n "$layout" ] || fail "the window's description could not be read with: $*"
    control_rect() {  # control_rect NAME: its left, top, width and height
        awk -v name="$1" '$1 == name { print $2, $3, $4, $5 }' <<<"$layout"
    }
    read -r left top width height <<<"$(control_rect btEnviar)"
    [ -n "$height" ] || fail "the window's description has no btEnviar"
    button_x=$((left + width / 2)) button_y=$((top + height / 2))
    read -r left top width height <<<"$(control_rect Led)"
    [ -n "$height" ] || fail "the window's description has no Led"
    lamp_x=$((left + width / 2)) lamp_y=$((top + height / 2))
    read -r left top width height <<<"$(control_rect lbVersion)"
    [ -n "$height" ] || fail "the window's description has no lbVersion"
    version_area="${width}x${height}+${left}+${top}"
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
        "%[fx:int(255*p{$lamp_x,$lamp_y}.r)] %[fx:int(255*p{$lamp_x,$lamp_y}.g)] %[fx:int(255*p{$lamp_x,$lamp_y}.b)]" info:)"
    read -r r g b <<<"$rgb"
    if [ "$g" -gt $((r + 60)) ] && [ "$g" -gt $((b + 60)) ]; then echo green
    elif [ "$r" -gt $((g + 60)) ] && [ "$r" -gt $((b + 60)) ]; then echo red
    elif [ "$r" -gt $((b + 60)) ] && [ "$g" -gt $((b + 60)) ]; then echo yellow
    else echo off; fi
}

# Dark pixels where the detected version is written (the label is empty until an identification).
version_shown() {
    import -window "$window" "$work/version.png" 2>/dev/null || return 1
    local mean
    mean="$(convert "$work/version.png" -crop "$version_area" -colorspace Gray -threshold 40% \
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
    xdotool mousemove --window "$window" "$button_x" "$button_y" click 1 || fail "click failed"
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

# expect_box CAPTION TEXT BUTTONS [TIMEOUT]: BUTTONS as the box labels them, "Yes No" say.
expect_box() {
    local caption="$1" text="$2" buttons="$3"
    wait_box "${caption%%ç*}.*" "${4:-$kBoxTimeout}"
    read_box
    local rule="---------------------------"
    local want="$rule"$'\n'"$caption"$'\n'"$rule"$'\n'"$text"$'\n'"$rule"$'\n'
    want+="${buttons// /   }   "$'\n'"$rule"
    [ "$copied" = "$want" ] || fail "the box differs; expected:
$want
shown:
$copied"
}

# answer KEY: a key in the open box (Return, Escape, or the mnemonic of a button); the box closes.
answer() {
    { focus_box && xdotool key --clearmodifiers "$1"; } || fail "key $1 failed"
    local deadline=$((SECONDS + 5))
    while xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$box"; do
        [ $SECONDS -lt $deadline ] || fail "the box stayed open after $1"
        sleep 0.1
    done
}

# wait_end [STATUS [TIMEOUT]]: the program ends by itself, with STATUS (default 0), within TIMEOUT
# seconds (default kEndTimeout). The statuses are the program's table (src/app/exit_codes.h), the
# same for the Linux and the Windows program.
wait_end() {
    local expected="${1:-0}"
    local deadline=$((SECONDS + ${2:-$kEndTimeout}))
    while kill -0 "$app_pid" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "the program did not end"
        sleep 0.1
    done
    wait "$app_pid"; local status=$?
    app_pid=""
    [ "$status" -eq "$expected" ] || fail "the program ended with status $status, not $expected"
}

# expect_logged RECORD TEXT...: the record of the update names what a technician needs: program,
# port, printer, outcome, time, and each TEXT.
expect_logged() {
    local log="$1"; shift
    [ -s "$log" ] || fail "no record of the update in $log"
    for text in "update: vk540-updater" "port COM1 (" "printer: model" "after " "$@"; do
        grep -qF -- "$text" "$log" || { cat "$log" >&2; fail "the record lacks '$text'"; }
    done
}

# The emulator saved exactly the image and its 0xFF fill up to whole blocks of 1020 bytes.
expect_received() {
    [ -f "$work/received.bin" ] || fail "the printer received no complete transfer"
    vk_padded_image "$1" "$work/expected.bin"
    cmp -s "$work/expected.bin" "$work/received.bin" || \
        fail "the printer received something else than $(basename "$1")"
}

expect_in_log() {
    grep -q -- "$1" "$work/emulator.log" || fail "the emulator never logged \"$1\""
}
expect_not_in_log() {
    ! grep -q -- "$1" "$work/emulator.log" || fail "the emulator logged \"$1\""
}

# --- the texts the program shows -----------------------------------------------------------
# shellcheck disable=SC2034  # each script uses the ones its cases need
{
readonly kConfirmation="Confirma atualização?"
readonly kVersionWarning=$'Impressora já possui versão atualizada!\n\nDeseja continuar?'
readonly kConversionWarning=$'Conversão de impressora S/N/R para novo modelo S-x/R-x.\nEsse procedimento não poderá ser desfeito!\n\nDeseja continuar?'
readonly kSuccess=$'Arquivo transferido com sucesso!\n\nDesligue e ligue a impressora para que a\natualização seja finalizada!'
readonly kLoaderUnanswered=$'Tente novamente!\n\nA impressora pode estar no modo de atualização: desligue e ligue a impressora antes de tentar de novo.'
}
