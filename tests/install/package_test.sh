#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The Debian packages as a technician meets them: lintian finds no error and no warning in either;
# the command line's package depends on no Qt library and its program links none; a sample build
# says so in its version and description. Then both are installed on this machine with apt-get,
# the installed programs run (their versions; vk540-cli list --identify, its Portuguese narration
# and the window under Xvfb against the installed emulator, every COM name mapped away from the
# machine's own ports), and both are removed again, whatever happened. Needs root, or sudo without a password.
# Usage: package_test.sh CLI_DEB UPDATER_DEB
set -uo pipefail
cli_deb="$(realpath "$1")"; updater_deb="$(realpath "$2")"
readonly kPackages=(vk540-cli vk540-updater)
readonly kTimeout=30  # s: a program to answer, a window or a record line to show
readonly kModel=10071
# shellcheck source=../../scripts/lib/port_names.sh
source "$(dirname "$0")/../../scripts/lib/port_names.sh"
# shellcheck source=../../scripts/lib/display.sh
source "$(dirname "$0")/../../scripts/lib/display.sh"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
work="$(mktemp -d)"
installed=no; emulator_pid=""; xvfb_pid=""; window_pid=""
stop_programs() {
    for pid in $window_pid $emulator_pid $xvfb_pid; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    window_pid=""; emulator_pid=""; xvfb_pid=""
}
remove_packages() {
    [ "$installed" = yes ] || return 0
    installed=no
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -qq -o DPkg::Lock::Timeout=300 \
        "${kPackages[@]}" >"$work/purge.log" 2>&1 || { fail "apt-get purge: $(cat "$work/purge.log")"; return; }
    local left
    left="$(ls -d /usr/bin/vk540-* /usr/share/doc/vk540-* /usr/share/applications/vk540-* 2>/dev/null)"
    [ -z "$left" ] || fail "left after the removal: $left"
}
cleanup() {
    stop_programs
    remove_packages
    rm -rf "$work"
}
trap cleanup EXIT

# --- the files themselves
for deb in "$cli_deb" "$updater_deb"; do
    [ -f "$deb" ] || { echo "FAIL: no $deb" >&2; exit 1; }
done
lintian_out="$(lintian --fail-on error,warning "$cli_deb" "$updater_deb" 2>&1)" ||
    fail "lintian: $lintian_out"
grep -E '^[EW]: ' <<<"$lintian_out" && fail "lintian reports errors or warnings"
field() { dpkg-deb -f "$1" "$2"; }
depends="$(field "$cli_deb" Depends)"
grep -qi 'qt' <<<"$depends" && fail "vk540-cli depends on Qt: $depends"
dpkg-deb -x "$cli_deb" "$work/cli"
for program in vk540-cli vk540-emulator; do
    needed="$(readelf -d "$work/cli/usr/bin/$program" | grep NEEDED)"
    grep -qi 'libqt' <<<"$needed" && fail "$program links Qt: $needed"
done
[ -f "$work/cli/usr/share/locale/pt_BR/LC_MESSAGES/vk540-cli.mo" ] ||
    fail "vk540-cli's package holds no Portuguese catalogue"
grep -q "vk540-cli (= $(field "$updater_deb" Version))" <<<"$(field "$updater_deb" Depends)" ||
    fail "vk540-updater does not depend on its own vk540-cli: $(field "$updater_deb" Depends)"
version="$(field "$cli_deb" Version)"
upstream="${version%~sample}"
sample_build=no
"$work/cli/usr/bin/vk540-cli" --version | head -n 1 | grep -q "(sample images)" && sample_build=yes
for deb in "$cli_deb" "$updater_deb"; do
    says=no
    field "$deb" Description | grep -q "sample firmware images" && says=yes
    [[ "$(field "$deb" Version)" == *~sample ]] || [ "$sample_build" = no ] ||
        fail "${deb##*/} carries the sample images, its version $(field "$deb" Version) does not say so"
    [ "$says" = "$sample_build" ] || fail "${deb##*/}: sample images $sample_build, its description says $says"
done

# --- installed on this machine
for package in "${kPackages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        echo "FAIL: $package is installed already; the test leaves a machine's own install alone" >&2
        exit 1
    fi
done
installed=yes
DEBIAN_FRONTEND=noninteractive timeout 600 "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "$cli_deb" "$updater_deb" >"$work/install.log" 2>&1 ||
    { echo "FAIL: apt-get install:"; cat "$work/install.log"; exit 1; }

# A private home, runtime folder, record and port map: COM2 to COM8 lead nowhere, COM1 to the
# installed emulator.
mkdir -p "$work/home" "$work/runtime" && chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8
unset WAYLAND_DISPLAY QT_QPA_PLATFORM DISPLAY VK540_CLI
ports="$XDG_CONFIG_HOME/vk540-updater/ports"
# COM1 too, until the emulator is up.
vk_map_absent "$XDG_CONFIG_HOME" || { echo "FAIL: the port names could not be mapped away"; exit 1; }
run() { (cd / && PATH=/usr/bin:/bin timeout "$kTimeout" "$@"); }

for program in vk540-cli vk540-updater vk540-emulator vk540-map-port; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
    first="$(run "/usr/bin/$program" --version 2>&1 | head -n 1)"
    [[ "$first" == "$program $upstream"* ]] || fail "$program --version: $first"
done

/usr/bin/vk540-emulator --model "$kModel" --quiet >"$work/device" 2>"$work/emulator.log" &
emulator_pid=$!
for _ in $(seq $((kTimeout * 10))); do [ -s "$work/device" ] && break; sleep 0.1; done
device="$(head -n 1 "$work/device")"
[ -n "$device" ] || { echo "FAIL: the installed emulator did not start: $(cat "$work/emulator.log")"; exit 1; }
ln -sfn "$device" "$ports/COM1"

listing="$(run /usr/bin/vk540-cli list --identify 2>&1)"
grep -qE "^COM1 +$device +opens +$kModel " <<<"$listing" ||
    fail "vk540-cli list --identify did not find the emulator on COM1: $listing"
for ((n = 2; n <= $(vk_listed_ports); n++)); do
    grep -qE "^COM$n +$XDG_CONFIG_HOME/no-such-port-COM$n " <<<"$listing" ||
        fail "COM$n is not mapped away: $listing"
done
# The installed program finds its installed catalogue, whatever locales this machine generated.
refusal="$(run env -u LC_ALL -u LC_MESSAGES LANG=pt_BR.UTF-8 /usr/bin/vk540-cli --no-such-option 2>&1)"
grep -q "veja --help" <<<"$refusal" || fail "vk540-cli does not narrate in Portuguese for pt_BR: $refusal"

# The window in an X server of its own: it shows, and identifies the printer on COM1.
vk_start_xvfb "$work" "$kTimeout"; started=$?
xvfb_pid=$vk_xvfb_pid
if [ "$started" -ne 0 ]; then
    fail "Xvfb did not start"
else
    (cd / && DISPLAY="$vk_xvfb_display" exec /usr/bin/vk540-updater) 2>"$work/window.err" &
    window_pid=$!
    shown=""
    for _ in $(seq $((kTimeout * 10))); do
        shown="$(DISPLAY="$vk_xvfb_display" xdotool search --all --onlyvisible --pid "$window_pid" \
            --name '^ZORIVA TECNOLOGIA$' 2>/dev/null | head -n 1)"
        [ -n "$shown" ] && break; sleep 0.1
    done
    [ -n "$shown" ] || fail "the installed window did not show: $(cat "$work/window.err")"
    record="$XDG_STATE_HOME/vk540-updater/updates.log"
    identified=no
    for _ in $(seq $((kTimeout * 10))); do
        # The window's own line: vk540-cli's run above wrote one of its own to the same record.
        grep -q "\[$window_pid\] COM1: identified: model $kModel," "$record" 2>/dev/null &&
            { identified=yes; break; }
        sleep 0.1
    done
    [ "$identified" = yes ] ||
        fail "the installed window did not identify the emulator on COM1: $(tail -n 5 "$record" 2>&1)"
fi

stop_programs
remove_packages
[ "$failures" -eq 0 ] && echo "installed, ran and removed: ${cli_deb##*/} ($(stat -c %s "$cli_deb") bytes)," \
    "${updater_deb##*/} ($(stat -c %s "$updater_deb") bytes)"
exit $((failures > 0))
