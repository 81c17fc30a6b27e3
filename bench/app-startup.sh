#!/usr/bin/env bash
# Time from starting a terminal until its shell's first prompt is on screen, cold (a new process each
# time), for Kavro Terminal and, in the same run, the terminals installed from Debian (gnome-terminal,
# xterm, alacritty when present). bench/visible-prompt.py turns the prompt into a magenta block and
# watches the screen for it, so every terminal is timed to the same visible moment. For Kavro Terminal it also
# prints where the time goes: the host's start-up milestones (src/lib/startup_trace.h) and the first call of
# each operation the page makes, medians over the runs, in milliseconds from the start.
# Usage: bench/app-startup.sh <kavro-terminal binary> [runs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ "${1:-}" != --inner ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" --inner "$@" 2> >(grep -vE '^(dbus-daemon|SpiRegistry)' >&2)
fi
shift
app="$(realpath "$1")"
runs="${2:-7}"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# A home without start-up files, so that the machine's own .bashrc (pyenv and the like) is not measured.
export HOME="$data/home"
mkdir -p "$HOME"
: > "$HOME/.bashrc"

source "$here/gnome-terminal-server.sh"

# Prints the milliseconds until the prompt showed; each run with a fresh profile for Kavro Terminal (a new
# folder: runs are command substitutions, so a counter kept in the shell would not count), whose start-up
# milestones (KAVRO_STARTUP_TRACE) go to <folder>/trace when $tracing is set.
measure() {
  local run trace=()
  run=$(mktemp -d "$data/run.XXXXXX")
  [ -z "${tracing:-}" ] || trace=(--trace "$run/trace")
  XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$data/c" python3 "$here/visible-prompt.py" "${trace[@]}" 20 "$@"
  end_gnome_terminal_server
  sleep 0.5
}

median() { tr ' ' '\n' | grep -v nan | sort -n | awk '{a[NR]=$1} END {print (NR ? a[int((NR+1)/2)] : "nan")}'; }

declare -A result
run_all() {
  local name="$1"; shift
  local times=()
  measure "$@" >/dev/null  # warm the page cache: "cold" means a new process, not an empty disk cache
  for _ in $(seq 1 "$runs"); do times+=("$(measure "$@")"); done
  result[$name]=$(echo "${times[*]}" | median)
  echo "startup.$name.visible_prompt_ms: ${result[$name]} (runs: ${times[*]})"
}

tracing=1
run_all kavro "$app"
unset tracing
# Where the time to the first prompt goes: each milestone's median over the measured runs (the warm-up run
# is the oldest folder), in the order reached.
ls -dtr "$data"/run.* | tail -n +2 | while read -r run; do cat "$run/trace"; done |
  awk '$2 >= 0 {v[$1] = v[$1] " " $2} END {for (k in v) print k, v[k]}' |
  while read -r name values; do
    echo "$(echo "$values" | tr ' ' '\n' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}') $name ($values)"
  done | sort -n | while read -r ms name rest; do
    echo "startup.kavro.breakdown.$name.ms: $ms $rest"
  done
command -v gnome-terminal >/dev/null && run_all gnome_terminal gnome-terminal --wait
command -v xterm >/dev/null && run_all xterm xterm
command -v alacritty >/dev/null && run_all alacritty env LIBGL_ALWAYS_SOFTWARE=1 alacritty
echo "startup.kavro.visible_prompt_ms: ${result[kavro]} (goal <= 500)"
if [ -n "${result[gnome_terminal]:-}" ] && [ "${result[gnome_terminal]}" != nan ]; then
  echo "startup.kavro_vs_gnome_terminal.ratio: $(echo "scale=2; ${result[kavro]} / ${result[gnome_terminal]}" | bc)"
fi
