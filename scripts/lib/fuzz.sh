# The fuzz tree and its targets.
# shellcheck shell=bash source-path=SCRIPTDIR
# shellcheck source=build.sh
source "$(dirname "${BASH_SOURCE[0]}")/build.sh"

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
