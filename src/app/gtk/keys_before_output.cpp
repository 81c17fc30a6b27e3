/*
 * Holds the output mailbox at a key press and releases it when a one-shot timer ends; each further
 * key restarts that timer.
 */
#include "app/gtk/keys_before_output.h"

namespace kavro::gtk {

KeysBeforeOutput::~KeysBeforeOutput() {
  if (limit_ != 0) g_source_remove(limit_);
  output_->release();
}

void KeysBeforeOutput::key_pressed() {
  output_->hold();
  if (limit_ != 0) g_source_remove(limit_);
  limit_ = g_timeout_add_once(kHoldLimitMs, &KeysBeforeOutput::on_limit, this);
}

void KeysBeforeOutput::on_limit(gpointer self_ptr) {
  auto* self = static_cast<KeysBeforeOutput*>(self_ptr);
  // The one-shot source ends by itself, so its id is forgotten here and not removed a second time.
  self->limit_ = 0;
  self->output_->release();
}

}  // namespace kavro::gtk
