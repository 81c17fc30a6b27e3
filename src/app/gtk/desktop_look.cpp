/*
 * Reads the desktop's colour scheme and cursor blinking, and reports when they may have changed. A
 * reading asks the settings portal over D-Bus first and turns to GSettings for the scheme only
 * when the portal gives no number; blinking starts from GTK's values and is overridden key by key
 * from GSettings. The watcher subscribes to the same two sources but passes no values on: its
 * callback only says that a new reading is due. Both go through interface_settings, which yields
 * an empty pair when the schema is missing.
 */
#include "app/gtk/desktop_look.h"

#include <cstring>
#include <optional>

namespace kavro::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
// A portal that does not answer in this time is taken as absent: the page waits for the answer.
constexpr int kPortalTimeoutMs = 2000;
// GSettings' own range for cursor-blink-timeout; a stored value outside it is the default.
constexpr int kMaxBlinkTimeoutSeconds = 2147483;

struct Unref {
  void operator()(GSettings* p) const { g_object_unref(p); }
  void operator()(GSettingsSchema* p) const { g_settings_schema_unref(p); }
};
using Settings = std::unique_ptr<GSettings, Unref>;
using Schema = std::unique_ptr<GSettingsSchema, Unref>;

// The desktop interface settings and their schema, where the schema is installed.
struct InterfaceSettings {
  Schema schema;
  Settings settings;
  // True only with a schema present. Callers test this before each read, because GSettings aborts
  // the program on a key the schema lacks.
  bool has(const char* key) const { return schema && g_settings_schema_has_key(schema.get(), key) != 0; }
};

InterfaceSettings interface_settings(const DesktopLookSources& sources) {
  GSettingsSchemaSource* source = sources.schemas != nullptr ? sources.schemas : g_settings_schema_source_get_default();
  if (source == nullptr) return {};
  Schema schema(g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE));
  if (!schema) return {};
  // Built from the schema just found, so a schema source handed in by the caller is honoured;
  // g_settings_new would search the default source only.
  Settings settings(g_settings_new_full(schema.get(), sources.backend, nullptr));
  return {std::move(schema), std::move(settings)};
}

// The portal's answer, unwrapped: Read() gives the value inside one or two variant layers.
std::optional<guint32> portal_number(GDBusConnection* bus) {
  if (bus == nullptr) return std::nullopt;
  GError* error = nullptr;
  // Blocks the calling thread until the answer, an error or the timeout. Any failure, a missing
  // portal included, ends as nullopt, which sends the caller to GSettings.
  GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kPortalSettings, "Read",
                                                g_variant_new("(ss)", kAppearance, "color-scheme"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs,
                                                nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GVariant* value = nullptr;
  // The child comes out with a reference of its own, so the reply can be released at once.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  // Peels one layer per turn, releasing the outer after taking the inner: a variant holding a
  // variant holding uint32 1 takes one turn, since the "(v)" above already removed the first
  // layer.
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<guint32> number;
  // The type is checked because g_variant_get_uint32 may only be called on a uint32; another type
  // gives nullopt.
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) number = g_variant_get_uint32(value);
  if (value != nullptr) g_variant_unref(value);
  return number;
}

DesktopColorScheme settings_scheme(const InterfaceSettings& interface) {
  if (!interface.has("color-scheme")) return DesktopColorScheme::kNone;
  gchar* nick = g_settings_get_string(interface.settings.get(), "color-scheme");
  DesktopColorScheme scheme = gsettings_color_scheme(nick);
  g_free(nick);
  return scheme;
}

}  // namespace

// Numbers other than 1 and 2 count as no preference, so 0 and an unknown 3 both give kNone.
DesktopColorScheme portal_color_scheme(guint32 value) {
  if (value == 1) return DesktopColorScheme::kDark;
  if (value == 2) return DesktopColorScheme::kLight;
  return DesktopColorScheme::kNone;
}

DesktopColorScheme gsettings_color_scheme(const char* nick) {
  if (nick == nullptr) return DesktopColorScheme::kNone;
  if (std::strcmp(nick, "prefer-dark") == 0) return DesktopColorScheme::kDark;
  if (std::strcmp(nick, "prefer-light") == 0) return DesktopColorScheme::kLight;
  return DesktopColorScheme::kNone;
}

DesktopLook read_desktop_look(const DesktopLookSources& sources) {
  DesktopLook look;
  const InterfaceSettings interface = interface_settings(sources);
  // An answer of 0 is still an answer: the scheme is then kNone even if GSettings holds
  // "prefer-dark".
  if (auto number = portal_number(sources.bus)) look.color_scheme = portal_color_scheme(*number);
  else look.color_scheme = settings_scheme(interface);
  // GTK's values go in first so that the GSettings keys below can replace them one at a time; a
  // key that is missing leaves GTK's value standing.
  if (sources.gtk_blinking) look.cursor = sources.gtk_blinking();
  if (interface.has("cursor-blink")) look.cursor.blinks = g_settings_get_boolean(interface.settings.get(), "cursor-blink") != 0;
  if (interface.has("cursor-blink-timeout")) {
    const int seconds = g_settings_get_int(interface.settings.get(), "cursor-blink-timeout");
    // An out-of-range value is skipped, not clamped: 0 or 2147484 keeps the timeout already in
    // `look`.
    if (seconds > 0 && seconds <= kMaxBlinkTimeoutSeconds) look.cursor.timeout_seconds = seconds;
  }
  return look;
}

// The callbacks receive this object as a raw pointer, so it lives on the heap at a fixed address
// and must outlast both subscriptions.
struct DesktopLookWatcher::State {
  std::function<void()> changed;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  Settings settings;

  static void on_portal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer self) {
    const gchar* space = nullptr;
    // "&s" borrows the string from the parameters, so it is not freed. A signal of another shape
    // leaves it null and is ignored.
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) g_variant_get_child(parameters, 0, "&s", &space);
    if (space != nullptr && std::strcmp(space, kAppearance) == 0) static_cast<State*>(self)->changed();
  }
  static void on_settings(GSettings*, const gchar*, gpointer self) { static_cast<State*>(self)->changed(); }
};

DesktopLookWatcher::DesktopLookWatcher(const DesktopLookSources& sources, std::function<void()> changed)
    : state_(std::make_unique<State>()) {
  state_->changed = std::move(changed);
  if (sources.bus != nullptr) {
    state_->bus = G_DBUS_CONNECTION(g_object_ref(sources.bus));
    // The subscription filters on the appearance namespace as first argument. The key is not
    // looked at, so a change to another key there also calls `changed`.
    state_->subscription = g_dbus_connection_signal_subscribe(
        state_->bus, kPortalName, kPortalSettings, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE, &State::on_portal, state_.get(), nullptr);
  }
  InterfaceSettings interface = interface_settings(sources);
  if (interface.settings) {
    state_->settings = std::move(interface.settings);
    g_signal_connect(state_->settings.get(), "changed", G_CALLBACK(&State::on_settings), state_.get());
    // GSettings sends "changed" only for keys read at least once.
    for (const char* key : {"color-scheme", "cursor-blink", "cursor-blink-timeout"}) {
      // The value itself is thrown away; the read is what counts. has() still works after the
      // settings were moved out, as it uses only the schema.
      if (interface.has(key)) g_variant_unref(g_settings_get_value(state_->settings.get(), key));
    }
  }
}

DesktopLookWatcher::~DesktopLookWatcher() {
  // Both sources are detached before the state is freed, since their callbacks point to it. The
  // bus reference goes last because unsubscribing needs the connection.
  if (state_->settings) g_signal_handlers_disconnect_by_data(state_->settings.get(), state_.get());
  if (state_->bus != nullptr) {
    if (state_->subscription != 0) g_dbus_connection_signal_unsubscribe(state_->bus, state_->subscription);
    g_object_unref(state_->bus);
  }
}

}  // namespace kavro::gtk
