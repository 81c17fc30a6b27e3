#!/usr/bin/env bash
# Start-up with 20 terminals whose tabs each have a full saved text (5000 coloured lines of 80 columns), against
# the same 20 terminals with nothing saved: the time until the first prompt is on screen (bench/visible-prompt.py,
# the top-left terminal's), in rounds that alternate the two, each start with a fresh copy of its data folder.
# The restored start's extra time is what restoring costs the first prompt. Also the time until all 20 prompts
# are on screen: the restored start's is when the last terminal has its text back and its shell running.
# Usage: bench/app-startup-restored.sh <kavro-terminal binary> [runs]   (runs: 7)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/headless.sh" "$0" "$@"
shift
app="$(realpath "$1")"
runs="${2:-7}"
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
  local kind="$1" run="$data/run"
  rm -rf "$run"
  cp -a "$data/$kind" "$run"
  XDG_DATA_HOME="$run" XDG_CACHE_HOME="$data/cache" python3 "$here/visible-prompt.py" --all 20 "$data/all" 30 "$app"
  sleep 0.5
}

declare -A times every
for kind in empty restored; do measure "$kind" >/dev/null; done
for round in $(seq 1 "$runs"); do
  for kind in $([ $((round % 2)) = 0 ] && echo empty restored || echo restored empty); do
    times[$kind]+=" $(measure "$kind")"
    every[$kind]+=" $(cat "$data/all")"
  done
done
for kind in empty restored; do
  # shellcheck disable=SC2086
  python3 "$here/stats.py" summary "startup_restored.$kind.visible_prompt_ms" ${times[$kind]}
  # shellcheck disable=SC2086
  python3 "$here/stats.py" summary "startup_restored.$kind.all_prompts_ms" ${every[$kind]}
done
# shellcheck disable=SC2086
python3 "$here/stats.py" ratio "startup_restored.restored_vs_empty.ratio" ${times[restored]} -- ${times[empty]}
# shellcheck disable=SC2086
python3 "$here/stats.py" ratio "startup_restored.all_prompts.restored_vs_empty.ratio" ${every[restored]} -- ${every[empty]}
echo "goal: restored_vs_empty.ratio <= 1.2"
