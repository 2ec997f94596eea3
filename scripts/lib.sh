# Shared by the scripts: the packages the project needs, installed only when missing.
# shellcheck shell=bash

VK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VK_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-translations-l10n libgtest-dev
             libgmock-dev fonts-liberation xvfb xdotool xclip imagemagick x11-utils
             clang libclang-rt-dev)  # clang's runtime brings libFuzzer, for the fuzz tree
VK_PACKAGES+=(desktop-file-utils appstream groff-base)  # the install test validates and renders

vk_install_missing() {
    local missing=()
    for pkg in "${VK_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# vk_configure DIR [cmake options...]: configure a tree under the repository.
vk_configure() {
    local dir="$1"; shift
    local werror=OFF
    [ -n "${CI:-}" ] && werror=ON
    cmake -S "$VK_ROOT" -B "$VK_ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVK_WARNINGS_AS_ERRORS=$werror "$@" >/dev/null
}

# vk_build DIR [cmake options...]: configure and build everything in a tree, tests included.
vk_build() {
    vk_configure "$@"
    cmake --build "$VK_ROOT/$1" -- -j"$(nproc)"
}

# vk_build_programs DIR PROGRAM...: configure and build only the named programs, for a script
# that starts them; the tests are not built.
vk_build_programs() {
    local dir="$1"; shift
    vk_configure "$dir"
    cmake --build "$VK_ROOT/$dir" --target "$@" -- -j"$(nproc)"
}

# vk_asks_for_help ARGS...: true when the arguments ask a program for its help or version, which
# it prints without a display.
vk_asks_for_help() {
    local arg
    for arg in "$@"; do
        case "$arg" in -h|--help|--version) return 0 ;; esac
    done
    return 1
}

# vk_require_display: the updater opens a window; say so before a build that would be wasted.
vk_require_display() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "vk540-updater needs a graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
        return 1
    fi
}

# The fuzz targets of tests/fuzz: each builds as build-fuzz/bin/fuzz_NAME, its seeds in
# tests/fuzz/corpus/NAME.
# shellcheck disable=SC2034  # read by scripts/test and scripts/fuzz
VK_FUZZ_TARGETS=(replies emulator_frames emulator_options port_map identification)

# vk_build_fuzz: the fuzz tree (clang, libFuzzer, ASan+UBSan, only what the targets use).
vk_build_fuzz() {
    vk_build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DVK_FUZZ=ON
}

# vk_run_fuzz NAME SECONDS: runs one fuzz target for SECONDS on a copy of its seeds in a temporary
# folder, so the committed corpus never collects what the run finds, and prints one line with its
# executions and crashes. A crash shows the end of the run's log and the path of its input, kept
# under build-fuzz/fuzz-artifacts/NAME/. Fails when the target crashed or did not run.
vk_run_fuzz() {
    local name="$1" seconds="$2"
    local bin="$VK_ROOT/build-fuzz/bin/fuzz_$name" artifacts="$VK_ROOT/build-fuzz/fuzz-artifacts/$name"
    local work; work="$(mktemp -d)" || return 1
    mkdir -p "$work/corpus" "$artifacts"
    cp -R "$VK_ROOT/tests/fuzz/corpus/$name/." "$work/corpus/"
    # A hang that libFuzzer's own limits miss still ends a minute after the run's time.
    local status=0
    (cd "$work" && TMPDIR="$work" timeout -k 10 $((seconds + 60)) "$bin" \
        -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$work/corpus" >"$work/log" 2>&1) || status=$?
    local runs
    runs="$(sed -nE 's/^stat::number_executed_units: *([0-9]+).*/\1/p' "$work/log" | tail -1)"
    [ -n "$runs" ] || runs="$(sed -nE 's/^#([0-9]+).*/\1/p' "$work/log" | tail -1)"
    if [ "$status" -eq 0 ]; then
        echo "fuzz_$name: ${runs:-0} executions in ${seconds} s, 0 crashes"
    else
        local input; input="$(sed -nE 's/.*Test unit written to (.*)/\1/p' "$work/log" | tail -1)"
        echo "fuzz_$name: ${runs:-0} executions, 1 crash (exit status $status)"
        tail -n 40 "$work/log"
        [ -n "$input" ] && echo "fuzz_$name: reproduce with build-fuzz/bin/fuzz_$name $input"
    fi
    rm -rf "$work"
    return "$status"
}

# vk_map_absent CONFIG FIRST: in the port map of XDG_CONFIG_HOME=CONFIG, the names COM<FIRST> to
# COM8 lead to paths that do not exist, so the machine's own serial ports (a virtual machine's
# console on /dev/ttyS0, say) are never probed.
vk_map_absent() {
    local ports="$1/vk540-updater/ports"
    mkdir -p "$ports"
    for n in $(seq "$2" 8); do ln -s "$1/no-such-port-COM$n" "$ports/COM$n"; done
}

# vk_start_emulator EMULATOR CONFIG [ARGS...]: starts the emulator in the background (its pid in
# vk_emulator_pid, its log on this function's stderr), waits for its device path and maps COM1 of
# CONFIG's port map to it. Mapped here rather than with the emulator's --map, which removes its
# link when it ends: should the emulator die first, an unmapped COM1 would fall back to the
# machine's own /dev/ttyS0. Fails with a message when the emulator did not start.
vk_start_emulator() {
    local emulator="$1" config="$2"; shift 2
    "$emulator" "$@" >"$config/device" &
    vk_emulator_pid=$!
    for _ in $(seq 100); do
        [ -s "$config/device" ] && break
        kill -0 "$vk_emulator_pid" 2>/dev/null || { echo "the emulator did not start" >&2; return 1; }
        sleep 0.05
    done
    [ -s "$config/device" ] || { echo "the emulator printed no device path" >&2; return 1; }
    ln -s "$(head -n1 "$config/device")" "$config/vk540-updater/ports/COM1"
}
