# Shared by the scripts: the packages the project needs, installed only when missing.
# shellcheck shell=bash

VK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VK_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-translations-l10n libgtest-dev
             libgmock-dev dbus-daemon fonts-liberation xvfb xdotool xclip imagemagick x11-utils
             clang libclang-rt-dev  # clang's runtime brings libFuzzer, for the fuzz tree
             g++-mingw-w64-x86-64-posix wine64 wine zip)  # the Windows program, its tests, its zip
VK_PACKAGES+=(desktop-file-utils appstream groff-base)  # the install test validates and renders
VK_PACKAGES+=(clang-tidy cppcheck)  # the static analysis (scripts/analyze)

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
VK_FUZZ_TARGETS=(replies emulator_frames emulator_options port_map identification update)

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

# vk_run_emulator EMULATOR DIR [ARGS...]: starts the emulator in the background (its pid in
# vk_emulator_pid, its log on this function's stderr) and waits for its device path, which it puts
# in vk_emulator_device and in DIR/device. Fails with a message when the emulator did not start.
vk_run_emulator() {
    local emulator="$1" dir="$2"; shift 2
    "$emulator" "$@" >"$dir/device" &
    vk_emulator_pid=$!
    vk_emulator_device=""
    for _ in $(seq 100); do
        [ -s "$dir/device" ] && break
        kill -0 "$vk_emulator_pid" 2>/dev/null || { echo "the emulator did not start" >&2; return 1; }
        sleep 0.05
    done
    [ -s "$dir/device" ] || { echo "the emulator printed no device path" >&2; return 1; }
    vk_emulator_device="$(head -n1 "$dir/device")"
}

# vk_start_emulator EMULATOR CONFIG [ARGS...]: vk_run_emulator, and COM1 of CONFIG's port map
# mapped to the emulator. Mapped here rather than with the emulator's --map, which removes its
# link when it ends: should the emulator die first, an unmapped COM1 would fall back to the
# machine's own /dev/ttyS0.
vk_start_emulator() {
    local emulator="$1" config="$2"; shift 2
    vk_run_emulator "$emulator" "$config" "$@" || return 1
    ln -s "$vk_emulator_device" "$config/vk540-updater/ports/COM1"
}

# vk_build_windows DIR [cmake options...]: configure and build a Windows tree, cross-built with
# mingw-w64 (cmake/toolchain-mingw64.cmake).
vk_build_windows() {
    local dir="$1"; shift
    vk_configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$VK_ROOT/cmake/toolchain-mingw64.cmake" "$@"
    cmake --build "$VK_ROOT/$dir" -- -j"$(nproc)"
}

# vk_wine_prefix DIR: a fresh Wine prefix in DIR/wine/prefix for the programs of the Windows tree
# DIR, exported as WINEPREFIX, with a persistent wineserver (stop it with vk_wine_stop). COM1 leads
# to the link DIR/wine/com1 (vk_wine_point_com1 aims it at an emulator), COM2..COM8 to paths that
# do not exist. The map is in the registry before Wine first starts: left to itself Wine gives COM1
# to /dev/ttyS0, the machine's console, and it rewrites dosdevices/comN from the registry at every
# start, so a link made there by hand would not last. Fails when the names are not as mapped.
vk_wine_prefix() {
    local wine="$VK_ROOT/$1/wine"
    export WINEPREFIX="$wine/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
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

# vk_padded_image IMAGE OUT: IMAGE as it travels, 0xFF up to whole blocks of 1020 bytes.
vk_padded_image() {
    local size; size="$(stat -c %s "$1")"
    cp "$1" "$2"
    head -c $(( (1020 - size % 1020) % 1020 )) /dev/zero | tr '\0' '\377' >>"$2"
}

# The static analysis, over the compile databases of configured trees (compile_commands.json):
# clang-tidy with .clang-tidy, cppcheck with tests/cppcheck.supp. The Linux tree gives src/ and
# emulator/; the Windows tree gives the Win32 sources (src/**/*_win32.cpp, src/win32/), which the
# Linux tree does not compile, and nothing else: the shared code is the same in both. The tests,
# the firmware tools and the generated sources are not analysed.

# vk_configure_for_analysis: configures the plain tree (build) and the Windows tree (build-windows)
# as their builds do. The configure step alone writes each compile database and the generated
# headers that the analysed sources include (base/version.h, vk540_resources.h).
vk_configure_for_analysis() {
    vk_configure build &&
        vk_configure build-windows -DCMAKE_TOOLCHAIN_FILE="$VK_ROOT/cmake/toolchain-mingw64.cmake"
}

# vk_analyze TOOL: runs TOOL (clang-tidy or cppcheck) over both trees (vk_configure_for_analysis);
# fails when either has a finding.
vk_analyze() {
    local status=0 tree
    for tree in build build-windows; do
        case "$1" in
            clang-tidy) vk_clang_tidy "$tree" || status=1 ;;
            cppcheck) vk_cppcheck "$tree" || status=1 ;;
            *) echo "no such analysis: $1" >&2; return 1 ;;
        esac
    done
    return "$status"
}

# vk_analysis_database DIR: DIR/analysis/compile_commands.json, the entries of DIR's database for
# the sources analysed there, each file once (a source built into two programs is analysed once).
# Prints the number of files; fails when DIR has no database.
vk_analysis_database() {
    local dir="$VK_ROOT/$1"
    [ -f "$dir/compile_commands.json" ] || { echo "$1 has no compile_commands.json" >&2; return 1; }
    mkdir -p "$dir/analysis"
    python3 - "$VK_ROOT" "$dir" <<'PY'
import json, sys
root, tree = sys.argv[1], sys.argv[2]
entries = json.load(open(f"{tree}/compile_commands.json"))
windows_tree = any("-mingw32-" in (e.get("command") or " ".join(e.get("arguments", [])))
                   for e in entries)
def analysed(path):
    if not path.endswith(".cpp"):
        return False
    if windows_tree:
        return path.endswith("_win32.cpp") or path.startswith(f"{root}/src/win32/")
    return path.startswith((f"{root}/src/", f"{root}/emulator/"))
seen, chosen = set(), []
for entry in entries:
    if analysed(entry["file"]) and entry["file"] not in seen:
        seen.add(entry["file"])
        chosen.append(entry)
json.dump(chosen, open(f"{tree}/analysis/compile_commands.json", "w"), indent=1)
print(len(chosen))
PY
}

# vk_mingw_tidy_args DIR: for a tree DIR cross-built with mingw-w64, the arguments that let
# clang-tidy compile it as its compiler does: the compiler's target and its C++ and system headers
# in its order, less GCC's own (intrinsics, which clang brings its own of). Nothing for other trees.
vk_mingw_tidy_args() {
    local cxx; cxx="$(sed -nE 's/^set\(CMAKE_CXX_COMPILER "(.*)"\)$/\1/p' \
        "$VK_ROOT/$1"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n1)"
    [ -x "$cxx" ] || { echo "$1: its compiler is not found" >&2; return 1; }
    case "$("$cxx" -dumpmachine)" in *-mingw32) ;; *) return 0 ;; esac
    local own fixed
    own="$(realpath -m "$("$cxx" -print-file-name=include)")"
    fixed="$(realpath -m "$("$cxx" -print-file-name=include-fixed)")"
    echo "-extra-arg-before=--target=$("$cxx" -dumpmachine)"
    "$cxx" -xc++ -E -v - </dev/null 2>&1 |
        sed -n '/^#include <...> search starts here:$/,/^End of search list\.$/{//!p}' |
        while read -r include; do
            include="$(realpath -m "$include")"
            [ "$include" = "$own" ] || [ "$include" = "$fixed" ] ||
                echo "-extra-arg=-isystem$include"
        done
}

# vk_clang_tidy DIR: clang-tidy over the analysis database of DIR (vk_analysis_database), headers
# of src/ and emulator/ included; a Windows tree through its cross compiler's headers. Prints one
# line, and every finding when there are any; fails on a finding or when a file does not compile.
vk_clang_tidy() {
    local dir="$VK_ROOT/$1" start=$SECONDS files
    files="$(vk_analysis_database "$1")" || return 1
    local extra; extra="$(vk_mingw_tidy_args "$1")" || return 1
    local log; log="$(mktemp)"
    local root
    # The folder's name as a regular expression: its special characters escaped.
    # shellcheck disable=SC2001
    root="$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$VK_ROOT")"
    local status=0
    # shellcheck disable=SC2086  # the extra arguments hold no spaces: one word a line
    run-clang-tidy -p "$dir/analysis" -j "$(nproc)" -quiet -header-filter="^$root/(src|emulator)/" \
        $extra >"$log" 2>&1 || status=$?
    # Colours, the command lines and the counts of the warnings it did not show are left out.
    sed -i -E -e 's/\x1b\[[0-9;]*m//g' -e '/^clang-tidy(-[0-9]+)? /d' \
        -e '/^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$/d' "$log"
    local findings; findings="$(grep -cE '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' "$log")"
    vk_analysis_verdict clang-tidy "$1" "$files" "$status" "$findings" "$log" "$start"
}

# vk_analysis_verdict TOOL TREE FILES STATUS FINDINGS LOG START: one line for the tool's run over
# TREE, and its log when it found anything or failed; removes the log. True when nothing was found.
vk_analysis_verdict() {
    local tool="$1" tree="$2" files="$3" status="$4" findings="$5" log="$6" start="$7"
    if [ "$status" -eq 0 ] && [ "$findings" -eq 0 ]; then
        echo "$tool, $tree: $files files, no findings ($((SECONDS - start)) s)"
    else
        cat "$log"
        echo "$tool, $tree: $files files, findings: $findings ($((SECONDS - start)) s)"
        status=1
    fi
    rm -f "$log"
    return "$status"
}

# vk_cppcheck DIR: cppcheck over the analysis database of DIR (vk_analysis_database). Prints one
# line, and every finding when there are any; fails on a finding. Its windows library is not
# used: its macros (SETRTS, ...) would clash with names of ours that the system headers define
# only after them.
vk_cppcheck() {
    local dir="$VK_ROOT/$1" start=$SECONDS files
    files="$(vk_analysis_database "$1")" || return 1
    mkdir -p "$dir/analysis/cppcheck"
    local log; log="$(mktemp)"
    local status=0
    cppcheck --project="$dir/analysis/compile_commands.json" -j "$(nproc)" --quiet \
        --enable=warning,style,performance,portability --std=c++20 --library=posix,gnu,qt \
        --inline-suppr --suppressions-list="$VK_ROOT/tests/cppcheck.supp" \
        --cppcheck-build-dir="$dir/analysis/cppcheck" --relative-paths="$VK_ROOT" \
        --error-exitcode=1 --template='{file}:{line}:{column}: {severity}: {message} [{id}]' \
        >"$log" 2>&1 || status=$?
    local findings; findings="$(grep -cE '^[^ ].*:[0-9]+:[0-9]+: [a-z]+: ' "$log")"
    vk_analysis_verdict cppcheck "$1" "$files" "$status" "$findings" "$log" "$start"
}
