#!/usr/bin/env bash
# What keeping terminal text costs at exit: 20 terminals with a full scrollback, closed through the host's
# close request, against 20 holding only a prompt; and the disk use of their saved texts. Release build, Xvfb.
# Usage: bench/scrollback-save.sh <kavro-terminal binary> [terminals]
set -euo pipefail
source "$(dirname "$0")/ui-driver.sh"
export KAVRO_RELEASE_APP="$(realpath "$1")"
under_x node "$(ui_driver scrollbackSave)" --terminals "${2:-20}"
