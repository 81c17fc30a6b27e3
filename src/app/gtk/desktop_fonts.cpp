/*
 * Asks fontconfig for the monospaced families and resolves the desktop's monospace choice to one
 * real family. The listing runs one font query, copies the first family name of each result, then
 * sorts the names and drops repeats. The desktop lookup takes the family out of GNOME's setting,
 * or `monospace` without one, and passes it through a fontconfig match. Both paths end in
 * first_family, which copies the name before the pattern holding it is freed.
 */
#include "app/gtk/desktop_fonts.h"

#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <pango/pango.h>

#include <algorithm>
#include <memory>

namespace kavro::gtk {
namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Pattern = std::unique_ptr<FcPattern, Deleter<FcPattern, FcPatternDestroy>>;
using ObjectSet = std::unique_ptr<FcObjectSet, Deleter<FcObjectSet, FcObjectSetDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, Deleter<FcFontSet, FcFontSetDestroy>>;

std::optional<std::string> first_family(FcPattern* pattern) {
  FcChar8* family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch || family == nullptr) return std::nullopt;
  // The string belongs to the pattern, so it is copied here; the result stays valid after the
  // caller frees the pattern or font set.
  std::string name(reinterpret_cast<const char*>(family));
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> gnome_monospace_family() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return std::nullopt;
  // g_settings_new aborts the program when a schema is not installed, and reading a missing key
  // aborts too, so both are looked up first.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (schema == nullptr) return std::nullopt;
  const bool has_key = g_settings_schema_has_key(schema, "monospace-font-name") != 0;
  g_settings_schema_unref(schema);
  if (!has_key) return std::nullopt;
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  gchar* value = g_settings_get_string(settings, "monospace-font-name");
  g_object_unref(settings);
  // "Source Code Pro 10": a Pango font description; only its family counts here.
  PangoFontDescription* description = pango_font_description_from_string(value);
  g_free(value);
  std::optional<std::string> family;
  // The name points into the description and must be copied before the free below. A value such as
  // "10" has a size but no family and leaves the result empty.
  if (const char* name = pango_font_description_get_family(description); name != nullptr && *name != '\0') family = name;
  pango_font_description_free(description);
  return family;
}

// The family fontconfig draws a name with: an alias ("Monospace", GNOME's default) becomes a real family.
std::optional<std::string> matched_family(const std::string& name) {
  Pattern pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  // FcFontMatch needs both substitutions done first: the configuration's rules, which carry the
  // aliases, then defaults for what the pattern leaves unset.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match || result != FcResultMatch) return std::nullopt;
  return first_family(match.get());
}

}  // namespace

std::vector<std::string> monospace_families() {
  std::vector<std::string> families;
  Pattern pattern(FcPatternCreate());
  ObjectSet objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!pattern || !objects) return families;
  FcPatternAddInteger(pattern.get(), FC_SPACING, FC_MONO);
  FontSet fonts(FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts) return families;
  for (int i = 0; i < fonts->nfont; ++i) {
    if (auto family = first_family(fonts->fonts[i])) families.push_back(std::move(*family));
  }
  // std::unique drops only neighbouring repeats, so the sort has to come first: B, A, B becomes A,
  // B, B and then A, B.
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

std::optional<std::string> desktop_monospace_family() {
  return matched_family(gnome_monospace_family().value_or("monospace"));
}

}  // namespace kavro::gtk
