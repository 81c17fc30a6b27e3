/*
 * Reads an update manifest and picks the download from it. parse_manifest checks the fields it
 * uses and fails on the first bad one, so a Manifest it returns has a version that parsed.
 * download_for then chooses between the two forms: a platforms table, or a single url and
 * signature, whose absence is reported there and not while parsing.
 */
#include "updates/manifest.h"

#include <nlohmann/json.hpp>

#include "updates/rfc3339.h"

namespace kavro::updates {
namespace {

using nlohmann::json;

// A field that may be absent or null; present, it must be a text.
Expected<std::optional<std::string>> optional_text(const json& object, const char* key) {
  // The outer result tells an error from success, the inner optional a text from nothing: a
  // missing key or null gives success with no value, a number gives an error.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return Error{std::string("the `") + key + "` field must be a text"};
  return std::optional<std::string>(it->get<std::string>());
}

Expected<Download> platform_entry(const std::string& key, const json& entry) {
  if (!entry.is_object()) return Error{"the platform entry `" + key + "` is not an object"};
  Download d;
  for (auto [field, out] : {std::pair{"url", &d.url}, std::pair{"signature", &d.signature}}) {
    const auto it = entry.find(field);
    if (it == entry.end() || !it->is_string()) {
      return Error{"the platform entry `" + key + "` has no `" + field + "` text"};
    }
    *out = it->get<std::string>();
  }
  return d;
}

}  // namespace

Expected<Manifest> parse_manifest(std::string_view text) {
  // With exceptions off, bad JSON comes back as a discarded value, which must be tested before
  // anything else.
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Error{"the update manifest is not valid JSON"};
  if (!doc.is_object()) return Error{"the update manifest is not a JSON object"};

  Manifest m;
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return Error{"the `version` field was not set on the updater response"};
  m.version_text = version->get<std::string>();
  auto semver = SemVer::parse(m.version_text);
  if (!semver) return Error{"the `version` field is not a semantic version: " + m.version_text};
  m.version = std::move(*semver);

  auto notes = optional_text(doc, "notes");
  if (!notes) return Error{notes.error()};
  m.notes = std::move(*notes);

  auto pub_date = optional_text(doc, "pub_date");
  if (!pub_date) return Error{pub_date.error()};
  if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
    return Error{"the `pub_date` field is not an RFC 3339 date and time: " + **pub_date};
  }
  m.pub_date = std::move(*pub_date);

  if (const auto platforms = doc.find("platforms"); platforms != doc.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return Error{"the `platforms` field must be an object"};
    std::map<std::string, Download> entries;
    // One malformed entry rejects the whole manifest, even if it belongs to another platform.
    for (const auto& [key, entry] : platforms->items()) {
      auto d = platform_entry(key, entry);
      if (!d) return Error{d.error()};
      entries.emplace(key, std::move(*d));
    }
    // An empty object still sets platforms, so download_for then uses the static form and finds no
    // key.
    m.platforms = std::move(entries);
  }
  for (auto [field, out] : {std::pair{"url", &m.url}, std::pair{"signature", &m.signature}}) {
    auto value = optional_text(doc, field);
    if (!value) return Error{value.error()};
    *out = std::move(*value);
  }
  return m;
}

Expected<Download> download_for(const Manifest& manifest, const std::vector<std::string>& platform_keys) {
  if (manifest.platforms) {
    // The order of platform_keys is the preference, not the order in the manifest. Once a table
    // exists, the top-level url and signature are not tried, even when no key matches.
    for (const auto& key : platform_keys) {
      if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
    }
    std::string listed;
    for (const auto& key : platform_keys) listed += (listed.empty() ? "`" : ", `") + key + "`";
    return Error{"the update manifest has no download for this platform (" + listed + ")"};
  }
  if (!manifest.url) return Error{"the `url` field was not set on the updater response"};
  if (!manifest.signature) return Error{"the `signature` field was not set on the updater response"};
  return Download{*manifest.url, *manifest.signature};
}

}  // namespace kavro::updates
