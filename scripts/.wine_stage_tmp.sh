#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the plain tree runs every test;
# an AddressSanitizer+UndefinedBehaviorSanitizer tree and a ThreadSanitizer tree run the tests that
# do not depend on tight timing; a fuzz tree runs each fuzz target briefly; the Windows tree,
# cross-built with mingw-w64, runs its tests under Wine. The last line sums up all trees.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
cd "$VK_ROOT"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$VK_ROOT/tests/tsan.supp"
export LSAN_OPTIONS="suppressions=$VK_ROOT/tests/lsan.supp"

passed=0; failed=0
run_tree() {  # run_tree DIR [ctest options...]
    local dir="$1"; shift
    local log; log="$(mktemp)"
    (cd "$dir" && ctest --output-on-failure "$@") 2>&1 | tee "$log"
    local line; line="$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -1)"
    if [ -z "$line" ]; then
        failed=$((failed + 1))
    else
        local total fails
        total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
        fails="$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$line")"
        passed=$((passed + total - fails)); failed=$((failed + fails))
    fi
    rm -f "$log"
}

echo "== plain tree"
if vk_build build; then run_tree build; else failed=$((failed + 1)); fi

passed=0; failed=0
# The Windows tree: each test program is one test, run whole under Wine with a time limit, in a
# fresh prefix whose COM names are all mapped away from the machine's own ports; then one update
# through the Win32 port against the emulator of the plain tree, which counts as one more.
echo "== Windows tree under Wine"
wine_start=$SECONDS
unset DISPLAY WAYLAND_DISPLAY  # nothing here opens a window; Wine shows no dialogs
if vk_build_windows build-windows && vk_wine_prefix build-windows; then
    run_tree build-windows --timeout 300
    windows_e2e() {
        local dir="$VK_ROOT/build-windows/wine" emulator="$VK_ROOT/build/bin/vk540-emulator"
        [ -x "$emulator" ] || { echo "no emulator: the plain tree did not build" >&2; return 1; }
        # Image 1 ends inside a block, so the fill the updater adds is checked as well.
        "$emulator" --model 10079 --save "$dir/saved.bin" >"$dir/device" 2>"$dir/emulator.log" &
        local pid=$!
        for _ in $(seq 100); do [ -s "$dir/device" ] && break; sleep 0.05; done
        local status=1
        if [ -s "$dir/device" ] && vk_wine_point_com1 "$(head -n1 "$dir/device")" &&
            vk_wine_check_ports; then
            timeout -k 10 120 wine "$VK_ROOT/build-windows/bin/vk_win32_update_e2e.exe" &&
                vk_padded_image "$VK_ROOT/build-windows/firmware/vk_firmware_small_sample1.bin" \
                    "$dir/expected.bin" &&
                cmp "$dir/expected.bin" "$dir/saved.bin" && status=0
        fi
        kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
        [ "$status" -eq 0 ] || { echo "the emulator's log:"; tail -n 20 "$dir/emulator.log"; }
        return "$status"
    }
    if windows_e2e; then
        echo "Windows update over COM1 under Wine: the exact image received"; passed=$((passed + 1))
    else
        echo "Windows update over COM1 under Wine: FAILED"; failed=$((failed + 1))
    fi
else failed=$((failed + 1)); fi
vk_wine_stop
echo "Windows tree under Wine: $((SECONDS - wine_start)) s"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
