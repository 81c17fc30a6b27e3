#!/usr/bin/env bash
# Proportional memory (PSS) of the host and its web processes with one terminal, under Xvfb, and by kind of
# mapping (bench/smaps-kinds.py: GL and Mesa, anonymous memory such as the JavaScript heap, WebKit's
# libraries, fonts, other libraries; private against shared). gnome-terminal and alacritty, when installed,
# are measured the same way in the same run (gnome-terminal as its server, which D-Bus starts).
# Usage: [MEMORY_RUNS=3] [SETTLE=5] bench/app-memory.sh <kavro-terminal binary> [VAR=value ...]   (extra
# variables for the app; SETTLE: seconds after the window before the reading, 20 to read a still window, once
# the cursor's blink has stopped and the host has trimmed its heap)
# Prints `memory.<process>: <MB>` lines, `memory.total_mb: <MB> (goal < 250)` and the kinds.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ "${1:-}" = --inner ]; then
  shift
  source "$here/gnome-terminal-server.sh"
  app="$1"; shift
  data=$(mktemp -d)
  descendants() { for c in $(pgrep -P "$1" || true); do echo "$c"; descendants "$c"; done; }
  # The process and its descendants, the shells and sandbox helpers left out.
  measured() {
    local p name
    for p in "$1" $(descendants "$1"); do
      name=$(tr -d '\0' 2>/dev/null < /proc/$p/comm) || continue
      case "$name" in bash|sh|zsh|fish|bwrap|xdg-dbus-proxy) continue ;; esac
      echo "$p $name"
    done
  }

  env XDG_DATA_HOME="$data/d" XDG_CACHE_HOME="$data/c" "$@" "$app" >/dev/null 2>&1 &
  pid=$!
  timeout 20 xdotool search --sync --name '^Kavro Terminal$' >/dev/null
  sleep "${SETTLE:-5}"
  total=0
  pids=()
  while read -r p name; do
    # A process listed a moment ago may be gone by now (a short-lived helper): count what exists.
    kb=$(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null) || continue
    [ -n "$kb" ] || continue
    printf 'memory.%s: %.1f MB\n' "$name" "$(echo "$kb/1024" | bc -l)"
    total=$((total + kb))
    pids+=("$p")
    python3 "$here/smaps-kinds.py" "kavro.$name" "$p" | grep -E '\.(total|heap|gl_mesa|anonymous|webkit_libraries|fonts|libraries):'
  done < <(measured "$pid")
  printf 'memory.total_mb: %.1f (goal < 250)\n' "$(echo "$total/1024" | bc -l)"
  python3 "$here/smaps-kinds.py" kavro "${pids[@]}"
  kill -TERM $pid; wait $pid || true

  if command -v gnome-terminal >/dev/null; then
    gnome-terminal >/dev/null 2>&1 || true
    sleep $((3 + ${SETTLE:-5}))
    server=$(for p in $(pgrep -f gnome-terminal-server || true); do
      tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" && echo "$p"
    done | head -1)
    # shellcheck disable=SC2046
    [ -z "$server" ] || python3 "$here/smaps-kinds.py" gnome_terminal $(measured "$server" | cut -d' ' -f1)
    end_gnome_terminal_server
  fi
  if command -v alacritty >/dev/null; then
    LIBGL_ALWAYS_SOFTWARE=1 alacritty >/dev/null 2>&1 &
    peer=$!
    sleep $((3 + ${SETTLE:-5}))
    # shellcheck disable=SC2046
    python3 "$here/smaps-kinds.py" alacritty $(measured "$peer" | cut -d' ' -f1)
    kill -TERM $peer; wait $peer || true
  fi
  rm -rf "$data"
  exit 0
fi
# MEMORY_RUNS starts (3), each printed; then each process's PSS and the total with their spread. Readings
# of one start differ by a hundred megabytes on a busy machine (when the page's garbage is collected).
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for run in $(seq 1 "${MEMORY_RUNS:-3}"); do
  echo "== start $run"
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" --inner "$@" 2> >(grep -v '^dbus-daemon' >&2) | tee -a "$log"
done
for name in $(sed -n 's/^memory\.\([^ .]*\): [0-9.]* MB$/\1/p' "$log" | sort -u) total_mb; do
  # shellcheck disable=SC2046
  python3 "$here/stats.py" summary "memory.${name%_mb}.pss_mb" $(sed -n "s/^memory\.$name: \([0-9.]*\).*/\1/p" "$log")
done
for peer in kavro gnome_terminal alacritty; do
  # shellcheck disable=SC2046
  python3 "$here/stats.py" summary "memory.$peer.private_mb" $(sed -n "s/^memory\.$peer\.total: .*private \([0-9.]*\) MB/\1/p" "$log")
done
