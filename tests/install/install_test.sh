#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and checks what a Linux desktop looks for: the
# updater, the emulator and the port-mapping script in bin (not the small test build), the menu
# entry whose Exec= and Icon= name what was installed, the icon as a PNG of the right size at each
# hicolor size, the software centre's metainfo, a man page for each program and the docs with
# every picture the README shows. The validators must pass on what was installed.
# Usage: install_test.sh CMAKE BUILD_DIR
set -uo pipefail
cmake="$1"; build="$2"
readonly kIconSizes=(16 24 32 48 64 128 256)
readonly kPrograms=(vk540-updater vk540-cli vk540-emulator vk540-map-port)
readonly kPngSignature=89504e470d0a1a0a

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: install" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for program in "${kPrograms[@]}"; do
    [ -f "$prefix/bin/$program" ] && [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
done
[ -e "$prefix/bin/vk540-updater-small" ] && fail "the test build bin/vk540-updater-small installed"

entry="$prefix/share/applications/vk540-updater.desktop"
[ -f "$entry" ] || { fail "share/applications/vk540-updater.desktop missing"; exit 1; }
key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
[ "$(key Type)" = Application ] || fail "Type=$(key Type)"
exec_line="$(key Exec)"
program="${exec_line%% *}"
case "$program" in
    ""|*/*) fail "Exec=$exec_line is not a program name found on PATH" ;;
    *) [ -x "$prefix/bin/$program" ] || fail "Exec=$exec_line names nothing installed in bin" ;;
esac
icon="$(key Icon)"
case "$icon" in
    ""|*/*|*.png) fail "Icon=$icon is not a theme icon name" ;;
esac

for size in "${kIconSizes[@]}"; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || { fail "no ${size}x${size} icon named $icon"; continue; }
    signature="$(od -An -tx1 -N8 "$png" | tr -d ' \n')"
    [ "$signature" = "$kPngSignature" ] || { fail "$png is not a PNG"; continue; }
    # The header chunk comes first: its type at byte 12, then width and height, 32-bit big-endian.
    chunk="$(od -An -c -j12 -N4 "$png" | tr -d ' \n')"
    dims="$(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print ($1 * 16777216 + $2 * 65536 + $3 * 256 + $4) "x" \
                     ($5 * 16777216 + $6 * 65536 + $7 * 256 + $8) }')"
    [ "$chunk" = IHDR ] && [ "$dims" = "${size}x${size}" ] ||
        fail "${size}x${size}/apps/$icon.png is $dims ($chunk)"
done

need() { command -v "$1" >/dev/null || fail "$1 missing (scripts/lib/packages.sh installs $2)"; }
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need groff groff-base

desktop-file-validate "$entry" || fail "desktop-file-validate"
keywords="$(key Keywords)"
for word in impressora firmware atualização serial; do
    [[ ";$keywords" == *";$word;"* ]] || fail "Keywords=$keywords lacks $word"
done

# The software centre pairs the metainfo with the menu entry by its launchable, and shows the
# release of the version the programs report. Its id is reverse-DNS, the file named after it, and
# the validator passes it as it stands.
metainfos=("$prefix"/share/metainfo/*.metainfo.xml)
metainfo="${metainfos[0]}"
if [ ${#metainfos[@]} -eq 1 ] && [ -f "$metainfo" ]; then
    appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli validate $metainfo"
    id="$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")"
    [[ "$id" =~ ^[a-z0-9_]+(\.[A-Za-z0-9_]+){2,}$ ]] || fail "the metainfo's id '$id' is not reverse-DNS"
    [ "${metainfo##*/}" = "$id.metainfo.xml" ] || fail "${metainfo##*/} is not named after its id $id"
    grep -q "<launchable type=\"desktop-id\">${entry##*/}</launchable>" "$metainfo" ||
        fail "the metainfo does not launch ${entry##*/}"
    # The code's licence, which lets a vendor ship the program with its own images.
    grep -q "<project_license>MIT</project_license>" "$metainfo" ||
        fail "the metainfo names no MIT project licence"
    grep -q "<name>The VK540 updater developers</name>" "$metainfo" ||
        fail "the metainfo names no developer"
    version="$("$prefix/bin/vk540-emulator" --version | awk '{ print $NF }')"
    grep -q "<release version=\"$version\"" "$metainfo" ||
        fail "no release $version (the programs' version) in the metainfo"
else
    fail "not one metainfo file in share/metainfo"
fi

# A page each, rendered without a warning from groff.
for program in "${kPrograms[@]}"; do
    page="$prefix/share/man/man1/$program.1"
    [ -f "$page" ] || { fail "share/man/man1/$program.1 missing"; continue; }
    warnings="$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)"
    [ -z "$warnings" ] || fail "$program.1: $warnings"
    LC_ALL=C.UTF-8 groff -man -Tutf8 "$page" 2>/dev/null | grep -q "$program" ||
        fail "$program.1 renders without its name"
done

# The installed script finds the map by the updater's rule and the installed vk540-cli, not one
# of a build tree or of PATH, and names the project's version.
installed() {  # installed PROGRAM ARGS...: run from / with no build tree or vk540-cli on PATH
    local program="$1"; shift
    (cd / && env -u VK540_CLI HOME="$prefix/home" XDG_CONFIG_HOME='' PATH=/usr/bin:/bin \
        "$prefix/bin/$program" "$@")
}
[ "$(installed vk540-map-port --version)" = "vk540-map-port $version" ] ||
    fail "vk540-map-port --version: $(installed vk540-map-port --version)"
refusal="$(installed vk540-map-port COM3 /dev/null 2>&1)" && fail "vk540-map-port mapped /dev/null"
grep -q "O dispositivo não é uma porta serial." <<<"$refusal" ||
    fail "vk540-map-port did not ask the installed vk540-cli: $refusal"
# Each page's date is the release's, as the metainfo has it.
release_date="$(sed -n 's|.*<release version="[^"]*" date="\([^"]*\)".*|\1|p' "$metainfo")"
for program in "${kPrograms[@]}"; do
    head -n 1 "$prefix/share/man/man1/$program.1" | grep -q "^\.TH [^ ]* 1 $release_date " ||
        fail "$program.1 is not dated $release_date"
done
help="$(installed vk540-map-port --help)" || fail "vk540-map-port --help"
grep -q "^  vk540-map-port --list" <<<"$help" || fail "vk540-map-port --help names another command"
listing="$(installed vk540-map-port --list 2>&1)"
grep -qF "Current map ($prefix/home/.config/vk540-updater/ports)" <<<"$listing" ||
    fail "vk540-map-port --list: $listing"

doc="$prefix/share/doc/vk540-updater"
documents=(README.md docs/manual.md docs/developer.md docs/emulator.md firmware/README.md)
for file in "${documents[@]}" LICENSE; do
    [ -f "$doc/$file" ] || fail "share/doc/vk540-updater/$file missing"
done
# Every installed picture is one a document shows (the README from the doc folder, the others
# from docs/ beside the pictures).
for picture in "$doc"/docs/screenshots/*.png; do
    grep -qF "screenshots/${picture##*/})" "${documents[@]/#/$doc/}" ||
        fail "${picture#"$prefix"/} is installed, but nothing shows it"
done
# Every local link of an installed document leads to an installed file, taken from the
# document's own folder.
for file in "${documents[@]}"; do
    while read -r link; do
        [ -f "$(dirname "$doc/$file")/$link" ] || fail "$file links to $link, not installed"
    done < <(grep -oE '\]\([^)#:]+' "$doc/$file" 2>/dev/null | sed 's/^](//' | sort -u)
done
[ "$failures" -eq 0 ] && echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
exit $((failures > 0))
