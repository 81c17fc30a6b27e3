#!/usr/bin/env bash
# Proportional memory (PSS) of the host and its web processes with one terminal, under Xvfb.
# Usage: bench/app-memory.sh <kavro-terminal binary> [VAR=value ...]   (extra variables for the app)
# Prints `memory.<process>: <MB>` lines and `memory.total_mb: <MB> (goal < 200)`.
set -euo pipefail
if [ "${1:-}" = --inner ]; then
  shift
  app="$1"; shift
  data=$(mktemp -d)
  env XDG_DATA_HOME="$data/d" XDG_CACHE_HOME="$data/c" "$@" "$app" >/dev/null 2>&1 &
  pid=$!
  timeout 20 xdotool search --sync --name '^Kavro Terminal$' >/dev/null
  sleep "${SETTLE:-5}"
  descendants() { for c in $(pgrep -P "$1" || true); do echo "$c"; descendants "$c"; done; }
  total=0
  for p in $pid $(descendants $pid); do
    # A process listed a moment ago may be gone by now (a short-lived helper): count what exists.
    name=$(tr -d '\0' 2>/dev/null < /proc/$p/comm) || continue
    case "$name" in bash|sh|zsh|fish|bwrap|xdg-dbus-proxy) continue ;; esac
    kb=$(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null) || continue
    [ -n "$kb" ] || continue
    printf 'memory.%s: %.1f MB\n' "$name" "$(echo "$kb/1024" | bc -l)"
    total=$((total + kb))
  done
  printf 'memory.total_mb: %.1f (goal < 200)\n' "$(echo "$total/1024" | bc -l)"
  kill -TERM $pid; wait $pid || true
  rm -rf "$data"
  exit 0
fi
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" --inner "$@" 2> >(grep -v '^dbus-daemon' >&2)
