#!/usr/bin/env bash
# Keystroke to screen: from the key event in the page to the end of the frame that draws the echoed
# character, p50 and p99 over 200 keys typed into `cat` (real X key events, 100 ms apart), in the release
# build under Xvfb. With --renderers, the same for the interface built with each renderer (dom, webgl).
# Usage: bench/terminal-latency.sh <kavro-terminal binary> [runs] [--renderers]
set -euo pipefail
source "$(dirname "$0")/ui-driver.sh"
app="$(realpath "$1")"
runs="${2:-3}"
export KAVRO_RELEASE_APP="$app"
driver=$(ui_driver keyLatency)
under_x node "$driver" --label shipped --runs "$runs"
if [ "${3:-}" = --renderers ]; then
  for renderer in dom webgl; do
    under_x node "$driver" --label "$renderer" --runs "$runs" --interface "$(ui_variant "$renderer" VITE_KAVRO_RENDERER="$renderer")"
  done
fi
