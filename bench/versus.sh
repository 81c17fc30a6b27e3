# Sourced by the benchmarks that compare one build with another in the same run. From the script's arguments
# "<binary> [runs] [--versus <baseline binary>]" it sets app, runs (default_runs when none is given, else 5),
# names (kavro, then baseline with --versus) and binary[<name>]; what follows them stays in "$@".
app="$(realpath "$1")"
shift
runs=${default_runs:-5}
if [ $# -gt 0 ] && [[ "$1" != --* ]]; then runs="$1"; shift; fi
names=(kavro)
declare -A binary=([kavro]="$app")
if [ "${1:-}" = --versus ]; then
  names+=(baseline)
  binary[baseline]="$(realpath "$2")"
  shift 2
fi
