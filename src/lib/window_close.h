#pragma once
// How the window closes (docs/bridge.md, "Closing the window"): the page saves first, and a close the user
// asked for may be held by the page while it asks about running programs, then answered. A session ending
// (SIGTERM, SIGINT, a restart) never waits for an answer. No GTK: the window runs the steps it is given.
// Main thread only.

namespace kavro {

enum class CloseAsking {
  kMayAsk,  // the user's close: the window's ✕, the window manager's
  kNever,   // the session ends or the program restarts
};

// What the window does next.
enum class CloseStep {
  kNothing,
  kSendHook,       // deliver window-close-requested (asking or not) and start the grace timer
  kAwaitAnswer,    // the page holds the close: stop the grace timer, the user decides
  kCloseView,      // run the unload handlers and close; the grace timer runs
  kStayOpen,       // the user kept the window: stop the grace timer
  kDestroy,        // the page took too long: the window goes now
};

class WindowClose {
 public:
  CloseStep request(CloseAsking asking);
  // Whether the hook now being sent may let the page ask.
  bool asking() const { return state_ == State::kSaving && asking_; }
  // The page holds the close while its hook runs (its message arrives before the hook's answer).
  void hold();
  CloseStep hook_answered();
  CloseStep answered(bool close);
  CloseStep timed_out();
  // A new page took over: a question the old one showed is gone with it.
  void page_replaced();
  // Anything but open: a page that ends now is not loaded again.
  bool closing() const { return state_ != State::kOpen; }

 private:
  enum class State { kOpen, kSaving, kHeld, kClosing };
  State state_ = State::kOpen;
  bool asking_ = false;
  bool held_ = false;
  // The user's answer, when it overtook the hook's own.
  enum class Early { kNone, kClose, kKeep } early_ = Early::kNone;
};

}  // namespace kavro
