#!/usr/bin/env bash
# The narration's catalogue against the sources, with gettext's own tools: every text the sources
# wrap in Tr() is in po/pt_BR.po with a translation that is not fuzzy, and the catalogue holds no
# text the sources no longer narrate. Then the program itself narrates in Portuguese for a
# Portuguese locale, whether or not this machine generated that locale, and in English otherwise.
# Usage: narration_catalogue_test.sh SOURCE_DIR PROGRAM
set -uo pipefail
source_dir="$1"; program="$2"
po="$source_dir/po/pt_BR.po"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The places {1}, {2}, ... are the narration's own, not C's: no format flags.
(cd "$source_dir" && xgettext --language=C++ --from-code=UTF-8 --keyword= --keyword=Tr --keyword=TrNoop --keyword=Tell \
    --no-wrap --sort-output --output="$work/sources.pot" src/cli/*.cpp src/cli/*.h) ||
    { echo "FAIL: xgettext" >&2; exit 1; }
[ -s "$work/sources.pot" ] || fail "the sources wrap no text in Tr()"
msgmerge --quiet --no-fuzzy-matching --no-wrap --output-file="$work/merged.po" "$po" \
    "$work/sources.pot" || { echo "FAIL: msgmerge" >&2; exit 1; }
untranslated="$(msgattrib --untranslated --no-obsolete --no-wrap "$work/merged.po")"
[ -z "$untranslated" ] || fail "texts of the sources without a translation:
$untranslated"
fuzzy="$(msgattrib --only-fuzzy --no-obsolete --no-wrap "$po")"
[ -z "$fuzzy" ] || fail "fuzzy translations in the catalogue:
$fuzzy"
stale="$(msgattrib --only-obsolete --no-wrap "$work/merged.po")"
[ -z "$stale" ] || fail "texts of the catalogue that the sources do not narrate:
$stale"

# A refusal of the command line, which opens no port.
narrate() { env -u LC_ALL -u LC_MESSAGES -u LANGUAGE "$@" "$program" --no-such-option 2>&1; }
portuguese="$(narrate LANG=pt_BR.UTF-8)"
grep -q "veja --help" <<<"$portuguese" || fail "LANG=pt_BR.UTF-8 is not narrated in Portuguese: $portuguese"
english="$(narrate LANG=en_US.UTF-8 LC_MESSAGES=C)"
grep -q "see --help" <<<"$english" || fail "LC_MESSAGES=C is not narrated in English: $english"
[ "$failures" -eq 0 ] && echo "every narrated text translated; Portuguese and English as the locale says"
exit $((failures > 0))
