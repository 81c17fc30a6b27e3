#!/usr/bin/env bash
# Which thread a flood waits for: `perf` on the host and its web process while the shell prints the throughput
# benchmark's 20 MB coloured text three times (or `seq 1 2000000` once); per thread the milliseconds it ran and
# the libraries it ran in. A thread near the flood's whole length is the bottleneck. perf is installed on
# first use (linux-perf); it needs perf_event_paranoid ≤ 2 for a process of one's own.
# Usage: bench/flood-threads.sh <kavro-terminal binary> [--workload cat|seq] [--top N] [--keep <perf.data>]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v perf >/dev/null; then
  echo "installing linux-perf for the profile" >&2
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends linux-perf >/dev/null
fi
source "$here/headless.sh" "$0" "$@"
shift
app="$(realpath "$1")"
shift
workload=cat top=8 keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --workload) workload="$2"; shift 2 ;;
    --top) top="$2"; shift 2 ;;
    --keep) keep="$(realpath -m "$2")"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
: > "$HOME/.bashrc"
python3 "$here/mixed-text.py" "$work/mixed.txt"
case "$workload" in
  cat) flood="for _ in 1 2 3; do cat $work/mixed.txt; done" ;;
  seq) flood="seq 1 2000000" ;;
  *) echo "unknown workload: $workload" >&2; exit 2 ;;
esac
# The shell waits at its first prompt until perf is attached, then floods and times itself.
cat > "$work/flood.sh" <<EOF
: > $work/ready
while [ ! -e $work/go ]; do sleep 0.05; done
start=\$(date +%s%N)
$flood
echo \$(( (\$(date +%s%N) - start) / 1000000 )) > $work/done
EOF
export PROMPT_COMMAND="unset PROMPT_COMMAND; bash $work/flood.sh"
XDG_DATA_HOME="$work/d" XDG_CACHE_HOME="$work/c" "$app" >/dev/null 2>&1 &
host=$!
for _ in $(seq 1 300); do [ -e "$work/ready" ] && break; sleep 0.1; done
sleep 1
# The web process runs in WebKit's sandbox: a descendant, not a child.
web=""
for candidate in $(pgrep WebKitWebProces || true); do
  up=$candidate
  while [ "$up" -gt 1 ]; do
    up=$(awk '{print $4}' "/proc/$up/stat" 2>/dev/null || echo 1)
    [ "$up" = "$host" ] && web=$candidate
  done
done
[ -n "$web" ] || { echo "no web process of $host found" >&2; kill -TERM $host; exit 1; }
data="${keep:-$work/perf.data}"
perf record -q -F 999 -g -o "$data" -p "$host,$web" >/dev/null 2>&1 &
perf_pid=$!
sleep 0.5
: > "$work/go"
for _ in $(seq 1 1200); do [ -s "$work/done" ] && break; sleep 0.1; done
kill -INT $perf_pid; wait $perf_pid || true
kill -TERM $host; wait $host 2>/dev/null || true
echo "flood_threads.$workload.shell_ms: $(cat "$work/done" 2>/dev/null || echo nan)"
perf script -i "$data" -F tid,comm,ip,sym,dso -G 2>/dev/null | python3 -c '
import collections, re, sys
top = int(sys.argv[1])
threads = collections.Counter(); names = {}; where = collections.defaultdict(collections.Counter)
for line in sys.stdin:
    m = re.match(r"\s*(.*?)\s+(\d+)\s+[0-9a-f]+\s+(.*) \((.*)\)$", line)
    if not m:
        continue
    comm, tid, _sym, dso = m.groups()
    dso = dso.rsplit("/", 1)[-1]
    if "JIT" in dso or dso.startswith("perf-"):
        dso = "JIT"
    threads[tid] += 1; names[tid] = comm; where[tid][dso] += 1
# 999 samples a second: a sample is about a millisecond on a core.
for tid, n in threads.most_common(top):
    parts = ", ".join(f"{d} {c * 100 // n} %" for d, c in where[tid].most_common(4))
    print(f"flood_threads.thread.{names[tid]}.{tid}.ms: {n} ({parts})")
' "$top"
