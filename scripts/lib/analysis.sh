# The static analysis, over the compile databases of configured trees (compile_commands.json):
# clang-tidy with .clang-tidy, cppcheck with tests/cppcheck.supp. The Linux tree gives src/ and
# emulator/; the Windows tree gives the Win32 sources (src/**/*_win32.cpp, src/win32/), which the
# Linux tree does not compile, and nothing else: the shared code is the same in both. The tests,
# the firmware tools and the generated sources are not analysed.
# shellcheck shell=bash source-path=SCRIPTDIR
# shellcheck source=build.sh
source "$(dirname "${BASH_SOURCE[0]}")/build.sh"

# vk_configure_for_analysis: configures the plain tree (build) and the Windows tree (build-windows)
# as their builds do. The configure step alone writes each compile database and the generated
# headers that the analysed sources include (base/version.h, vk540_resources.h).
vk_configure_for_analysis() {
    vk_configure build && vk_configure_windows build-windows
}

# vk_analyze TOOL: runs TOOL (clang-tidy or cppcheck) over both trees (vk_configure_for_analysis);
# fails when either has a finding. TOOL format checks the layout of every C++ file instead.
vk_analyze() {
    [ "$1" = format ] && { vk_format_check; return; }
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

# vk_format_check: every C++ source and header git tracks laid out as .clang-format says. Prints
# one line, and the files that differ with clang-format's first complaints; fails when one does.
# `clang-format -i FILE` lays a file out.
vk_format_check() {
    local start=$SECONDS log; log="$(mktemp)"
    local files=()
    mapfile -t files < <(git -C "$VK_ROOT" ls-files -- '*.cpp' '*.h')
    (cd "$VK_ROOT" && clang-format --dry-run --Werror "${files[@]}") >"$log" 2>&1
    local status=$?
    local differing; differing="$(grep -oE '^[^ :]+:[0-9]+:[0-9]+: error' "$log" | cut -d: -f1 | sort -u)"
    if [ "$status" -eq 0 ]; then
        echo "clang-format: ${#files[@]} files, all laid out as .clang-format says ($((SECONDS - start)) s)"
    else
        head -n 40 "$log"
        echo "clang-format: ${#files[@]} files, these differ from .clang-format:"
        echo "${differing:-(clang-format failed)}"
    fi
    rm -f "$log"
    return "$status"
}
