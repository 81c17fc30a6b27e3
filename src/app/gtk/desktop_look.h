#pragma once
// What the desktop says about the look of text: its dark or light preference and how the cursor blinks.
// The colour scheme comes from the settings portal where one answers, else from GNOME's GSettings where
// its schema is installed; the blink settings from GSettings, else GTK's own. Reading may wait on D-Bus
// or the settings database: callers read on a worker. The watcher lives on the GTK main thread.
#include <gio/gio.h>

#include <functional>
#include <memory>

#include "lib/host_operations.h"

namespace kavro::gtk {

// Where the readings come from; every part may be absent. Tests hand in a schema directory of their own
// and a memory backend.
struct DesktopLookSources {
  GDBusConnection* bus = nullptr;                // the session bus, for the portal; nullptr: no portal
  GSettingsSchemaSource* schemas = nullptr;      // nullptr: the default schema source
  GSettingsBackend* backend = nullptr;           // nullptr: the default backend
  // GTK's `gtk-cursor-blink` and `gtk-cursor-blink-timeout` (seconds), as last seen on the main thread;
  // absent: GTK's defaults.
  std::function<CursorBlinking()> gtk_blinking;
};

// The portal's `org.freedesktop.appearance color-scheme` number (0 none, 1 dark, 2 light) as a scheme.
DesktopColorScheme portal_color_scheme(guint32 value);
// GNOME's `color-scheme` nick ("default", "prefer-dark", "prefer-light") as a scheme.
DesktopColorScheme gsettings_color_scheme(const char* nick);

// Any thread.
DesktopLook read_desktop_look(const DesktopLookSources& sources);

// Main thread: calls `changed` on the main thread whenever one of the readings may have changed (the
// portal's SettingChanged, a GSettings key). GTK's own settings are the caller's to watch. Stops when
// destroyed.
class DesktopLookWatcher {
 public:
  DesktopLookWatcher(const DesktopLookSources& sources, std::function<void()> changed);
  ~DesktopLookWatcher();
  DesktopLookWatcher(const DesktopLookWatcher&) = delete;
  DesktopLookWatcher& operator=(const DesktopLookWatcher&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kavro::gtk
