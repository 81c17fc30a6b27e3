#pragma once
// How the web view draws. Measured on a machine without a GPU (Xvfb, Mesa's llvmpipe): WebKit's accelerated
// compositing costs about 50 MB and start-up time and gains nothing on software GL, and probing for GPU
// buffers (DMA-BUF, GBM) costs about 150 ms at start; so without a GPU they are off. GTK keeps its GL
// renderer even then: its cairo renderer saves about 125 MB but repaints the whole window with pixman on
// every frame (about 60 ms here), which tripled the idle cost of a blinking cursor (30 % of a core
// against 10 %) and the worst keystroke-to-screen times (p99 88 ms against 25 ms). With a GPU every
// default stays. A variable the user has set is never changed.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavro::gtk {

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The variables to set before GTK and WebKit start.
std::vector<std::pair<std::string, std::string>> rendering_variables(bool has_gpu, const EnvLookup& env);

// Applies the choice for this machine (before GTK starts). Shells start from the environment the program
// was started with, so they never see these.
void choose_rendering();

}  // namespace kavro::gtk
