# Sourced by the whole-application benchmarks: each runs itself again inside its own Xvfb display and D-Bus
# session (the second run gets --inner first), without their start-up chatter on stderr. With with_peers
# set, the terminals it compares against are installed from Debian first when missing.
#   [with_peers=1] source "$here/headless.sh" "$0" "$@"; shift    # then "$@" is the script's own arguments
if [ "${2:-}" != --inner ]; then
  if [ -n "${with_peers:-}" ]; then
    missing=()
    for t in gnome-terminal xterm alacritty; do command -v "$t" >/dev/null || missing+=("$t"); done
    if ((${#missing[@]})); then
      echo "installing ${missing[*]} for the comparison" >&2
      sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
  fi
  script="$1"
  shift
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$script" --inner "$@" 2> >(grep -vE '^(dbus-daemon|SpiRegistry)' >&2)
fi
