/*
 * Overlays update settings with values from a lookup function the caller supplies; an unset or
 * empty variable leaves its setting unchanged.
 */
#include "updates/test_seams.h"

#include <sstream>

namespace kavro::updates {
namespace {

// Splits at whitespace and knows no quoting, so a path with a space in it becomes two words.
std::vector<std::string> words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

void apply_test_seams(UpdateSettings& settings, const EnvLookup& env) {
  if (const char* v = env("KAVRO_TEST_UPDATE_ENDPOINT"); v != nullptr && *v != '\0') settings.endpoints = words(v);
  if (const char* v = env("KAVRO_TEST_UPDATE_PUBKEY"); v != nullptr && *v != '\0') settings.public_key = v;
  if (const char* v = env("KAVRO_TEST_UPDATE_CA_FILE"); v != nullptr && *v != '\0') settings.extra_ca_file = v;
  if (const char* v = env("KAVRO_TEST_UPDATE_INSTALL_COMMAND"); v != nullptr && *v != '\0') {
    settings.install_command = words(v);
  }
}

}  // namespace kavro::updates
