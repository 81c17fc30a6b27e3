#include "app/gtk/rendering.h"

#include <glob.h>

#include <cstdlib>

namespace kavro::gtk {

std::vector<std::pair<std::string, std::string>> rendering_variables(bool has_gpu, const EnvLookup& env) {
  std::vector<std::pair<std::string, std::string>> out;
  if (has_gpu) return out;
  auto unset = [&](const char* name) { return !env(name).has_value(); };
  if (unset("WEBKIT_DISABLE_COMPOSITING_MODE") && unset("WEBKIT_FORCE_COMPOSITING_MODE")) {
    out.emplace_back("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  }
  // Without a render node there are no GPU buffers to share; probing for them costs start-up time.
  if (unset("WEBKIT_DISABLE_DMABUF_RENDERER") && unset("WEBKIT_FORCE_DMABUF_RENDERER")) {
    out.emplace_back("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  }
  if (unset("WEBKIT_DMABUF_RENDERER_DISABLE_GBM")) out.emplace_back("WEBKIT_DMABUF_RENDERER_DISABLE_GBM", "1");
  if (unset("WEBKIT_WEBGL_DISABLE_GBM")) out.emplace_back("WEBKIT_WEBGL_DISABLE_GBM", "1");
  return out;
}

namespace {
bool machine_has_gpu() {
  glob_t g{};
  bool found = ::glob("/dev/dri/renderD*", 0, nullptr, &g) == 0 && g.gl_pathc > 0;
  ::globfree(&g);
  return found;
}
}  // namespace

void choose_rendering() {
  auto vars = rendering_variables(machine_has_gpu(), [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): before any thread starts
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
  for (const auto& [name, value] : vars) {
    ::setenv(name.c_str(), value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): before any thread starts
  }
}

}  // namespace kavro::gtk
