#include "app/gtk/heap_settings.h"

#include <malloc.h>

#include <string>

namespace kavro::gtk {

std::vector<MallocOption> heap_settings(bool has_gpu, const EnvLookup& env) {
  if (has_gpu) return {};
  // glibc reads these itself at start; a setting of the user's is left as it is.
  if (env("MALLOC_MMAP_THRESHOLD_").has_value()) return {};
  if (auto tunables = env("GLIBC_TUNABLES"); tunables && tunables->find("glibc.malloc.mmap_threshold") != std::string::npos) {
    return {};
  }
  return {{M_MMAP_THRESHOLD, kMmapThresholdBytes}};
}

void choose_heap_settings(bool has_gpu) {
  for (const auto& option : heap_settings(has_gpu, process_variable)) ::mallopt(option.param, option.value);
}

}  // namespace kavro::gtk
