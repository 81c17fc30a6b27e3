#!/usr/bin/env bash
# Where the page's script spends a flood (ui/fullstack/bench/profile.ts): JavaScriptCore's sampling profiler
# while the shell runs the throughput benchmark's `cat` (or `seq`). --unminified profiles an interface built
# without minifying, swapped in through a GResource overlay, so the interface's own functions keep their names.
# Usage: bench/page-profile.sh <kavro-terminal binary> [--unminified] [--workload cat|seq] [--repeat N] [--top N]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/ui-driver.sh"
export KAVRO_RELEASE_APP="$(realpath "$1")"
shift
args=()
if [ "${1:-}" = --unminified ]; then
  shift
  out="$bench_work/interface-unminified"
  (cd "$bench_repo/ui" && KAVRO_UI_OUT="$out" node node_modules/vite/bin/vite.js build --minify false --logLevel error >/dev/null)
  args=(--interface "$out")
fi
under_x node "$(ui_driver profile)" "${args[@]}" "$@"
