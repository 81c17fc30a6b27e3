#!/usr/bin/env bash
# Every whole-application benchmark in one go, each against its baselines measured in the same run
# (gnome-terminal, alacritty, xterm, a bare pseudo terminal), then one summary: the ratios and the figures
# that have goals, each with its spread. Takes a long while; the machine should be otherwise quiet (`uptime` is printed).
# Usage: bench/app-all.sh <kavro-terminal binary> [runs]     (runs: 5; the flood takes 3)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
app="$(realpath "$1")"
runs="${2:-5}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
step() {
  echo "== $*  ($(uptime | sed 's/.*load average/load average/'))"
  "$@" 2>&1 | tee -a "$log"
}
step "$here/app-startup.sh" "$app" "$runs"
step "$here/app-idle.sh" "$app" "$runs"
step "$here/bundle-cost.sh" "$app"
step "$here/app-memory.sh" "$app"
step "$here/terminal-throughput.sh" "$app" "$runs"
step "$here/terminal-throughput.sh" "$app" "$runs" --typed
step "$here/terminal-stages.sh" "$app" "$runs"
step "$here/terminal-latency.sh" "$app" "$runs"
step "$here/terminal-flood.sh" "$app" 3
step "$here/terminal-memory.sh" "$app" 5
step "$here/tab-switch.sh" "$app" "$runs"
echo "== summary"
# Each with its spread: the median of paired ratios with their range and the interval of that median.
grep -E 'ratio|_vs_|share_of_whole|goal|idle\.' "$log" || true
