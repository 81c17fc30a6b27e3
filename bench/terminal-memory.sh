#!/usr/bin/env bash
# Memory (PSS and RSS) of the host and its web processes with 1 terminal and with 20, each holding 5000
# lines of scrollback, in the release build under Xvfb; terminals are opened with Ctrl+Shift+T.
# Usage: bench/terminal-memory.sh <kavro-terminal binary> [terminals]
set -euo pipefail
source "$(dirname "$0")/ui-driver.sh"
export KAVRO_RELEASE_APP="$(realpath "$1")"
under_x node "$(ui_driver memory)" --terminals "${2:-20}"
