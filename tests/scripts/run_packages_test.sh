#!/usr/bin/env bash
# scripts/run on a technician's machine where nothing is installed yet: what it asks apt-get to
# install is what running needs (the build tools and Qt), none of the developers' tools (GoogleTest,
# the Windows toolchain, Wine, the analysis, the X test tools, the packaging), and the tree it then
# configures does without GoogleTest. apt-get, dpkg-query and cmake are stand-ins that record
# their calls; the stand-in cmake fails, so nothing is built.
# Usage: run_packages_test.sh SCRIPTS_RUN
set -uo pipefail
run="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
fake() {  # fake NAME STATUS: a program that writes its arguments to $scratch/NAME.calls
    printf '#!/bin/sh\necho "$*" >>"%s/%s.calls"\nexit %s\n' "$scratch" "$1" "$2" >"$scratch/bin/$1"
    chmod +x "$scratch/bin/$1"
}
fake apt-get 0
fake dpkg-query 1  # nothing is installed
fake cmake 1
printf '#!/bin/sh\nexec "$@"\n' >"$scratch/bin/sudo" && chmod +x "$scratch/bin/sudo"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

PATH="$scratch/bin:$PATH" timeout 60 "$run" --version >"$scratch/out" 2>&1 &&
    fail "scripts/run went on past a failed configure: $(cat "$scratch/out")"
install="$(grep '^install ' "$scratch/apt-get.calls" 2>/dev/null)"
[ -n "$install" ] || fail "scripts/run installed nothing: $(cat "$scratch/out")"
read -r -a asked <<<"${install#install }"
for needed in g++ cmake ninja-build qt6-base-dev libsystemd-dev qt6-wayland; do
    [[ " ${asked[*]} " == *" $needed "* ]] || fail "scripts/run does not install $needed: $install"
done
for package in "${asked[@]}"; do
    case "$package" in
        -*) ;;
        *wine* | *mingw* | clang* | libclang* | cppcheck | *gtest* | *gmock* | xvfb | xdotool | \
            xclip | imagemagick | lintian | dpkg-dev | zip | dbus-daemon)
            fail "scripts/run installs $package, which running does not need" ;;
    esac
done
configure="$(head -n 1 "$scratch/cmake.calls" 2>/dev/null)"
[[ " $configure " == *" -DVK_BUILD_TESTS=OFF "* ]] ||
    fail "the tree is configured with the tests, without GoogleTest installed: cmake $configure"
[ "$failures" -eq 0 ] && echo "scripts/run installs: ${asked[*]}"
exit $((failures > 0))
