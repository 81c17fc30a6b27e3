#!/usr/bin/env bash
# Runs inside a terminal: times a workload until the terminal has parsed all of its output. After the
# workload the terminal is asked for its attributes (ESC [ c); it answers only once everything before the
# question has been parsed, so the answer marks the end. Writes the milliseconds to the result file.
# Usage: in-terminal.sh <result file> <command...>
result="$1"; shift
saved=$(stty -g)
start=$(date +%s%N)
"$@"
stty -icanon -echo min 1
printf '\033[c'
IFS= read -r -d c _
end=$(date +%s%N)
stty "$saved"
echo $(( (end - start) / 1000000 )) > "$result.tmp" && mv "$result.tmp" "$result"
exit
