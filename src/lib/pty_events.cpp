/*
 * Forwards session output and exits to the mailbox, returning true even for output the mailbox
 * drops.
 */
#include "lib/pty_events.h"

namespace kavro {

bool PtyEvents::on_output(const std::string& id, std::uint64_t gen, std::string text) {
  mailbox_->put(id, gen, std::move(text));
  return true;
}

void PtyEvents::on_exit(const std::string& id, std::uint64_t gen) { mailbox_->end(id, gen); }

}  // namespace kavro
