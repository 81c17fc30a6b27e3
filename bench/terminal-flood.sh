#!/usr/bin/env bash
# A flood: `cat` of a 200 MB coloured UTF-8 text in the release build under Xvfb. Typed characters must
# echo within 100 ms while it runs, Ctrl+C must leave the screen still within 300 ms, and the web
# process's memory must stay bounded.
# Usage: bench/terminal-flood.sh <kavro-terminal binary> [runs] [--pacing | --mark <key>]
#   --pacing: first the interface built to draw at every frame during the flood (the baseline), then the
#   shipped one, in the same run.
#   --mark: the key typed during the flood (default #, typed with Shift; q is a key without one).
set -euo pipefail
source "$(dirname "$0")/ui-driver.sh"
export KAVRO_RELEASE_APP="$(realpath "$1")"
if [ "${3:-}" = --pacing ]; then
  under_x node "$(ui_driver flood)" --runs "${2:-3}" --label every_frame \
    --interface "$(ui_variant every_frame VITE_KAVRO_FLOOD_FRAME_MS=0)"
fi
mark=(); [ "${3:-}" = --mark ] && mark=(--mark "$4")
under_x node "$(ui_driver flood)" --runs "${2:-3}" "${mark[@]}"
