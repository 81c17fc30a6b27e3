#pragma once
// What a key press in the window does to output flooding in, so the keys typed during it do not wait behind
// it. Two measures, their numbers in pty/typing_pace.h (shared/typing.json, which the page's drawing pace
// reads too):
// - WebKit hands the page one key event at a time, each once the page's main thread is free, and during a
//   flood that thread is hardly ever free: every key event waited behind output handled first. From each key
//   press the mailbox hands out no output until the page writes to a shell (the key's own effect,
//   host_operations.cpp) or typing::kOutputHold has passed; the page then finishes the little it holds and
//   comes to the key. Output read meanwhile waits in the mailbox, bounded by flow control.
// - Flow control narrows while the user types, so each echo waits behind little in flight. Enter ends the
//   typing at once: the output of the line it hands over (a build, a `cat`) wants the wide window.
// Main thread only.
#include <glib.h>

#include <memory>
#include <utility>

#include "lib/output_mailbox.h"
#include "pty/pty_manager.h"

namespace kavro::gtk {

class TypingDuringFlood {
 public:
  TypingDuringFlood(std::shared_ptr<OutputMailbox> output, std::shared_ptr<pty::PtyManager> ptys)
      : output_(std::move(output)), ptys_(std::move(ptys)) {}
  ~TypingDuringFlood();
  TypingDuringFlood(const TypingDuringFlood&) = delete;
  TypingDuringFlood& operator=(const TypingDuringFlood&) = delete;

  // Before the page has the key; `enter`: Return or the keypad's Enter.
  void key_pressed(bool enter);

 private:
  static void on_hold_limit(gpointer self);

  std::shared_ptr<OutputMailbox> output_;
  std::shared_ptr<pty::PtyManager> ptys_;  // none in a framework serving no shells
  guint hold_limit_ = 0;
};

}  // namespace kavro::gtk
