# The port names a script maps away from the machine's own serial ports (a virtual machine's
# console on /dev/ttyS0, say): every name the program lists, whose count the program's own source
# gives (kListedPorts in src/serial/port_names.h; the configure step checks the line's form).
# shellcheck shell=bash

VK_PORT_NAMES_HEADER="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/src/serial/port_names.h"

# vk_listed_ports: the number of names the program lists, on stdout. Fails when the source does
# not say it.
vk_listed_ports() {
    local count
    count="$(sed -nE 's/^inline constexpr unsigned kListedPorts = ([1-9][0-9]*);$/\1/p' \
        "$VK_PORT_NAMES_HEADER" 2>/dev/null)"
    [ -n "$count" ] || { echo "no kListedPorts in $VK_PORT_NAMES_HEADER" >&2; return 1; }
    echo "$count"
}

# vk_map_absent CONFIG [FIRST]: in the port map of XDG_CONFIG_HOME=CONFIG, the names COM<FIRST>
# (default 1) up to the last listed one lead to CONFIG/no-such-port-COMn, a path that does not
# exist, so that no name a test did not map itself reaches a device of the machine.
vk_map_absent() {
    local config="$1" first="${2:-1}" count n
    local ports="$config/vk540-updater/ports"
    count="$(vk_listed_ports)" || return 1
    mkdir -p "$ports" || return 1
    for ((n = first; n <= count; n++)); do
        ln -sfn "$config/no-such-port-COM$n" "$ports/COM$n" || return 1
    done
}
