#!/usr/bin/env bash
# Start-up with 20 terminals whose tabs each have a full saved text (5000 coloured lines of 80 columns), against
# the same 20 terminals with nothing saved: the time until the first prompt is on screen (bench/visible-prompt.py,
# the top-left terminal's), in rounds that alternate the two, each start with a fresh copy of its data folder.
# The restored start's extra time is what restoring costs the first prompt. Also the time until all 20 prompts
# are on screen: the restored start's is when the last terminal has its text back and its shell running.
# With --versus, another build (the one before a change) starts in the same rounds, the order rotating, and
# each of its figures is compared with this build's as the median of the paired ratios.
# Usage: bench/app-startup-restored.sh <kavro-terminal binary> [runs] [--versus <baseline binary>]   (runs: 7)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/headless.sh" "$0" "$@"
shift
app="$(realpath "$1")"
shift
runs=7
if [ $# -gt 0 ] && [[ "$1" != --* ]]; then runs="$1"; shift; fi
declare -A build=([kavro]="$app")
builds=(kavro)
while [ $# -gt 0 ]; do
  case "$1" in
    --versus) build[baseline]="$(realpath "$2")"; builds+=(baseline); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export HOME="$data/home"
mkdir -p "$HOME"
: > "$HOME/.bashrc"

# Two data folders to copy from: 20 tab sets in a 5 × 4 grid, with and without their saved texts.
python3 - "$data" "$HOME" <<'PY'
import json, os, sys, time
data, home = sys.argv[1], sys.argv[2]
ids = [f"00000000-0000-4000-8000-{n:012d}" for n in range(1, 21)]
tab = lambda i: {"type": "tab", "id": i, "name": "Bash", "component": "terminal", "config": {"shellKey": "bash", "cwd": home}}
columns = [{"type": "row", "children": [{"type": "tabset", "children": [tab(i)]} for i in ids[c * 4:(c + 1) * 4]]} for c in range(5)]
layout = {"global": {}, "borders": [], "layout": {"type": "row", "children": columns}}
entries = {"varnokel.projects.v1": json.dumps([{"id": "pa", "name": "Alpha", "layout": layout}]), "varnokel.activeProject": "pa"}
line = lambda i: f"\x1b[3{i % 6 + 1}m{i:05d} " + ("restored text " * 6)[:72] + "\x1b[0m\r\n"
text = "".join(line(i) for i in range(5000)).encode()
for kind in ("empty", "restored"):
    folder = os.path.join(data, kind, "com.kavrostudio.terminal")
    os.makedirs(folder)
    with open(os.path.join(folder, "interface-storage.json"), "w") as f:
        json.dump({"format": 1, "entries": entries}, f)
    if kind == "restored":
        saved = os.path.join(folder, "scrollback")
        os.makedirs(saved, mode=0o700)
        for i in ids:
            with open(os.path.join(saved, f"{i}.scrollback"), "wb") as f:
                f.write(b"kavro-scrollback 1 %d %d\n" % (int(time.time() * 1000), len(text)) + text)
            os.chmod(os.path.join(saved, f"{i}.scrollback"), 0o600)
PY

measure() {
  local kind="$1" binary="$2" run="$data/run"
  rm -rf "$run"
  cp -a "$data/$kind" "$run"
  XDG_DATA_HOME="$run" XDG_CACHE_HOME="$data/cache.${binary//\//_}" python3 "$here/visible-prompt.py" --all 20 "$data/all" 30 "$binary"
  sleep 0.5
}

# One start of each kind and build per round, in an order that rotates from round to round.
starts=()
for b in "${builds[@]}"; do starts+=("empty $b" "restored $b"); done
declare -A times every
for start in "${starts[@]}"; do read -r kind b <<<"$start"; measure "$kind" "${build[$b]}" >/dev/null; done
for round in $(seq 1 "$runs"); do
  count=${#starts[@]}
  for i in $(seq 0 $((count - 1))); do
    read -r kind b <<<"${starts[$(((i + round) % count))]}"
    times[$b.$kind]+=" $(measure "$kind" "${build[$b]}")"
    every[$b.$kind]+=" $(cat "$data/all")"
  done
done
for b in "${builds[@]}"; do
  # This build's figures keep their names of before; the baseline's are named after it.
  name=startup_restored
  [ "$b" = kavro ] || name="startup_restored.$b"
  for kind in empty restored; do
    # shellcheck disable=SC2086
    python3 "$here/stats.py" summary "$name.$kind.visible_prompt_ms" ${times[$b.$kind]}
    # shellcheck disable=SC2086
    python3 "$here/stats.py" summary "$name.$kind.all_prompts_ms" ${every[$b.$kind]}
  done
  # shellcheck disable=SC2086
  python3 "$here/stats.py" ratio "$name.restored_vs_empty.ratio" ${times[$b.restored]} -- ${times[$b.empty]}
  # shellcheck disable=SC2086
  python3 "$here/stats.py" ratio "$name.all_prompts.restored_vs_empty.ratio" ${every[$b.restored]} -- ${every[$b.empty]}
done
if [ ${#builds[@]} -gt 1 ]; then
  for kind in empty restored; do
    # shellcheck disable=SC2086
    python3 "$here/stats.py" ratio "startup_restored.$kind.kavro_vs_baseline.ratio" ${times[kavro.$kind]} -- ${times[baseline.$kind]}
    # shellcheck disable=SC2086
    python3 "$here/stats.py" ratio "startup_restored.$kind.all_prompts.kavro_vs_baseline.ratio" ${every[kavro.$kind]} -- ${every[baseline.$kind]}
  done
fi
echo "goal: restored_vs_empty.ratio <= 1.2"
