#!/usr/bin/env bash
# The find bar per keystroke ("3 of 17" counted over the whole buffer) on a full 5000-line scrollback at 177
# columns (the window widened to fit), against the same terminal nearly empty, in the
# release build under Xvfb.
# Usage: bench/find-count.sh <kavro-terminal binary> [--lines 5000] [--columns 177] [--rounds 20] [--runs 3]
set -euo pipefail
source "$(dirname "$0")/ui-driver.sh"
export KAVRO_RELEASE_APP="$(realpath "$1")"
driver=$(ui_driver findCount)
under_x node "$driver" "${@:2}"
