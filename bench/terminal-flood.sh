#!/usr/bin/env bash
# A flood: `cat` of a 200 MB coloured UTF-8 text in the release build under Xvfb. Typed characters must
# echo within 100 ms while it runs, Ctrl+C must leave the screen still within 300 ms, and the web
# process's memory must stay bounded.
# Usage: bench/terminal-flood.sh <kavro-terminal binary> [runs]
set -euo pipefail
source "$(dirname "$0")/ui-driver.sh"
export KAVRO_RELEASE_APP="$(realpath "$1")"
under_x node "$(ui_driver flood)" --runs "${2:-3}"
