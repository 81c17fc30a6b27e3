#!/usr/bin/env bash
# Memory (PSS and RSS) of the host and its web processes with 1 terminal and with 20, each holding 5000
# lines of scrollback, in the release build under Xvfb; terminals are opened with Ctrl+Shift+T. The reading
# with all of them is taken 20 s after the last was filled, so the hidden ones have let go of their xterm.js
# terminals (ui/terminal/model/letGo.ts). --heap adds the page's JavaScript heap by class at both readings.
# Usage: bench/terminal-memory.sh <kavro-terminal binary> [terminals] [--heap]
set -euo pipefail
source "$(dirname "$0")/ui-driver.sh"
export KAVRO_RELEASE_APP="$(realpath "$1")"
under_x node "$(ui_driver memory)" --terminals "${2:-20}" "${@:3}"
