#!/usr/bin/env bash
# Usage: test_names_test.sh BUILD_DIR
# Every test of the tree has a name that is the same from run to run: a parameterised case shown
# by its bytes (a suite without a name generator or a PrintTo) carries addresses that change with
# each run, so a failure cannot be found again by its name nor a stage's list compared.
set -uo pipefail
listing="$(cd "$1" && ctest -N)" || { echo "FAIL: ctest -N in $1"; exit 1; }
unstable="$(grep -E -- '-byte object <' <<<"$listing")"
if [ -n "$unstable" ]; then
    echo "FAIL: tests named by their parameter's bytes:"
    echo "$unstable"
    exit 1
fi
echo "every test name is stable ($(grep -c 'Test *#' <<<"$listing") tests)"
