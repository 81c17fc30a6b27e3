#pragma once
// How the window and the web view draw. Measured on a machine without a GPU (Xvfb, Mesa llvmpipe): GTK's GL
// renderer and WebKit's accelerated compositing cost about 200 MB of memory more than GTK's cairo
// renderer with compositing off, and software GL gains nothing in return. So without a GPU the
// software paths are chosen; with one, the defaults stay. A variable the user has set is never changed.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavro::gtk {

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The variables to set before GTK and WebKit start.
std::vector<std::pair<std::string, std::string>> rendering_variables(bool has_gpu, const EnvLookup& env);

// Applies the choice for this machine; returns the names it set, which the shells must not inherit.
std::vector<std::string> choose_rendering();

}  // namespace kavro::gtk
