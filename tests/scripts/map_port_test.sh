#!/usr/bin/env bash
# scripts/map-port against a private port map and a made-up /dev/serial/by-id: it maps the chosen
# adapter by its by-id name, lists, removes, and refuses bad names and anything not a device.
set -uo pipefail
map_port="${1:?path to scripts/map-port}"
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

echo "$failures failed"
[ "$failures" -eq 0 ]
