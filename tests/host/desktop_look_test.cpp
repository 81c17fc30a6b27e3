// Reading the desktop's colour scheme and cursor blinking from GSettings, against a schema compiled here
// and a memory backend, so that neither the machine's settings nor a running desktop decide the result.
// The portal is not faked: a test would need a D-Bus service of its own; its numbers are checked alone.
#include "app/gtk/desktop_look.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "scratch_dir.h"

namespace kavro::gtk {
namespace {

// The id is the one SetUp looks up, and the key names are the ones the tests write. The enum
// limits color-scheme to its three nicks, so a test value outside them would not be stored.
constexpr const char* kSchema = R"(<schemalist>
  <enum id="test.ColorScheme">
    <value nick="default" value="0"/><value nick="prefer-dark" value="1"/><value nick="prefer-light" value="2"/>
  </enum>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="color-scheme" enum="test.ColorScheme"><default>'default'</default></key>
    <key name="cursor-blink" type="b"><default>true</default></key>
    <key name="cursor-blink-timeout" type="i"><default>10</default></key>
  </schema>
</schemalist>)";

// Another desktop's schemas: none of them is GNOME's interface schema.
constexpr const char* kOtherSchema = R"(<schemalist>
  <schema id="test.elsewhere" path="/test/elsewhere/"><key name="x" type="b"><default>true</default></key></schema>
</schemalist>)";

// Gives null when the schema compiler fails, which callers assert on. Otherwise the caller owns
// the returned reference and must unref it.
GSettingsSchemaSource* compiled_schemas(const test::ScratchDir& dir, const char* xml) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the compiler reads it.
  std::ofstream(dir.file("test.gschema.xml")) << xml;
  const std::string compile = std::string(KAVRO_GLIB_COMPILE_SCHEMAS) + " '" + dir.path().string() + "'";
  if (std::system(compile.c_str()) != 0) return nullptr;
  // With a null parent, lookups see just the schemas compiled into this directory, not those
  // installed on the machine.
  return g_settings_schema_source_new_from_directory(dir.path().string().c_str(), nullptr, TRUE, nullptr);
}

// The tests write through settings_ while the code under test reads through sources(); both use
// the same backend_, which is how a write becomes visible to the reader.
class DesktopLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    schemas_ = compiled_schemas(dir_, kSchema);
    ASSERT_NE(schemas_, nullptr);
    backend_ = g_memory_settings_backend_new();
    // The lookup returns a reference of its own and the settings object takes another, so this one
    // is dropped once settings_ exists.
    GSettingsSchema* schema = g_settings_schema_source_lookup(schemas_, "org.gnome.desktop.interface", FALSE);
    settings_ = g_settings_new_full(schema, backend_, nullptr);
    g_settings_schema_unref(schema);
  }
  // GoogleTest runs this even after a failed assertion in SetUp, when some of these pointers are
  // still null.
  void TearDown() override {
    if (settings_ != nullptr) g_object_unref(settings_);
    if (backend_ != nullptr) g_object_unref(backend_);
    if (schemas_ != nullptr) g_settings_schema_source_unref(schemas_);
  }
  DesktopLookSources sources() const { return {nullptr, schemas_, backend_, {}}; }

  test::ScratchDir dir_;
  GSettingsSchemaSource* schemas_ = nullptr;
  GSettingsBackend* backend_ = nullptr;
  GSettings* settings_ = nullptr;
};

TEST_F(DesktopLookTest, ReadsTheSchemeAndBlinkingAsSet) {
  struct Case {
    const char* scheme;
    bool blink;
    int timeout;
    DesktopColorScheme want_scheme;
    int want_timeout;
  };
  // Each row sets all three keys, so nothing carries over from the row before.
  for (const Case& c : {
           Case{"default", true, 10, DesktopColorScheme::kNone, 10},
           Case{"prefer-dark", false, 3, DesktopColorScheme::kDark, 3},
           Case{"prefer-light", true, 60, DesktopColorScheme::kLight, 60},
           // A timeout of none or less is no timeout the cursor can keep: GTK's default.
           Case{"prefer-dark", true, 0, DesktopColorScheme::kDark, 10},
           Case{"prefer-dark", true, -5, DesktopColorScheme::kDark, 10},
       }) {
    SCOPED_TRACE(std::string(c.scheme) + " " + std::to_string(c.timeout));
    g_settings_set_string(settings_, "color-scheme", c.scheme);
    g_settings_set_boolean(settings_, "cursor-blink", c.blink);
    g_settings_set_int(settings_, "cursor-blink-timeout", c.timeout);
    const DesktopLook look = read_desktop_look(sources());
    EXPECT_EQ(look.color_scheme, c.want_scheme);
    EXPECT_EQ(look.cursor.blinks, c.blink);
    EXPECT_EQ(look.cursor.timeout_seconds, c.want_timeout);
  }
}

// The fallback's answer, no blinking and 4 seconds, differs from the test schema's defaults of
// true and 10, so a match shows that the callback was asked.
TEST_F(DesktopLookTest, WithoutTheSchemaGtksBlinkingAndNoPreferenceHold) {
  test::ScratchDir other_dir;
  GSettingsSchemaSource* none = compiled_schemas(other_dir, kOtherSchema);
  ASSERT_NE(none, nullptr);
  const DesktopLook look = read_desktop_look({nullptr, none, backend_, [] { return CursorBlinking{false, 4}; }});
  g_settings_schema_source_unref(none);
  EXPECT_EQ(look.color_scheme, DesktopColorScheme::kNone);
  EXPECT_FALSE(look.cursor.blinks);
  EXPECT_EQ(look.cursor.timeout_seconds, 4);
}

TEST_F(DesktopLookTest, TheWatcherHearsEachKeyChange) {
  int calls = 0;
  // Declared after calls, so it is destroyed before the counter its callback writes to, and before
  // TearDown releases the sources.
  DesktopLookWatcher watcher(sources(), [&calls] { ++calls; });
  for (const char* key : {"color-scheme", "cursor-blink", "cursor-blink-timeout"}) {
    SCOPED_TRACE(key);
    const int before = calls;
    // Each value written differs from the schema's default, so each write is a real change.
    if (std::string(key) == "color-scheme") g_settings_set_string(settings_, key, "prefer-light");
    else if (std::string(key) == "cursor-blink") g_settings_set_boolean(settings_, key, FALSE);
    else g_settings_set_int(settings_, key, 30);
    // The backend tells its settings objects through the default main context.
    bool gave_up = false;
    // The iteration below blocks until a source is ready; this timer wakes it after 20 seconds, so
    // a missing notification fails the check instead of hanging the test.
    const guint limit = g_timeout_add_seconds(20, [](gpointer flag) {
      *static_cast<bool*>(flag) = true;
      return G_SOURCE_REMOVE;
    }, &gave_up);
    while (calls == before && !gave_up) g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has already removed itself, and removing it again would make GLib
    // complain. One still pending must go, because it points at this pass's gave_up.
    if (!gave_up) g_source_remove(limit);
    // More than one call for a single change is accepted; none is not.
    EXPECT_GT(calls, before);
  }
}

TEST(DesktopColorSchemeTest, PortalNumbersAndGnomeNicks) {
  EXPECT_EQ(portal_color_scheme(0), DesktopColorScheme::kNone);
  EXPECT_EQ(portal_color_scheme(1), DesktopColorScheme::kDark);
  EXPECT_EQ(portal_color_scheme(2), DesktopColorScheme::kLight);
  // A number outside 0 to 2 counts as no preference, as does a null nick below.
  EXPECT_EQ(portal_color_scheme(7), DesktopColorScheme::kNone);
  EXPECT_EQ(gsettings_color_scheme("prefer-dark"), DesktopColorScheme::kDark);
  EXPECT_EQ(gsettings_color_scheme("prefer-light"), DesktopColorScheme::kLight);
  EXPECT_EQ(gsettings_color_scheme("default"), DesktopColorScheme::kNone);
  EXPECT_EQ(gsettings_color_scheme(nullptr), DesktopColorScheme::kNone);
}

}  // namespace
}  // namespace kavro::gtk
