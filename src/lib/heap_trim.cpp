/*
 * Keeps at most one look outstanding: frames only move last_frame_, and an early look asks for
 * another.
 */
#include "lib/heap_trim.h"

namespace kavro {

std::optional<HeapTrimPolicy::Ms> HeapTrimPolicy::frame_drawn(Ms now) {
  last_frame_ = now;
  drawn_since_trim_ = true;
  if (look_due_) return std::nullopt;
  look_due_ = true;
  return now + pause_;
}

HeapTrimPolicy::Look HeapTrimPolicy::look(Ms now) {
  look_due_ = false;
  if (!drawn_since_trim_) return {};
  if (now - last_frame_ >= pause_) {
    drawn_since_trim_ = false;
    return {true, std::nullopt};
  }
  // With a pause of 5000, frames at 0 and 3000 make the look at 5000 ask for 8000.
  look_due_ = true;
  return {false, last_frame_ + pause_};
}

}  // namespace kavro
