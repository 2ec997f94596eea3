#!/usr/bin/env bash
# The console program's language under Wine, which takes the user's UI language from the locale
# environment it starts in: Portuguese for a Portuguese one, English otherwise, from the table
# compiled into the program. A refusal of the command line, which opens no port.
#
#   windows_narration_run.sh CLI
#
# WINEPREFIX must be a prefix made by vk_wine_prefix (scripts/lib/wine.sh), whose COM names are all
# mapped away from the machine's own ports.
set -uo pipefail
# shellcheck source=../../scripts/lib/wine.sh
source "$(dirname "$0")/../../scripts/lib/wine.sh"
readonly kTimeout=60  # s: Wine's start
cli="${1:?cli}"
vk_wine_enter || { echo "FAIL: no prefix of vk_wine_prefix to run in" >&2; exit 1; }
failures=0
narrate() {
    env -u LC_MESSAGES -u LANGUAGE LANG="$1" LC_ALL="$1" timeout -k 10 "$kTimeout" \
        wine "$cli" --no-such-option 2>&1 | tr -d '\r'
}
portuguese="$(narrate pt_BR.UTF-8)"
grep -q "veja --help" <<<"$portuguese" ||
    { echo "FAIL: a Portuguese UI language is not narrated in Portuguese: $portuguese" >&2; failures=1; }
english="$(narrate en_US.UTF-8)"
grep -q "see --help" <<<"$english" ||
    { echo "FAIL: an English UI language is not narrated in English: $english" >&2; failures=1; }
[ "$failures" -eq 0 ] && echo "Portuguese and English as the UI language says"
exit "$failures"
