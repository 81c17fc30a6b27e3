#!/usr/bin/env bash
# Runs inside a terminal: times a workload until the terminal has parsed all of its output. After the
# workload the terminal is asked for its attributes (ESC [ c); it answers only once everything before the
# question has been parsed, so the answer marks the end. Writes the milliseconds to the result file.
# The same question is asked once before the clock starts: the workload then meets the terminal as a command
# typed at a prompt does, with its output acknowledged and flow control on. (Run from PROMPT_COMMAND, before
# the first prompt, the first output would be the workload's, and Kavro Terminal's flow control, off until the
# page first acknowledges, would let most of it through unchecked.)
# Usage: in-terminal.sh <result file> <command...>
result="$1"; shift
saved=$(stty -g)
ask() {
  stty -icanon -echo min 1
  printf '\033[c'
  IFS= read -r -d c _
  stty "$saved"
}
ask
# The acknowledgement of the question follows its answer.
sleep 0.3
start=$(date +%s%N)
"$@"
ask
end=$(date +%s%N)
echo $(( (end - start) / 1000000 )) > "$result.tmp" && mv "$result.tmp" "$result"
exit
