#!/usr/bin/env bash
# The CPU of an idle, focused terminal by thread, with the page changed in ways that may stop its repaint,
# each measured in the same run (ui/fullstack/bench/idleThreads.ts).
# Usage: bench/idle-threads.sh <kavro-terminal binary> [--seconds 8] [--rounds 2] [--interface <folder>]
set -euo pipefail
source "$(dirname "$0")/ui-driver.sh"
export KAVRO_RELEASE_APP="$(realpath "$1")"
shift
under_x node "$(ui_driver idleThreads)" "$@"
