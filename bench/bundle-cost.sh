#!/usr/bin/env bash
# What each dependency of the page's script costs at start in the real web view (parse and top-level run),
# against the whole page script parsed in the same run (ui/fullstack/bench/bundleCost.ts).
# Usage: bench/bundle-cost.sh <kavro-terminal binary> [--rounds 7]
set -euo pipefail
source "$(dirname "$0")/ui-driver.sh"
export KAVRO_RELEASE_APP="$(realpath "$1")"
interface=$(ui_variant default)
driver=$(ui_driver bundleCost)
(cd "$bench_repo/ui" && under_x node "$driver" --page-script "$(ls "$interface"/assets/index-*.js)" "${@:2}")
