#!/usr/bin/env bash
# Showing a hidden terminal with 5000 lines of scrollback again (the pointer pressed on its tab, held as a
# user's click is, 100 ms unless --hold says otherwise, then released; from the release, or the press with
# --hold 0, to the frame after the one that has drawn it), after it was hidden for 20 s, in the release build under Xvfb. With --versus, another
# build in the same run, one start of each in turn, and the median of the paired ratios (bench/stats.py).
# Usage: bench/tab-switch.sh <kavro-terminal binary> [runs] [--versus <baseline binary>] [--hold <ms>]   (runs: 5)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/ui-driver.sh"
source "$here/versus.sh"
driver="$(ui_driver tabSwitch)"
hold=100
if [ "${1:-}" = --hold ]; then hold="$2"; shift 2; fi
declare -A values
for round in $(seq 1 "$runs"); do
  for i in $(seq 0 $((${#names[@]} - 1))); do
    name=${names[$(((i + round) % ${#names[@]}))]}
    ms=$(KAVRO_RELEASE_APP="${binary[$name]}" under_x node "$driver" --hold "$hold" | sed -n 's/^tab_switch.shown_ms: //p')
    values[$name]+=" ${ms:-nan}"
  done
done
for name in "${names[@]}"; do
  # shellcheck disable=SC2086
  python3 "$here/stats.py" summary "tab_switch.$name.shown_ms" ${values[$name]}
done
if [ "${#names[@]}" -gt 1 ]; then
  # shellcheck disable=SC2086
  python3 "$here/stats.py" ratio "tab_switch.kavro_vs_baseline.ratio" ${values[kavro]} -- ${values[baseline]}
fi
