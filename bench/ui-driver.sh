# Sourced by the whole-application benchmarks that measure inside the page. Gives:
#   ui_driver NAME        bundles ui/fullstack/bench/NAME.ts into a runnable module; prints its path
#   ui_page NAME          bundles ui/fullstack/bench/NAME.ts into a classic script for a plain browser page
#   ui_variant NAME VAR=VALUE...  builds the interface with those build settings (VITE_KAVRO_RENDERER,
#                         VITE_KAVRO_FLOOD_FRAME_MS); prints its folder
#   under_x CMD...        runs CMD under Xvfb and a D-Bus session (the single-instance guard needs one)
# The drivers run the release binary (KAVRO_RELEASE_APP) and reach its page through WebKit's remote
# inspector; a variant replaces the embedded interface through a GResource overlay.
bench_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench_work=$(mktemp -d)
trap 'rm -rf "$bench_work"' EXIT

ui_driver() {
  local out="$bench_repo/ui/node_modules/.cache/kavro-bench/$1.mjs"
  mkdir -p "$(dirname "$out")"
  (cd "$bench_repo/ui" && node_modules/.bin/rolldown "fullstack/bench/$1.ts" -p node -f esm \
    --external selenium-webdriver --external ws --external playwright-core --external rolldown -o "$out" >/dev/null)
  echo "$out"
}

ui_page() {
  local out="$bench_repo/ui/node_modules/.cache/kavro-bench/$1.js"
  mkdir -p "$(dirname "$out")"
  (cd "$bench_repo/ui" && node_modules/.bin/rolldown "fullstack/bench/$1.ts" -p browser -f iife -o "$out" >/dev/null)
  echo "$out"
}

ui_variant() {
  local out="$bench_work/interface-$1"
  shift
  (cd "$bench_repo/ui" && env "$@" KAVRO_UI_OUT="$out" node node_modules/vite/bin/vite.js build --logLevel error >/dev/null)
  echo "$out"
}

under_x() {
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@" 2> >(grep -vE '^(dbus-daemon|SpiRegistry)' >&2)
}
