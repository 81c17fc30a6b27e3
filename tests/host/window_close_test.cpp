/*
 * Drives WindowClose through scripted sequences of events and compares the steps it gives back
 * with the expected ones. The table is turned into calls by apply, on a separate object per
 * sequence, since the right step depends on what came before: the same timeout is expected to
 * destroy a window whose page does not hold, but to do nothing while the question is up. A second
 * test reads asking() directly after requests of both kinds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/window_close.h"

namespace kavro {
namespace {

// A sequence of what happens to the window, as the window hears of it, and the step it is given each time.
enum class Event { kUserClose, kSessionEnds, kHold, kHookAnswered, kClose, kKeep, kTimeout, kNewPage };

// events and steps pair up by index, so both lists need the same length, and an event that gives
// no step still needs kNothing in its place. closing_after is compared once, after the last event.
struct Case {
  std::string name;
  std::vector<Event> events;
  std::vector<CloseStep> steps;
  bool closing_after;
};

// Turns one event into one call. hold() and page_replaced() are reported as kNothing, which keeps
// one step per event and so the pairing with Case::steps.
CloseStep apply(WindowClose& close, Event e) {
  switch (e) {
    case Event::kUserClose: return close.request(CloseAsking::kMayAsk);
    case Event::kSessionEnds: return close.request(CloseAsking::kNever);
    case Event::kHold: close.hold(); return CloseStep::kNothing;
    case Event::kHookAnswered: return close.hook_answered();
    case Event::kClose: return close.answered(true);
    case Event::kKeep: return close.answered(false);
    case Event::kTimeout: return close.timed_out();
    case Event::kNewPage: close.page_replaced(); return CloseStep::kNothing;
  }
  // The named events return inside the switch; this keeps control from running off the end for a
  // value that has no name.
  return CloseStep::kNothing;
}

using E = Event;
using S = CloseStep;

TEST(WindowClose, OnlyTheUsersCloseIsHeldForAnAnswerAndEveryOtherEndsInTheClose) {
  // The Cancel case, traced: kUserClose gives kSendHook, kHold kNothing, kHookAnswered
  // kAwaitAnswer, kKeep kStayOpen, and the second kUserClose kSendHook again. It ends with
  // closing_after true because that second close is still under way.
  const std::vector<Case> cases{
      {"at the prompt the page does not hold: it closes at once",
       {E::kUserClose, E::kHookAnswered}, {S::kSendHook, S::kCloseView}, true},
      {"held, the user's Close closes",
       {E::kUserClose, E::kHold, E::kHookAnswered, E::kClose}, {S::kSendHook, S::kNothing, S::kAwaitAnswer, S::kCloseView}, true},
      {"held, Cancel keeps the window, and a later close asks again",
       {E::kUserClose, E::kHold, E::kHookAnswered, E::kKeep, E::kUserClose},
       {S::kSendHook, S::kNothing, S::kAwaitAnswer, S::kStayOpen, S::kSendHook}, true},
      {"SIGTERM, SIGINT or a restart cannot be held",
       {E::kSessionEnds, E::kHold, E::kHookAnswered}, {S::kSendHook, S::kNothing, S::kCloseView}, true},
      {"a session ending while the hook runs takes the question away",
       {E::kUserClose, E::kHold, E::kSessionEnds, E::kHookAnswered}, {S::kSendHook, S::kNothing, S::kNothing, S::kCloseView}, true},
      {"a session ending while the question is up closes without its answer",
       {E::kUserClose, E::kHold, E::kHookAnswered, E::kSessionEnds, E::kKeep},
       {S::kSendHook, S::kNothing, S::kAwaitAnswer, S::kCloseView, S::kNothing}, true},
      {"a second ✕ while the question is up changes nothing",
       {E::kUserClose, E::kHold, E::kHookAnswered, E::kUserClose}, {S::kSendHook, S::kNothing, S::kAwaitAnswer, S::kNothing}, true},
      {"a page that does not answer its hook in time is closed anyway",
       {E::kUserClose, E::kTimeout, E::kHookAnswered}, {S::kSendHook, S::kDestroy, S::kNothing}, true},
      {"a page whose unload handlers take too long is closed anyway",
       {E::kUserClose, E::kHookAnswered, E::kTimeout}, {S::kSendHook, S::kCloseView, S::kDestroy}, true},
      {"the time runs only until the page holds: the user may take longer",
       {E::kUserClose, E::kHold, E::kHookAnswered, E::kTimeout, E::kClose},
       {S::kSendHook, S::kNothing, S::kAwaitAnswer, S::kNothing, S::kCloseView}, true},
      {"an answer that overtakes the hook's own is kept",
       {E::kUserClose, E::kHold, E::kKeep, E::kHookAnswered}, {S::kSendHook, S::kNothing, S::kNothing, S::kStayOpen}, false},
      {"an answer nobody asked for closes nothing",
       {E::kClose, E::kKeep, E::kHookAnswered}, {S::kNothing, S::kNothing, S::kNothing}, false},
      {"a hold outside a close holds nothing",
       {E::kHold, E::kUserClose, E::kHookAnswered}, {S::kNothing, S::kSendHook, S::kCloseView}, true},
      {"a new page drops the old one's question: the window stays open",
       {E::kUserClose, E::kHold, E::kHookAnswered, E::kNewPage, E::kClose}, {S::kSendHook, S::kNothing, S::kAwaitAnswer, S::kNothing, S::kNothing}, false},
  };
  for (const auto& c : cases) {
    // A new object per case keeps a close begun in one sequence from carrying into the next.
    WindowClose close;
    std::vector<CloseStep> steps;
    for (Event e : c.events) steps.push_back(apply(close, e));
    // Vector equality also fails on a differing length. EXPECT rather than ASSERT lets the
    // remaining cases run.
    EXPECT_EQ(steps, c.steps) << c.name;
    EXPECT_EQ(close.closing(), c.closing_after) << c.name;
  }
}

TEST(WindowClose, OnlyTheUsersCloseLetsThePageAsk) {
  WindowClose user;
  user.request(CloseAsking::kMayAsk);
  EXPECT_TRUE(user.asking());
  WindowClose ending;
  ending.request(CloseAsking::kNever);
  // Read before the hook has answered, so the result rests on the kind of request alone.
  EXPECT_FALSE(ending.asking());
  // The first request decides: a later user's close does not make an ending one ask.
  ending.request(CloseAsking::kMayAsk);
  EXPECT_FALSE(ending.asking());
}

}  // namespace
}  // namespace kavro
