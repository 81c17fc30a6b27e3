#!/usr/bin/env bash
# The output path stage by stage, side by side in one run (ui/fullstack/bench/stages.ts): the host's hand-over
# to the page without a terminal, xterm.js parsing and drawing in this web view and in Chromium, and the whole.
# The host's own pump is `pty_bench`'s pty.seq figures.
# Usage: bench/terminal-stages.sh <kavro-terminal binary> [runs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/ui-driver.sh"
export KAVRO_RELEASE_APP="$(realpath "$1")"
under_x node "$(ui_driver stages)" --runs "${2:-5}" --page "$(ui_page xtermPage)" --in-terminal "$here/in-terminal.sh"
