#!/usr/bin/env bash
# Output throughput of whole terminals, each measured inside its own shell until it has parsed everything:
# `seq 1 2000000`, and `cat` of a 20 MB text with SGR colours, UTF-8 and wide characters. Kavro Terminal
# beside gnome-terminal (VTE), xterm and alacritty from Debian (installed on first use), and the bare
# pseudo terminal (a minimal read loop, the limit), all in one run, in rounds of one run of each whose order
# rotates; each figure with its spread, each comparison the median of the ratios within the rounds.
# Usage: bench/terminal-throughput.sh <kavro-terminal binary> [runs] [--renderers | --pacing]
#   --renderers: Kavro Terminal also with its interface built for each renderer (dom, webgl), swapped in
#   through a GResource overlay.
#   --pacing: Kavro Terminal as built beside interfaces that draw during a flood at every frame
#   (kavro_every_frame, the baseline) and at other paces; only Kavro Terminal and the bare pseudo terminal run.
#   --interface <Vite output folder>: Kavro Terminal as built beside the same binary showing that interface
#   (kavro_interface, e.g. a change not yet built in); only Kavro Terminal and the bare
#   pseudo terminal run.
#   --typed: Kavro Terminal also with the workload typed at its prompt and started with Enter (kavro_typed),
#   as a user runs it: the keys take part (a key press narrows flow control for a moment).
#   --versus <kavro-terminal binary>: Kavro Terminal as built beside another build of it (kavro_versus, e.g.
#   the commit before a change of the host), run by run in turn; only the two and the bare pseudo terminal run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
with_peers=1 source "$here/headless.sh" "$0" "$@"
shift
source "$here/ui-driver.sh"
app="$1"
runs="${2:-3}"
work=$(mktemp -d)
trap 'rm -rf "$work" "$bench_work"' EXIT
kavros=(kavro)
declare -A interface
others=(gnome_terminal xterm alacritty)
if [ "${3:-}" = --renderers ]; then
  for renderer in dom webgl; do
    interface[kavro_$renderer]=$(ui_variant "$renderer" VITE_KAVRO_RENDERER="$renderer")
    kavros+=("kavro_$renderer")
  done
elif [ "${3:-}" = --interface ]; then
  others=()
  interface[kavro_interface]=$(realpath "$4")
  kavros+=(kavro_interface)
elif [ "${3:-}" = --versus ]; then
  others=()
  versus="$(realpath "$4")"
  kavros+=(kavro_versus)
elif [ "${3:-}" = --typed ]; then
  others=()
  kavros+=(kavro_typed)
elif [ "${3:-}" = --pacing ]; then
  others=()
  interface[kavro_every_frame]=$(ui_variant every_frame VITE_KAVRO_FLOOD_FRAME_MS=0)
  interface[kavro_pace_50]=$(ui_variant pace_50 VITE_KAVRO_FLOOD_FRAME_MS=50)
  interface[kavro_pace_200]=$(ui_variant pace_200 VITE_KAVRO_FLOOD_FRAME_MS=200)
  kavros+=(kavro_every_frame kavro_pace_50 kavro_pace_200)
fi

source "$here/gnome-terminal-server.sh"
export HOME="$work/home"
mkdir -p "$HOME"
: > "$HOME/.bashrc"

# 20 MB of coloured, mixed-width text, made once.
python3 "$here/mixed-text.py" "$work/mixed.txt"

run_in() {  # terminal-name, workload... ; prints ms
  local name="$1"; shift
  local result="$work/result"
  rm -f "$result" "$result.prompt"
  if [ "$name" = kavro_typed ]; then
    export PROMPT_COMMAND="unset PROMPT_COMMAND; : > $result.prompt"
  else
    export PROMPT_COMMAND="unset PROMPT_COMMAND; bash $here/in-terminal.sh $result $*"
  fi
  case "$name" in
    kavro | kavro_typed) XDG_DATA_HOME="$work/d" XDG_CACHE_HOME="$work/c" "$app" >/dev/null 2>&1 & ;;
    kavro_versus) XDG_DATA_HOME="$work/d" XDG_CACHE_HOME="$work/c" "$versus" >/dev/null 2>&1 & ;;
    kavro_*) G_RESOURCE_OVERLAYS="/com/kavrostudio/terminal/ui=${interface[$name]}" \
               XDG_DATA_HOME="$work/d" XDG_CACHE_HOME="$work/c" "$app" >/dev/null 2>&1 & ;;
    gnome_terminal) gnome-terminal --wait >/dev/null 2>&1 & ;;
    xterm) xterm -geometry 160x45 >/dev/null 2>&1 & ;;
    alacritty) LIBGL_ALWAYS_SOFTWARE=1 alacritty >/dev/null 2>&1 & ;;
  esac
  local pid=$!
  if [ "$name" = kavro_typed ]; then
    for _ in $(seq 1 300); do [ -e "$result.prompt" ] && break; sleep 0.1; done
    local window
    window=$(xdotool search --sync --onlyvisible --limit 1 --pid $pid --name '^Kavro Terminal$')
    # A window just mapped can refuse the focus for a moment.
    for _ in $(seq 1 50); do xdotool windowfocus --sync "$window" 2>/dev/null && break; sleep 0.1; done
    sleep 0.5
    # Under Xvfb with no window manager the first key after the focus is often lost: a Shift takes its place.
    xdotool key shift
    sleep 0.2
    xdotool type --delay 20 -- "bash $here/in-terminal.sh $result $*"
    xdotool key Return
  fi
  for _ in $(seq 1 1200); do [ -s "$result" ] && break; sleep 0.1; done
  kill -TERM $pid 2>/dev/null || true; wait $pid 2>/dev/null || true
  end_gnome_terminal_server
  unset PROMPT_COMMAND
  sleep 0.5
  cat "$result" 2>/dev/null || echo nan
}

bare() {  # the limit: the same workload on a bare pseudo terminal, read by a minimal loop
  python3 - "$@" <<'PY'
import os, pty, sys, time
start = time.monotonic()
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
while True:
    try:
        if not os.read(fd, 65536):
            break
    except OSError:
        break
os.waitpid(pid, 0)
print(int((time.monotonic() - start) * 1000))
PY
}

# Each figure with its spread; a comparison is the median of the ratios within each round (bench/stats.py).
summary() { python3 "$here/stats.py" summary "$@"; }
paired() {  # name, ours, theirs (each a list of runs)
  local name="$1" ours="$2" theirs="$3"
  # shellcheck disable=SC2086
  python3 "$here/stats.py" ratio "$name" $ours -- $theirs
}

for workload in seq cat; do
  case $workload in
    seq) cmd=(seq 1 2000000) ;;
    cat) cmd=(cat "$work/mixed.txt") ;;
  esac
  # Rounds of one run of each, the order rotating, so that a machine that slows down meanwhile slows all alike.
  terms=(bare "${kavros[@]}" "${others[@]}")
  declare -A taken=()
  for round in $(seq 1 "$runs"); do
    for i in $(seq 0 $((${#terms[@]} - 1))); do
      term=${terms[$(((i + round) % ${#terms[@]}))]}
      if [ "$term" = bare ]; then taken[$term]+=" $(bare "${cmd[@]}")"; else taken[$term]+=" $(run_in "$term" "${cmd[@]}")"; fi
    done
  done
  for term in "${terms[@]}"; do
    # shellcheck disable=SC2086
    summary "throughput.$workload.$term.ms" ${taken[$term]}
    [ "$term" = bare ] || paired "throughput.$workload.$term.ratio_to_bare" "${taken[$term]}" "${taken[bare]}"
  done
  [ -z "${interface[kavro_every_frame]:-}" ] || paired "throughput.$workload.kavro_vs_every_frame" "${taken[kavro]}" "${taken[kavro_every_frame]}"
  [ -z "${taken[kavro_typed]:-}" ] || paired "throughput.$workload.typed_vs_started" "${taken[kavro_typed]}" "${taken[kavro]}"
  [ -z "${versus:-}" ] || paired "throughput.$workload.built_vs_versus" "${taken[kavro]}" "${taken[kavro_versus]}"
  [ -z "${interface[kavro_interface]:-}" ] || paired "throughput.$workload.interface_vs_built" "${taken[kavro_interface]}" "${taken[kavro]}"
  for other in gnome_terminal:1 alacritty:1.5; do
    name=${other%%:*}
    [ -n "${taken[$name]:-}" ] || continue
    echo "$(paired "throughput.$workload.kavro_vs_$name" "${taken[kavro]}" "${taken[$name]}") (goal < ${other#*:})"
  done
  unset taken
done
