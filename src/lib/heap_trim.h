#pragma once
// When the host gives freed heap back to the system. Under software GL every frame of the window allocates
// and frees texture-sized blocks (several MB each); glibc keeps the freed ones for the next frame, which
// reuses them without faulting pages in again. That is right while frames follow each other (a blinking
// cursor, typing, output) and about 30 MB held for nothing once the window is still. So the heap is trimmed
// once the window has drawn nothing for a pause, and only after it drew something since the last trim.
// Returning the blocks after every frame instead cost a blink 1.37 times the CPU. No GTK; main thread only.
#include <chrono>
#include <optional>

namespace kavro {

class HeapTrimPolicy {
 public:
  using Ms = std::chrono::milliseconds;
  // Longer than a cursor blink's period and the refresh of a program like `top`, so a window that draws now
  // and then keeps its blocks.
  static constexpr Ms kQuietPause{5000};

  explicit HeapTrimPolicy(Ms pause = kQuietPause) : pause_(pause) {}

  // A frame was drawn at `now`. Returns when to look, if no look is due already.
  std::optional<Ms> frame_drawn(Ms now);

  struct Look {
    bool trim = false;
    std::optional<Ms> look_again_at;
  };
  // The time asked for has come.
  Look look(Ms now);

 private:
  Ms pause_;
  Ms last_frame_{0};
  bool drawn_since_trim_ = false;
  bool look_due_ = false;
};

}  // namespace kavro
