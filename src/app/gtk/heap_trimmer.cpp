#include "app/gtk/heap_trimmer.h"

#include <malloc.h>

#include <algorithm>

#include "lib/heap_trim.h"

namespace kavro::gtk {
namespace {

using Ms = HeapTrimPolicy::Ms;

struct Trimmer {
  HeapTrimPolicy policy;
  guint timer = 0;
  GdkFrameClock* clock = nullptr;
  gulong after_paint = 0;
};

Ms now() { return Ms(g_get_monotonic_time() / 1000); }

gboolean on_timer(gpointer data);

void look_at(Trimmer* t, Ms at) {
  const auto delay = std::max<Ms::rep>(0, (at - now()).count());
  // Low priority: a frame or an input event that is ready goes first.
  t->timer = g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(delay), on_timer, t, nullptr);
}

gboolean on_timer(gpointer data) {
  auto* t = static_cast<Trimmer*>(data);
  t->timer = 0;
  const HeapTrimPolicy::Look look = t->policy.look(now());
  // glibc holds each arena's lock while it hands its free pages back (about 3 ms for the main arena under
  // software GL); the window draws nothing then, and a thread that allocates meanwhile waits that long.
  if (look.trim) ::malloc_trim(0);
  if (look.look_again_at) look_at(t, *look.look_again_at);
  return G_SOURCE_REMOVE;
}

void on_after_paint(GdkFrameClock* /*clock*/, gpointer data) {
  auto* t = static_cast<Trimmer*>(data);
  if (auto at = t->policy.frame_drawn(now())) look_at(t, *at);
}

void on_unrealize(GtkWidget* /*window*/, gpointer data) {
  auto* t = static_cast<Trimmer*>(data);
  if (t->clock != nullptr) g_signal_handler_disconnect(t->clock, t->after_paint);
  t->clock = nullptr;
  t->after_paint = 0;
}

void on_realize(GtkWidget* window, gpointer data) {
  auto* t = static_cast<Trimmer*>(data);
  on_unrealize(window, t);
  t->clock = gtk_widget_get_frame_clock(window);
  if (t->clock != nullptr) t->after_paint = g_signal_connect(t->clock, "after-paint", G_CALLBACK(on_after_paint), t);
}

void release(gpointer data) {
  auto* t = static_cast<Trimmer*>(data);
  on_unrealize(nullptr, t);
  if (t->timer != 0) g_source_remove(t->timer);
  delete t;
}

}  // namespace

void trim_heap_when_still(GtkWidget* window) {
  auto* t = new Trimmer;
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), t);
  g_signal_connect(window, "unrealize", G_CALLBACK(on_unrealize), t);
  if (gtk_widget_get_realized(window)) on_realize(window, t);
  g_object_set_data_full(G_OBJECT(window), "kavro-heap-trimmer", t, release);
}

}  // namespace kavro::gtk
