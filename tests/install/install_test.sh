#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and checks what a Linux desktop looks for: the
# updater and the emulator in bin (not the small test build), the menu entry whose Exec= and
# Icon= name what was installed, and the icon as a PNG of the right size at each hicolor size.
# Usage: install_test.sh CMAKE BUILD_DIR
set -uo pipefail
cmake="$1"; build="$2"
readonly kIconSizes=(16 24 32 48 64)
readonly kPngSignature=89504e470d0a1a0a

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: install" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for program in vk540-updater vk540-emulator; do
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

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate"
fi
[ "$failures" -eq 0 ] && echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
exit $((failures > 0))
