#!/usr/bin/env bash
# Time from starting a terminal until its shell's first prompt is on screen, cold (a new process each
# time), for Kavro Terminal and, in the same run, the terminals installed from Debian (gnome-terminal,
# xterm, alacritty; installed on first use) and, with --versus, another build of Kavro Terminal (the one before a
# change). bench/visible-prompt.py turns the prompt into a magenta block and watches the screen for it, so
# every terminal is timed to the same visible moment.
#
# The terminals are measured in rounds, one start of each per round in a rotating order, so that what the
# machine does meanwhile hits all of them alike; a comparison is the median of the ratios within each round
# (bench/stats.py). Rounds go on past <runs> until those ratios' medians are known to ±5 % (95 %), or until
# --max rounds. Beside the wall time, the CPU time of each terminal's processes until the prompt showed.
# For each Kavro Terminal build it also prints where the time goes: the host's start-up milestones
# (src/lib/startup_trace.h) and the first call of each operation the page makes, medians over the rounds,
# in milliseconds from the start.
# Usage: bench/app-startup.sh <kavro-terminal binary> [runs] [--versus <baseline binary>] [--max <rounds>]
#        (runs: 7; max: 30)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
with_peers=1 source "$here/headless.sh" "$0" "$@"
shift
app="$(realpath "$1")"
shift
runs=7
if [ $# -gt 0 ] && [[ "$1" != --* ]]; then runs="$1"; shift; fi
versus=""
max=30
while [ $# -gt 0 ]; do
  case "$1" in
    --versus) versus="$(realpath "$2")"; shift 2 ;;
    --max) max="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ "$max" -ge "$runs" ] || max="$runs"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# A home without start-up files, so that the machine's own .bashrc (pyenv and the like) is not measured.
export HOME="$data/home"
mkdir -p "$HOME"
: > "$HOME/.bashrc"

source "$here/gnome-terminal-server.sh"

# The terminals measured: a name, and the command that starts it. Kavro Terminal's builds are traced.
names=(kavro)
declare -A command=([kavro]="$app") traced=([kavro]=1)
if [ -n "$versus" ]; then
  names+=(baseline)
  command[baseline]="$versus"
  traced[baseline]=1
fi
command -v gnome-terminal >/dev/null && { names+=(gnome_terminal); command[gnome_terminal]="gnome-terminal --wait"; }
command -v xterm >/dev/null && { names+=(xterm); command[xterm]="xterm"; }
command -v alacritty >/dev/null && { names+=(alacritty); command[alacritty]="env LIBGL_ALWAYS_SOFTWARE=1 alacritty"; }

# One start of <name>, in its own folder <data>/<name>.<round> (a fresh profile for Kavro Terminal; its
# milestones in trace, the CPU time in cpu); prints the milliseconds until the prompt showed.
measure() {
  local name="$1" round="$2" run trace=()
  run="$data/$name.$round"
  mkdir -p "$run"
  [ -z "${traced[$name]:-}" ] || trace=(--trace "$run/trace")
  # shellcheck disable=SC2086  # the command is words
  XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$data/c.$name" \
    python3 "$here/visible-prompt.py" "${trace[@]}" --cpu "$run/cpu" 20 ${command[$name]}
  end_gnome_terminal_server
  sleep 0.5
}

declare -A times cpu
# Warms the page cache: "cold" means a new process, not an empty disk cache.
for name in "${names[@]}"; do measure "$name" warm >/dev/null; done
settled() {
  local peer
  for peer in "${names[@]:1}"; do
    # shellcheck disable=SC2086
    python3 "$here/stats.py" settled 0.05 ${times[kavro]} -- ${times[$peer]} || return 1
  done
}
round=0
while [ "$round" -lt "$max" ]; do
  round=$((round + 1))
  count=${#names[@]}
  for i in $(seq 0 $((count - 1))); do
    name=${names[$(((i + round) % count))]}
    t=$(measure "$name" "$round")
    times[$name]+=" $t"
    cpu[$name]+=" $(cat "$data/$name.$round/cpu")"
  done
  if [ "$round" -ge "$runs" ] && settled; then break; fi
done
echo "startup.rounds: $round (at least $runs, at most $max; until every ratio's median is known to ±5 %)"

for name in "${names[@]}"; do
  # shellcheck disable=SC2086
  python3 "$here/stats.py" summary "startup.$name.visible_prompt_ms" ${times[$name]}
  # shellcheck disable=SC2086
  python3 "$here/stats.py" summary "startup.$name.cpu_ms" ${cpu[$name]}
done
for name in "${names[@]}"; do
  [ -n "${traced[$name]:-}" ] || continue
  # Where the time to the first prompt goes: each milestone over the measured rounds, in the order reached.
  for r in $(seq 1 "$round"); do cat "$data/$name.$r/trace" 2>/dev/null || true; done |
    awk '$2 >= 0 {v[$1] = v[$1] " " $2} END {for (k in v) print k, v[k]}' |
    while read -r stage values; do
      # shellcheck disable=SC2086
      python3 "$here/stats.py" summary "startup.$name.breakdown.$stage.ms" $values
    done | sort -t: -k2 -n
done
for peer in "${names[@]:1}"; do
  # shellcheck disable=SC2086
  python3 "$here/stats.py" ratio "startup.kavro_vs_$peer.ratio" ${times[kavro]} -- ${times[$peer]}
  # shellcheck disable=SC2086
  python3 "$here/stats.py" ratio "startup.kavro_vs_$peer.cpu_ratio" ${cpu[kavro]} -- ${cpu[$peer]}
done
echo "startup goal: kavro_vs_gnome_terminal.ratio <= 2.0 (moonshot 1.5)"
