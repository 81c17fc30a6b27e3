#!/usr/bin/env bash
# Time from starting a terminal until its shell writes its first prompt, cold, for Kavro Terminal and,
# in the same run, the terminals installed from Debian (gnome-terminal, xterm, alacritty when present).
# The shell stamps the time from PROMPT_COMMAND, which runs right before the first prompt is printed.
# Usage: bench/app-startup.sh <kavro-terminal binary> [runs]
set -euo pipefail
if [ "${1:-}" != --inner ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" --inner "$@" 2> >(grep -vE '^(dbus-daemon|SpiRegistry)' >&2)
fi
shift
app="$1"
runs="${2:-7}"
stamp=$(mktemp -u)
data=$(mktemp -d)
trap 'rm -rf "$data" "$stamp"' EXIT
export PROMPT_COMMAND="date +%s%N > $stamp; unset PROMPT_COMMAND"
# A home without start-up files, so that the machine's own .bashrc (pyenv and the like) is not measured.
export HOME="$data/home"
mkdir -p "$HOME"
: > "$HOME/.bashrc"

now() { date +%s%N; }

# Only the server of this run's D-Bus session: another one on the machine is not ours to end.
end_gnome_terminal_server() {
  local p
  for p in $(pgrep -f gnome-terminal-server || true); do
    if tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"; then
      kill "$p" 2>/dev/null || true
    fi
  done
}

# Runs "$@" until the stamp appears; prints milliseconds; ends every process the run started.
measure() {
  rm -f "$stamp"
  local t0 pid
  t0=$(now)
  XDG_DATA_HOME="$data/d" XDG_CACHE_HOME="$data/c" "$@" >/dev/null 2>&1 &
  pid=$!
  # The stamp holds the time; polling slowly keeps the measurement from competing for the CPU.
  for _ in $(seq 1 200); do [ -s "$stamp" ] && break; sleep 0.1; done
  local t1; t1=$(cat "$stamp" 2>/dev/null || echo 0)
  kill -TERM $pid 2>/dev/null || true; wait $pid 2>/dev/null || true
  end_gnome_terminal_server
  sleep 0.5
  [ "$t1" != 0 ] && echo $(( (t1 - t0) / 1000000 )) || echo "nan"
}

median() { tr ' ' '\n' | grep -v nan | sort -n | awk '{a[NR]=$1} END {print (NR ? a[int((NR+1)/2)] : "nan")}'; }

declare -A result
run_all() {
  local name="$1"; shift
  local times=()
  measure "$@" >/dev/null  # warm the page cache: "cold" means a new process, not an empty disk cache
  for _ in $(seq 1 "$runs"); do times+=("$(measure "$@")"); done
  result[$name]=$(echo "${times[*]}" | median)
  echo "startup.$name.first_prompt_ms: ${result[$name]} (runs: ${times[*]})"
}

run_all kavro "$app"
command -v gnome-terminal >/dev/null && run_all gnome_terminal gnome-terminal --wait
command -v xterm >/dev/null && run_all xterm xterm
command -v alacritty >/dev/null && run_all alacritty env LIBGL_ALWAYS_SOFTWARE=1 alacritty
echo "startup.kavro.first_prompt_ms: ${result[kavro]} (goal <= 500)"
if [ -n "${result[gnome_terminal]:-}" ] && [ "${result[gnome_terminal]}" != nan ]; then
  echo "startup.kavro_vs_gnome_terminal.ratio: $(echo "scale=2; ${result[kavro]} / ${result[gnome_terminal]}" | bc)"
fi
