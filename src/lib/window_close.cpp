/*
 * Decides each step of closing the window as a state machine and returns it for the caller to
 * carry out. request() starts the save, hook_answered() then either closes or waits for the user,
 * and answered() settles that wait. An answer or hook reply that finds another state returns
 * kNothing.
 */
#include "lib/window_close.h"

namespace kavro {

CloseStep WindowClose::request(CloseAsking asking) {
  switch (state_) {
    case State::kOpen:
      state_ = State::kSaving;
      asking_ = asking == CloseAsking::kMayAsk;
      held_ = false;
      early_ = Early::kNone;
      return CloseStep::kSendHook;
    case State::kSaving:
      // A session ending while the hook runs: whatever the page says, it does not get to ask.
      if (asking == CloseAsking::kNever) asking_ = false;
      return CloseStep::kNothing;
    case State::kHeld:
      // The page has saved already; the question goes with it.
      if (asking == CloseAsking::kMayAsk) return CloseStep::kNothing;
      state_ = State::kClosing;
      return CloseStep::kCloseView;
    case State::kClosing:
      return CloseStep::kNothing;
  }
  return CloseStep::kNothing;
}

void WindowClose::hold() {
  if (state_ == State::kSaving && asking_) held_ = true;
}

CloseStep WindowClose::hook_answered() {
  if (state_ != State::kSaving) return CloseStep::kNothing;
  if (held_ && asking_) {
    state_ = State::kHeld;
    // The state must be kHeld first, because answered() acts only there. With early_ at kKeep the
    // window is open again and the step is kStayOpen.
    if (early_ != Early::kNone) return answered(early_ == Early::kClose);
    return CloseStep::kAwaitAnswer;
  }
  state_ = State::kClosing;
  return CloseStep::kCloseView;
}

CloseStep WindowClose::answered(bool close) {
  if (state_ == State::kSaving && held_) early_ = close ? Early::kClose : Early::kKeep;
  if (state_ != State::kHeld) return CloseStep::kNothing;
  state_ = close ? State::kClosing : State::kOpen;
  return close ? CloseStep::kCloseView : CloseStep::kStayOpen;
}

CloseStep WindowClose::timed_out() {
  // A timer that fires late, while the user is deciding or after they kept the window, must not
  // destroy it.
  if (state_ != State::kSaving && state_ != State::kClosing) return CloseStep::kNothing;
  state_ = State::kClosing;
  return CloseStep::kDestroy;
}

void WindowClose::page_replaced() {
  if (state_ == State::kHeld) state_ = State::kOpen;
}

}  // namespace kavro
