#!/usr/bin/env bash
# scripts/map-port against a private port map and a made-up /dev/serial/by-id: it maps the chosen
# adapter by its by-id name, lists, removes, and refuses bad names and anything not a device.
set -uo pipefail
map_port="${1:?path to scripts/map-port}"
export VK540_EMULATOR="${2:?path to vk540-emulator, which names the port-map folder}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" VK_SERIAL_BY_ID="$work/by-id"
map="$work/config/vk540-updater/ports"
failures=0
check() {  # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

# Two adapters; /dev/null stands in for their character devices.
mkdir -p "$VK_SERIAL_BY_ID"
ln -s /dev/null "$VK_SERIAL_BY_ID/usb-FTDI_FT232R_USB_UART_A1-if00-port0"
ln -s /dev/null "$VK_SERIAL_BY_ID/usb-1a86_USB_Serial-if00-port0"

# The operator picks the second adapter in the sorted list and names it COM5.
out="$(printf '2\nCOM5\n' | "$map_port" 2>&1)"
check "the list numbers the adapters in order" grep -q "2) usb-FTDI_FT232R_USB_UART_A1-if00-port0" <<<"$out"
check "the pick is linked by its by-id name" \
    test "$(readlink "$map/COM5")" = "$VK_SERIAL_BY_ID/usb-FTDI_FT232R_USB_UART_A1-if00-port0"

check "a direct map replaces a name" "$map_port" COM5 "$VK_SERIAL_BY_ID/usb-1a86_USB_Serial-if00-port0"
check "the map shows the new target" grep -q "COM5 -> $VK_SERIAL_BY_ID/usb-1a86" \
    <<<"$("$map_port" --list)"

for bad in "COM9 /dev/null" "COM0 /dev/null" "LPT1 /dev/null" "COM3 /etc/passwd" \
           "COM3 $work/missing" "COM3 $work"; do
    # shellcheck disable=SC2086
    check "refuses '$bad'" bash -c '! "$0" $1 >/dev/null 2>&1' "$map_port" "$bad"
done
check "a refusal writes nothing" test ! -e "$map/COM3"
check "an adapter number out of range is refused" \
    bash -c '! printf "3\nCOM4\n" | "$0" >/dev/null 2>&1' "$map_port"
check "nothing mapped for it" test ! -e "$map/COM4"

check "--remove takes the name away" "$map_port" --remove COM5
check "the link is gone" test ! -e "$map/COM5"

# A relative XDG_CONFIG_HOME is ignored, as by the updater: the map goes under HOME, never under
# whatever folder the script happens to run in.
mkdir -p "$work/home" "$work/cwd"
check "a relative XDG_CONFIG_HOME falls back to HOME" bash -c \
    'cd "$0/cwd" && XDG_CONFIG_HOME=relative HOME="$0/home" "$1" COM6 /dev/null >/dev/null' \
    "$work" "$map_port"
check "the link is under HOME/.config" \
    test "$(readlink "$work/home/.config/vk540-updater/ports/COM6")" = /dev/null
check "nothing under the relative folder" test ! -e "$work/cwd/relative"
check "the emulator names the same folder" test "$(cd "$work/cwd" && XDG_CONFIG_HOME=relative \
    HOME="$work/home" "$VK540_EMULATOR" --print-map-dir)" = "$work/home/.config/vk540-updater/ports"

echo "$failures failed"
[ "$failures" -eq 0 ]
