#include "lib/pty_events.h"

#include <nlohmann/json.hpp>

namespace kavro {

bool PtyEvents::on_output(const std::string& id, std::uint64_t gen, std::string text) {
  nlohmann::json payload;
  payload["gen"] = gen;
  payload["data"] = std::move(text);
  return channel_->emit("pty-output-" + id, payload.dump());
}

void PtyEvents::on_exit(const std::string& id, std::uint64_t gen) {
  (void)channel_->emit("pty-exit-" + id, nlohmann::json{{"gen", gen}}.dump());
}

}  // namespace kavro
