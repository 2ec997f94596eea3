# Every helper of scripts/lib/ at once. A script sources only the files of the concerns it uses;
# this one serves a script that wants them all, or one written before they were apart.
# shellcheck shell=bash source-path=SCRIPTDIR
# shellcheck source=lib/packages.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/packages.sh"
# shellcheck source=lib/build.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/build.sh"
# shellcheck source=lib/display.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/display.sh"
# shellcheck source=lib/fuzz.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/fuzz.sh"
# shellcheck source=lib/emulator.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/emulator.sh"
# shellcheck source=lib/wine.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/wine.sh"
# shellcheck source=lib/analysis.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/analysis.sh"
