# The Windows tree's programs under Wine, in a prefix of their own whose COM names, all of COM1 to
# COM256, are mapped away from the machine's own serial ports.
# shellcheck shell=bash source-path=SCRIPTDIR

VK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Every COM name a prefix may have, and the names a test may aim at an emulator: COM1, and COM12
# for a port above the eight the window lists.
VK_WINE_HIGHEST_COM=256
VK_WINE_TEST_COMS="1 12"

# vk_wine_settings: Wine quiet, and without the .NET and web engines it would offer to install.
vk_wine_settings() {
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# vk_wine_prefix DIR: a fresh Wine prefix in DIR/wine/prefix for the programs of the Windows tree
# DIR, exported as WINEPREFIX, with a persistent wineserver (stop it with vk_wine_stop). COM1 and
# COM12 lead to the links DIR/wine/com1 and DIR/wine/com12 (vk_wine_point_com aims one at an
# emulator), every other name up to COM255 to a path that does not exist. The map is in the registry
# before Wine first starts: left to itself Wine gives the machine's own serial ports (/dev/ttyS0,
# the console here) the first free names, and it rewrites dosdevices/comN from the registry at
# every start, so a link made there by hand would not last. Wine's map holds names up to COM255
# only, and with all of them taken it puts the machine's port at COM256: a folder stands there
# instead, which Wine does not replace and no open takes for a port. Fails when the names are not
# as mapped.
vk_wine_prefix() {
    local wine="$VK_ROOT/$1/wine" n target
    export WINEPREFIX="$wine/prefix"
    vk_wine_settings
    [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null  # a server left by an earlier run
    rm -rf "$wine"
    mkdir -p "$WINEPREFIX"
    VK_WINE_COM1="$wine/com1"
    {
        printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n'
        printf '[Software\\\\Wine\\\\Ports]\n'
        for n in $(seq 1 $((VK_WINE_HIGHEST_COM - 1))); do
            target="$(vk_wine_expected_com "$n")"
            printf '"COM%d"="%s"\n' "$n" "$target"
        done
    } >"$WINEPREFIX/system.reg"
    # Started here, detached from every pipe: a server started by the first test program would
    # hold ctest's output pipes open and keep it waiting.
    wineserver -p </dev/null >/dev/null 2>&1 || { echo "wineserver did not start" >&2; return 1; }
    if ! wineboot -i </dev/null >"$wine/boot.log" 2>&1; then
        echo "wineboot failed:" >&2; tail -n 20 "$wine/boot.log" >&2; return 1
    fi
    local last="$WINEPREFIX/dosdevices/com$VK_WINE_HIGHEST_COM"
    rm -f "$last"
    mkdir -p "$last/not-a-port"
    vk_wine_check_ports
}

# vk_wine_expected_com N: where COMN of a prefix of vk_wine_prefix leads (its folder for COM256).
vk_wine_expected_com() {
    local wine n
    wine="$(dirname "${WINEPREFIX:?}")"
    for n in $VK_WINE_TEST_COMS; do
        [ "$1" -eq "$n" ] && { echo "$wine/com$n"; return; }
    done
    echo "$wine/no-such-port-COM$1"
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

# vk_wine_check_ports: true when every COM name of WINEPREFIX (dosdevices/com*, whatever Wine
# made there) leads where vk_wine_prefix mapped it, and COM256 is its folder.
vk_wine_check_ports() {
    local entry name n link expected
    local dosdevices="$WINEPREFIX/dosdevices"
    for n in $(seq 1 $((VK_WINE_HIGHEST_COM - 1))); do
        [ -L "$dosdevices/com$n" ] || { echo "Wine has no COM$n: nothing runs here" >&2; return 1; }
    done
    for entry in "$dosdevices"/com*; do
        name="${entry##*/}"
        n="${name#com}"
        if ! [[ "$n" =~ ^[1-9][0-9]*$ ]] || [ "$n" -gt "$VK_WINE_HIGHEST_COM" ]; then
            echo "Wine has a name $name beyond COM$VK_WINE_HIGHEST_COM: nothing runs here" >&2
            return 1
        fi
        if [ "$n" -eq "$VK_WINE_HIGHEST_COM" ]; then
            if [ -L "$entry" ] || [ ! -d "$entry" ]; then
                echo "Wine's $name leads to '$(readlink "$entry")', not to its folder: nothing runs here" >&2
                return 1
            fi
            continue
        fi
        link="$(readlink "$entry")"
        expected="$(vk_wine_expected_com "$n")"
        if [ "$link" != "$expected" ]; then
            echo "Wine's COM$n leads to '${link:-nothing}', not to '$expected': nothing runs here" >&2
            return 1
        fi
    done
}

# vk_wine_point_com1 DEVICE: Wine's COM1 reaches DEVICE (an emulator's pseudo-terminal).
vk_wine_point_com1() {
    vk_wine_point_com 1 "$1"
}

# vk_wine_point_com N DEVICE: Wine's COMN (one of VK_WINE_TEST_COMS) reaches DEVICE.
vk_wine_point_com() {
    local target
    target="$(vk_wine_expected_com "$1")"
    case "$target" in
        */com"$1") ln -sfn "$2" "$target" ;;
        *) echo "COM$1 is no name a test may aim: $VK_WINE_TEST_COMS" >&2; return 1 ;;
    esac
}

# vk_wine_stop: ends the wineserver of WINEPREFIX, and with it every program of that prefix.
vk_wine_stop() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    return 0
}
