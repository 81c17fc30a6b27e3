# Sourced by the benchmarks that start gnome-terminal as a baseline.

# Only the server of this run's D-Bus session: another one on the machine is not ours to end.
end_gnome_terminal_server() {
  local p
  for p in $(pgrep -f gnome-terminal-server || true); do
    if tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"; then
      kill "$p" 2>/dev/null || true
    fi
  done
}
