#!/usr/bin/env bash
# The CPU that Kavro Terminal's processes (host and WebKit's) use while its one focused terminal sits at the
# prompt with no input: from 1 to 9 s after the prompt showed (the cursor blinking) and from 16 to 26 s
# (past the cursor's 10 s blink timeout), as a share of one core. With --versus, another build in the same
# run, one start of each in turn, and the median of the paired ratios (bench/stats.py).
# Usage: bench/app-idle.sh <kavro-terminal binary> [runs] [--versus <baseline binary>]   (runs: 5)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/headless.sh" "$0" "$@"
shift
source "$here/versus.sh"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export HOME="$data/home"
mkdir -p "$HOME"
: > "$HOME/.bashrc"

declare -A values
for round in $(seq 1 "$runs"); do
  for i in $(seq 0 $((${#names[@]} - 1))); do
    name=${names[$(((i + round) % ${#names[@]}))]}
    run="$data/$name.$round"
    mkdir -p "$run"
    XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$data/c.$name" \
      python3 "$here/visible-prompt.py" --idle "$run/idle" 20 "${binary[$name]}" >/dev/null
    while read -r window percent; do values[$name.$window]+=" $percent"; done < "$run/idle"
    sleep 0.5
  done
done
for window in blinking after_timeout; do
  for name in "${names[@]}"; do
    # shellcheck disable=SC2086
    python3 "$here/stats.py" summary "idle.$name.$window.cpu_percent" ${values[$name.$window]}
  done
  if [ "${#names[@]}" -gt 1 ]; then
    # shellcheck disable=SC2086
    python3 "$here/stats.py" ratio "idle.kavro_vs_baseline.$window.ratio" ${values[kavro.$window]} -- ${values[baseline.$window]}
  fi
done
echo "idle goal: after_timeout < 0.5 %, blinking < 3 %"
