#!/usr/bin/env bash
# Time from starting the program until its first prompt is on screen (bench/visible-prompt.py), with the
# sponsored feed's server down, holding its answer for 10 s, and answering at once: one round of the three
# after another, so all share the machine's state. The feed is fetched beside start-up, so the three should
# match. Needs the automation build, whose maker's origin is https://127.0.0.1:<port> (make automation).
# Usage: bench/feed-startup.sh <automation kavro-terminal> [runs] [port]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/headless.sh" "$0" "$@"
shift
app="$(realpath "$1")"
runs="${2:-5}"
port="${3:-47615}"
data=$(mktemp -d)
server=""
stop_server() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; server=""; fi
}
trap 'stop_server; rm -rf "$data"' EXIT
export HOME="$data/home"
mkdir -p "$HOME"
: > "$HOME/.bashrc"

# A throw-away CA and a certificate for 127.0.0.1 that only this run's automation build trusts.
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$data/server.ext"
openssl req -x509 "${ec[@]}" -keyout "$data/ca.key" -out "$data/ca.pem" -days 1 -subj '/CN=Kavro bench CA' 2>/dev/null
openssl req "${ec[@]}" -keyout "$data/server.key" -out "$data/server.csr" -subj '/CN=127.0.0.1' 2>/dev/null
openssl x509 -req -in "$data/server.csr" -CA "$data/ca.pem" -CAkey "$data/ca.key" -CAcreateserial \
  -out "$data/server.pem" -days 1 -extfile "$data/server.ext" 2>/dev/null
export KAVRO_TEST_TRUSTED_CERT="$data/server.pem"

start_server() {
  stop_server
  [ "$1" = down ] && return
  coproc FEED { exec node "$here/feed-server.mjs" "$1" "$port" "$data/server.pem" "$data/server.key" "$data/requests-$1"; }
  server=$FEED_PID
  read -r _ <&"${FEED[0]}"
}

count=0
measure() {
  local n=$((++count))
  start_server "$1"
  XDG_DATA_HOME="$data/d$n" XDG_CACHE_HOME="$data/c$n" python3 "$here/visible-prompt.py" 30 "$app"
  stop_server
  sleep 0.5
}

median() { tr ' ' '\n' | grep -v nan | sort -n | awk '{a[NR]=$1} END {print (NR ? a[int((NR+1)/2)] : "nan")}'; }

modes=(down slow up)
declare -A times
measure down >/dev/null  # warm the page cache
for _ in $(seq 1 "$runs"); do
  for mode in "${modes[@]}"; do times[$mode]+="$(measure "$mode") "; done
done
for mode in "${modes[@]}"; do
  echo "startup.feed_$mode.visible_prompt_ms: $(echo "${times[$mode]}" | median) (runs: ${times[$mode]% })"
done
down=$(echo "${times[down]}" | median)
for mode in slow up; do
  # Each run of these asked the server for the feed before its window was taken down.
  echo "startup.feed_$mode.feed_requests: $(grep -c ads.json "$data/requests-$mode" || true) in $runs runs"
  echo "startup.feed_${mode}_vs_down.ratio: $(echo "scale=2; $(echo "${times[$mode]}" | median) / $down" | bc) (goal 1.00)"
done
