# The Windows tree's programs under Wine, in a prefix of their own whose eight COM names are all
# mapped away from the machine's own serial ports.
# shellcheck shell=bash source-path=SCRIPTDIR

VK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# vk_wine_settings: Wine quiet, and without the .NET and web engines it would offer to install.
vk_wine_settings() {
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# vk_wine_prefix DIR: a fresh Wine prefix in DIR/wine/prefix for the programs of the Windows tree
# DIR, exported as WINEPREFIX, with a persistent wineserver (stop it with vk_wine_stop). COM1 leads
# to the link DIR/wine/com1 (vk_wine_point_com1 aims it at an emulator), COM2..COM8 to paths that
# do not exist. The map is in the registry before Wine first starts: left to itself Wine gives COM1
# to /dev/ttyS0, the machine's console, and it rewrites dosdevices/comN from the registry at every
# start, so a link made there by hand would not last. Fails when the names are not as mapped.
vk_wine_prefix() {
    local wine="$VK_ROOT/$1/wine"
    export WINEPREFIX="$wine/prefix"
    vk_wine_settings
    [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null  # a server left by an earlier run
    rm -rf "$wine"
    mkdir -p "$WINEPREFIX"
    VK_WINE_COM1="$wine/com1"
    {
        printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n'
        printf '[Software\\\\Wine\\\\Ports]\n'
        printf '"COM1"="%s"\n' "$VK_WINE_COM1"
        for n in $(seq 2 8); do printf '"COM%d"="%s"\n' "$n" "$wine/no-such-port-COM$n"; done
    } >"$WINEPREFIX/system.reg"
    # Started here, detached from every pipe: a server started by the first test program would
    # hold ctest's output pipes open and keep it waiting.
    wineserver -p </dev/null >/dev/null 2>&1 || { echo "wineserver did not start" >&2; return 1; }
    if ! wineboot -i </dev/null >"$wine/boot.log" 2>&1; then
        echo "wineboot failed:" >&2; tail -n 20 "$wine/boot.log" >&2; return 1
    fi
    vk_wine_check_ports
}

# vk_wine_enter: for a script started inside a prefix of vk_wine_prefix (its WINEPREFIX): Wine's
# settings and VK_WINE_COM1 as vk_wine_prefix made them, and the COM names checked. Fails, saying
# why, when WINEPREFIX is no such prefix or a name leads elsewhere.
vk_wine_enter() {
    if [ ! -f "${WINEPREFIX:-/nonexistent}/system.reg" ]; then
        echo "WINEPREFIX is no prefix of vk_wine_prefix (scripts/lib/wine.sh); make one first" >&2
        return 1
    fi
    vk_wine_settings
    VK_WINE_COM1="$(dirname "$WINEPREFIX")/com1"
    vk_wine_check_ports
}

# vk_wine_check_ports: true when COM1..COM8 of WINEPREFIX lead where vk_wine_prefix mapped them.
vk_wine_check_ports() {
    local n link expected
    for n in $(seq 1 8); do
        link="$(readlink "$WINEPREFIX/dosdevices/com$n")"
        expected="$(dirname "$WINEPREFIX")/no-such-port-COM$n"
        [ "$n" -eq 1 ] && expected="$VK_WINE_COM1"
        if [ "$link" != "$expected" ]; then
            echo "Wine's COM$n leads to '${link:-nothing}', not to '$expected': nothing runs here" >&2
            return 1
        fi
    done
}

# vk_wine_point_com1 DEVICE: Wine's COM1 reaches DEVICE (an emulator's pseudo-terminal).
vk_wine_point_com1() {
    ln -sfn "$1" "$VK_WINE_COM1"
}

# vk_wine_stop: ends the wineserver of WINEPREFIX, and with it every program of that prefix.
vk_wine_stop() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    return 0
}
