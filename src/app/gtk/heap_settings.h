#pragma once
// The host's allocator under software GL. Each frame, GTK's GL renderer uploads the web view's whole picture
// as a new texture, which llvmpipe keeps in malloc'd memory of several megabytes, freed a frame or two later.
// glibc's default raises its mmap threshold past such a block once one is freed, so from then on they come
// from the main heap; one left live between freed ones keeps the heap from shrinking, and about 30 MB of
// freed texture memory stayed resident for good. With the threshold fixed, such blocks are mapped on their
// own and go back to the system when freed. With a GPU the textures are the driver's, not malloc's: nothing
// is changed there, nor where the user tuned the allocator through glibc's own variables.
#include <vector>

#include "app/gtk/rendering.h"

namespace kavro::gtk {

struct MallocOption {
  int param;  // M_MMAP_THRESHOLD and the like, for mallopt
  int value;
  bool operator==(const MallocOption&) const = default;
};

// Blocks from this size up are mapped on their own: the picture of any window over 512 × 512 pixels, while
// the renderer's smaller buffers stay on the heap.
inline constexpr int kMmapThresholdBytes = 1 << 20;

std::vector<MallocOption> heap_settings(bool has_gpu, const EnvLookup& env);

// Applies them; before GTK starts, on the main thread, as mallopt is not meant to race allocations.
void choose_heap_settings(bool has_gpu);

}  // namespace kavro::gtk
