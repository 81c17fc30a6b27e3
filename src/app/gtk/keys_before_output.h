#pragma once
// Keys typed while output floods in must not wait behind it. WebKit hands the page one key event at a time,
// each once the page's main thread is free, and during a flood that thread is hardly ever free: every key
// event waited behind output handled first. From each key press in the window the mailbox hands out no
// output until the page writes to a shell (the key's own effect, host_operations.cpp) or kHoldLimitMs has
// passed; the page then finishes the little it holds and comes to the key. Output read meanwhile waits in
// the mailbox, bounded by flow control. Main thread only.
#include <glib.h>

#include <memory>
#include <utility>

#include "lib/output_mailbox.h"

namespace kavro::gtk {

class KeysBeforeOutput {
 public:
  // Long enough for the page to come to a key during a flood; keys the page writes nothing for (modifiers,
  // the interface's own shortcuts) pause output no longer than this.
  static constexpr guint kHoldLimitMs = 150;

  explicit KeysBeforeOutput(std::shared_ptr<OutputMailbox> output) : output_(std::move(output)) {}
  ~KeysBeforeOutput();
  KeysBeforeOutput(const KeysBeforeOutput&) = delete;
  KeysBeforeOutput& operator=(const KeysBeforeOutput&) = delete;

  void key_pressed();

 private:
  static void on_limit(gpointer self);

  std::shared_ptr<OutputMailbox> output_;
  guint limit_ = 0;
};

}  // namespace kavro::gtk
