#!/usr/bin/env bash
# scripts/map-port against a private port map and a made-up /dev/serial/by-id: it maps the chosen
# adapter by its by-id name, lists, removes, stores every device as an absolute path, maps only a
# device the updater takes for a port (vk540-cli check-device), finds the map by the updater's
# rule alone, and names its version.
set -uo pipefail
map_port="${1:?path to scripts/map-port}"
export VK540_CLI="${2:?path to vk540-cli, which judges a device}"
emulator="${3:?path to vk540-emulator, whose pseudo-terminals stand for adapters}"
version="${4:?the project version}"
work="$(mktemp -d)"
emulators=()
cleanup() {
    for pid in "${emulators[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" VK_SERIAL_BY_ID="$work/by-id"
map="$work/config/vk540-updater/ports"
failures=0
check() {  # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

# adapter NAME: an emulated printer's pseudo-terminal, linked as NAME under the made-up by-id.
mkdir -p "$VK_SERIAL_BY_ID"
adapter() {
    "$emulator" --quiet >"$work/$1.out" 2>/dev/null &
    emulators+=($!)
    local pty=""
    for _ in $(seq 100); do
        pty="$(head -n1 "$work/$1.out" 2>/dev/null)"; [ -n "$pty" ] && break; sleep 0.05
    done
    [ -c "$pty" ] || { echo "FAIL no pseudo-terminal from the emulator"; exit 1; }
    ln -s "$pty" "$VK_SERIAL_BY_ID/$1"
}
adapter usb-FTDI_FT232R_USB_UART_A1-if00-port0
adapter usb-1a86_USB_Serial-if00-port0

# The operator picks the second adapter in the sorted list and names it COM5.
out="$(printf '2\nCOM5\n' | "$map_port" 2>&1)"
check "the list numbers the adapters in order" grep -q "2) usb-FTDI_FT232R_USB_UART_A1-if00-port0" <<<"$out"
check "the pick is linked by its by-id name" \
    test "$(readlink "$map/COM5")" = "$VK_SERIAL_BY_ID/usb-FTDI_FT232R_USB_UART_A1-if00-port0"

check "a direct map replaces a name" "$map_port" COM5 "$VK_SERIAL_BY_ID/usb-1a86_USB_Serial-if00-port0"
check "the map shows the new target" grep -q "COM5 -> $VK_SERIAL_BY_ID/usb-1a86" \
    <<<"$("$map_port" --list)"

# The names are the ones the updater lists, whose count its source gives: the last of them is
# mapped and listed, the first past them refused for its name before any device is judged.
# shellcheck source=../../scripts/lib/port_names.sh
source "$(dirname "$0")/../../scripts/lib/port_names.sh"
listed="$(vk_listed_ports)" || exit 1
last="COM$listed" past="COM$((listed + 1))"
quietly() { "$@" >/dev/null; }
check "the last listed name is mapped" \
    quietly "$map_port" "$last" "$VK_SERIAL_BY_ID/usb-1a86_USB_Serial-if00-port0"
check "and listed" grep -q "$last -> $VK_SERIAL_BY_ID/usb-1a86" <<<"$("$map_port" --list)"
check "the name past the list is refused as a name" grep -qF "the name must be COM1 to $last, not '$past'" \
    <<<"$("$map_port" "$past" "$VK_SERIAL_BY_ID/usb-1a86_USB_Serial-if00-port0" 2>&1)"
check "and not mapped" test ! -e "$map/$past"
# A tree whose source lists one name more: the script follows it without an edit of its own.
mkdir -p "$work/tree/scripts" "$work/tree/src/serial"
cp "$map_port" "$work/tree/scripts/map-port"
echo "inline constexpr unsigned kListedPorts = $((listed + 1));" >"$work/tree/src/serial/port_names.h"
check "a name added to the source is mapped" \
    quietly "$work/tree/scripts/map-port" "$past" "$VK_SERIAL_BY_ID/usb-1a86_USB_Serial-if00-port0"
check "and listed with the others" grep -q "$past -> $VK_SERIAL_BY_ID/usb-1a86" \
    <<<"$("$work/tree/scripts/map-port" --list)"
"$map_port" --remove "$last" >/dev/null
rm -f "$map/$past"

# A relative device is taken from the current folder and stored absolute: a relative link would
# be read from the map's folder and lead nowhere.
check "a relative device is mapped" bash -c 'cd "$0" && "$1" COM2 usb-1a86_USB_Serial-if00-port0 >/dev/null' \
    "$VK_SERIAL_BY_ID" "$map_port"
check "it is stored absolute" test "$(readlink "$map/COM2")" = "$VK_SERIAL_BY_ID/usb-1a86_USB_Serial-if00-port0"
check "and leads to the device" test -c "$map/COM2"

# Only a serial line: files, folders, what is missing, and devices that are no port, /dev/null and
# the console above all, are refused with the updater's reason, and nothing is written.
for bad in "COM9 /dev/null" "COM0 /dev/null" "LPT1 /dev/null" "COM3 /etc/passwd" "COM3 /dev/null" \
           "COM3 /dev/zero" "COM3 /dev/tty" "COM3 /dev/console" "COM3 $work/missing" "COM3 $work"; do
    # shellcheck disable=SC2086
    check "refuses '$bad'" bash -c '! "$0" $1 >/dev/null 2>&1' "$map_port" "$bad"
done
check "a refusal says the updater's reason" grep -q "not mapped: /dev/null: O dispositivo não é uma porta serial." \
    <<<"$("$map_port" COM3 /dev/null 2>&1)"
check "a refusal writes nothing" test ! -e "$map/COM3"
check "an adapter number out of range is refused" \
    bash -c '! printf "3\nCOM4\n" | "$0" >/dev/null 2>&1' "$map_port"
check "nothing mapped for it" test ! -e "$map/COM4"

# Something else than a link at the name is left alone and refused: into a folder ln would put
# the link, and report success.
mkdir -p "$map/COM7"
: >"$map/COM8"
for held in COM7 COM8; do
    out="$("$map_port" "$held" "$VK_SERIAL_BY_ID/usb-1a86_USB_Serial-if00-port0" 2>&1)"
    check "refuses $held, which is not a link" test $? -ne 0
    check "and says why" grep -q "not mapped: $map/$held is not a link of the map" <<<"$out"
done
check "the folder stays empty" test -z "$(ls -A "$map/COM7")"
check "the file stays a file" test -f "$map/COM8" -a ! -L "$map/COM8"
rm -rf "${map:?}/COM7" "$map/COM8"

check "--remove takes the name away" "$map_port" --remove COM5
check "the link is gone" test ! -e "$map/COM5"

# A relative XDG_CONFIG_HOME is ignored, as by the updater: the map goes under HOME, never under
# whatever folder the script happens to run in; no emulator is asked.
mkdir -p "$work/home" "$work/cwd"
device="$VK_SERIAL_BY_ID/usb-1a86_USB_Serial-if00-port0"
check "a relative XDG_CONFIG_HOME falls back to HOME" bash -c \
    'cd "$0/cwd" && XDG_CONFIG_HOME=relative HOME="$0/home" "$1" COM6 "$2" >/dev/null' \
    "$work" "$map_port" "$device"
check "the link is under HOME/.config" \
    test "$(readlink "$work/home/.config/vk540-updater/ports/COM6")" = "$device"
check "nothing under the relative folder" test ! -e "$work/cwd/relative"
check "the emulator names the same folder" test "$(cd "$work/cwd" && XDG_CONFIG_HOME=relative \
    HOME="$work/home" "$emulator" --print-map-dir)" = "$work/home/.config/vk540-updater/ports"

check "--version names the script and the project's version" \
    test "$("$map_port" --version)" = "$(basename "$map_port") $version"

echo "$failures failed"
[ "$failures" -eq 0 ]
