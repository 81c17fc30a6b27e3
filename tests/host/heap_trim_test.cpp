// When the host trims its heap: once the window has been still for the pause, after it drew since the last
// trim, and never while frames keep coming.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "lib/heap_trim.h"

namespace kavro {
namespace {

using Ms = HeapTrimPolicy::Ms;

// The glue's part: a frame, or the one look that is due, at a moment.
struct Frame {
  int at;
};
struct Look {
  int at;
};
using Event = std::variant<Frame, Look>;

struct Case {
  std::string name;
  std::vector<Event> events;
  std::vector<int> trims_at;       // when a look trimmed
  std::vector<int> looks_asked;    // every time a look was asked for, by a frame or a look
};

TEST(HeapTrim, OnlyAfterAStillPauseThatFollowsDrawing) {
  const std::vector<Case> cases{
      {"one frame, then still", {Frame{0}, Look{1000}}, {1000}, {1000}},
      {"frames keep coming: the look moves on to the last frame's pause",
       {Frame{0}, Frame{400}, Frame{800}, Look{1000}, Frame{1200}, Look{1800}, Look{2200}},
       {2200},
       {1000, 1800, 2200}},
      {"a look comes late: the pause counts from the last frame", {Frame{0}, Look{2500}}, {2500}, {1000}},
      {"still again after a trim: nothing to give back, nothing asked", {Frame{0}, Look{1000}, Frame{5000}, Look{6000}},
       {1000, 6000},
       {1000, 6000}},
      {"a look with nothing drawn since the trim does nothing", {Frame{0}, Look{1000}, Look{9000}}, {1000}, {1000}},
      {"one look asked at a time", {Frame{0}, Frame{1}, Frame{2}, Look{1000}, Look{1002}}, {1002}, {1000, 1002}},
  };
  for (const auto& c : cases) {
    HeapTrimPolicy policy(Ms(1000));
    std::vector<int> trims;
    std::vector<int> asked;
    for (const auto& e : c.events) {
      if (const auto* f = std::get_if<Frame>(&e)) {
        if (auto at = policy.frame_drawn(Ms(f->at))) asked.push_back(static_cast<int>(at->count()));
      } else {
        const int at = std::get<Look>(e).at;
        const HeapTrimPolicy::Look look = policy.look(Ms(at));
        if (look.trim) trims.push_back(at);
        if (look.look_again_at) asked.push_back(static_cast<int>(look.look_again_at->count()));
      }
    }
    EXPECT_EQ(trims, c.trims_at) << c.name;
    EXPECT_EQ(asked, c.looks_asked) << c.name;
  }
}

TEST(HeapTrim, ThePauseOutlastsABlinkAndAProgramsRefresh) {
  // A cursor blinking at GTK's default period (1.2 s) and `top`'s 3 s refresh never reach a trim.
  for (int period_ms : {600, 1200, 3000}) {
    HeapTrimPolicy policy;
    std::vector<Ms> due;
    bool trimmed = false;
    for (int t = 0; t < 60000; t += period_ms) {
      while (!due.empty() && due.front() <= Ms(t)) {
        const auto look = policy.look(due.front());
        trimmed = trimmed || look.trim;
        due.erase(due.begin());
        if (look.look_again_at) due.push_back(*look.look_again_at);
      }
      if (auto at = policy.frame_drawn(Ms(t))) due.push_back(*at);
    }
    EXPECT_FALSE(trimmed) << period_ms;
  }
}

}  // namespace
}  // namespace kavro
