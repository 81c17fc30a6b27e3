/*
 * Each key press holds output back and restarts a single timeout, so the hold lasts kOutputHold
 * from the latest key unless something releases it sooner.
 */
#include "app/gtk/typing_during_flood.h"

#include "pty/typing_pace.h"

namespace kavro::gtk {

TypingDuringFlood::~TypingDuringFlood() {
  if (hold_limit_ != 0) g_source_remove(hold_limit_);
  output_->release();
}

void TypingDuringFlood::key_pressed(bool enter) {
  output_->hold();
  if (hold_limit_ != 0) g_source_remove(hold_limit_);
  hold_limit_ = g_timeout_add_once(static_cast<guint>(typing::kOutputHold.count()), &TypingDuringFlood::on_hold_limit, this);
  if (!ptys_) return;
  if (enter) {
    ptys_->typing_ended();
  } else {
    ptys_->typing(typing::kLasts);
  }
}

void TypingDuringFlood::on_hold_limit(gpointer self_ptr) {
  auto* self = static_cast<TypingDuringFlood*>(self_ptr);
  // This one-shot source is gone after the call; a kept id would be removed twice.
  self->hold_limit_ = 0;
  self->output_->release();
}

}  // namespace kavro::gtk
