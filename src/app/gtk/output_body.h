#pragma once
// The body of an output answer that goes on while the session prints (asset_scheme.cpp): WebKit reads it
// 8 KiB at a time as the page's stream, so output reaches the page without a request per piece. When what
// the body holds has been read it asks `more`; when that has nothing yet, the read waits until
// output_body_feed. Main thread only.
#include <gio/gio.h>

#include <functional>
#include <string>

namespace kavro::gtk {

enum class More { kText, kWait, kDone };

// kText: `text` was filled (never empty); kWait: nothing yet, output_body_feed follows; kDone: the body ends.
using MoreOutput = std::function<More(std::string& text)>;

// A new body that starts with `first`. `ended` is called once, when the body has ended (its end read, the
// read cancelled, or finished with nothing left).
GInputStream* output_body_new(std::string first, MoreOutput more, std::function<void()> ended);

// Something may have come: a waiting read asks `more` again.
void output_body_feed(GInputStream* body);

// The answer is over: what the body holds is still read, then it ends without asking `more` again.
void output_body_finish(GInputStream* body);

}  // namespace kavro::gtk
