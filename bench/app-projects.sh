#!/usr/bin/env bash
# Projects in the release build under Xvfb: switch latency (click on a project in the sidebar to the frame
# that draws its three terminals, p50 over 20 switches between two projects, in frames of the same run)
# and PSS with 3 projects x 3 terminals, every one shown once, against the same run while only 1 x 3 had
# been shown.
# Usage: bench/app-projects.sh <kavro-terminal binary> [switches] [runs]
set -euo pipefail
source "$(dirname "$0")/ui-driver.sh"
export KAVRO_RELEASE_APP="$(realpath "$1")"
under_x node "$(ui_driver projects)" --switches "${2:-20}" --runs "${3:-1}"
