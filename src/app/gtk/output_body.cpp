/*
 * Serves text held in memory as a GInputStream whose reads may stay open until text arrives. A
 * read becomes the pending task, and try_fill completes it from the held text, asking `more` for
 * the next piece once the last is used up. Feeding, finishing and starting a read all go through
 * try_fill, while cancelling answers the pending task itself. The shared BodyState is created with
 * the object and deleted when it is finalized, and end_once keeps its end callback to a single
 * call.
 */
#include "app/gtk/output_body.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kavro::gtk {
namespace {

// `offset` counts the bytes of `text` already handed out and never exceeds its size. `buffer` and
// `count` belong to the pending read and mean nothing while `pending` is null.
struct BodyState {
  std::string text;
  std::size_t offset = 0;
  MoreOutput more;
  std::function<void()> ended;
  bool finishing = false;  // ask `more` no more
  bool over = false;       // `ended` was called
  // The read WebKit is waiting for, if any.
  GTask* pending = nullptr;
  void* buffer = nullptr;
  gsize count = 0;
  GCancellable* cancellable = nullptr;
  gulong cancel_handler = 0;
};

}  // namespace
}  // namespace kavro::gtk

struct KavroOutputBody {
  GInputStream parent_instance;
  kavro::gtk::BodyState* state;
};

struct KavroOutputBodyClass {
  GInputStreamClass parent_class;
};

// GLib's type macro casts in C style.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
G_DEFINE_TYPE(KavroOutputBody, kavro_output_body, G_TYPE_INPUT_STREAM)
#pragma GCC diagnostic pop

namespace kavro::gtk {
namespace {

BodyState& state_of(gpointer body) { return *reinterpret_cast<KavroOutputBody*>(body)->state; }

// `over` is set and `ended` is moved out of the state before the call, so a callback that comes
// back here finds nothing left to run.
void end_once(BodyState& st) {
  if (st.over) return;
  st.over = true;
  st.text.clear();
  st.offset = 0;
  if (st.ended) std::exchange(st.ended, nullptr)();
}

// Hands the waiting read its result; `from_cancel` inside the cancellable's own handler, which must not
// disconnect itself.
GTask* take_pending(BodyState& st, bool from_cancel) {
  GTask* task = std::exchange(st.pending, nullptr);
  if (st.cancellable != nullptr) {
    // Disconnecting waits for a running handler to return, so doing it from inside that handler
    // would deadlock.
    if (!from_cancel && st.cancel_handler != 0) g_cancellable_disconnect(st.cancellable, st.cancel_handler);
    st.cancel_handler = 0;
    g_clear_object(&st.cancellable);
  }
  return task;
}

// Copies what the body holds into the read's buffer, at most `count` bytes; 0 when it holds nothing.
gsize copy_out(BodyState& st, void* buffer, gsize count) {
  // With 20000 bytes held and reads of 8192, three reads take 8192, 8192 and 3616 bytes; the next
  // one finds nothing left and has to ask `more`.
  const gsize n = std::min(count, st.text.size() - st.offset);
  if (n > 0) std::memcpy(buffer, st.text.data() + st.offset, n);
  st.offset += n;
  return n;
}

void try_fill(gpointer body) {
  BodyState& st = state_of(body);
  if (st.pending == nullptr) return;
  if (st.offset == st.text.size() && !st.finishing && !st.over) {
    st.text.clear();
    st.offset = 0;
    switch (st.more(st.text)) {
      case More::kText:
        // The new text is copied below. An empty one would complete the read with 0 bytes, which a
        // stream's reader takes as the end.
        break;
      case More::kWait:
        // The task stays pending, so a later feed, finish or cancel has to complete it.
        return;
      case More::kDone:
        st.finishing = true;
        break;
    }
  }
  const gsize n = copy_out(st, st.buffer, st.count);
  // The slot is freed before the task returns, because its callback may start the next read at
  // once. The task also holds a reference to the stream, which keeps the state alive through
  // end_once; after the unref the state must not be touched.
  GTask* task = take_pending(st, false);
  if (n == 0) end_once(st);
  g_task_return_int(task, static_cast<gssize>(n));
  g_object_unref(task);
}

// Cancelling one read ends the whole body, not just that read: the held text is dropped and `more`
// is not asked again.
void on_cancelled(GCancellable*, gpointer body) {
  BodyState& st = state_of(body);
  if (st.pending == nullptr) return;
  GTask* task = take_pending(st, true);
  end_once(st);
  g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the page stopped reading");
  g_object_unref(task);
}

void read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_priority(task, priority);
  BodyState& st = state_of(stream);
  if (g_task_return_error_if_cancelled(task)) {
    end_once(st);
    g_object_unref(task);
    return;
  }
  if (st.pending != nullptr) {  // GInputStream itself refuses a second read while one waits
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_PENDING, "a read is already waiting");
    g_object_unref(task);
    return;
  }
  // The read is recorded before connecting because g_cancellable_connect runs the handler at once
  // if the cancel has already happened. The handler then answers the task, the connect returns 0,
  // and try_fill finds nothing pending.
  st.pending = task;
  st.buffer = buffer;
  st.count = count;
  if (cancellable != nullptr) {
    st.cancellable = G_CANCELLABLE(g_object_ref(cancellable));
    st.cancel_handler = g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), stream, nullptr);
  }
  try_fill(stream);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// Only ever read asynchronously by WebKit; a blocking read would stall the main thread.
gssize read_now(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  BodyState& st = state_of(stream);
  if (const gsize n = copy_out(st, buffer, count); n > 0) return static_cast<gssize>(n);
  // This path never asks `more` and does not call `ended`; that is left to a later asynchronous
  // read or to finalize.
  if (st.finishing || st.over) return 0;
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "no output yet");
  return -1;
}

void finalize(GObject* object) {
  BodyState* st = reinterpret_cast<KavroOutputBody*>(object)->state;
  // A body dropped before its end was read still reports that it ended. No read can be waiting
  // here, since its task would hold a reference.
  end_once(*st);
  delete st;
  G_OBJECT_CLASS(kavro_output_body_parent_class)->finalize(object);
}

}  // namespace
}  // namespace kavro::gtk

static void kavro_output_body_class_init(KavroOutputBodyClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = kavro::gtk::finalize;
  GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
  stream->read_fn = kavro::gtk::read_now;
  stream->read_async = kavro::gtk::read_async;
  stream->read_finish = kavro::gtk::read_finish;
}

static void kavro_output_body_init(KavroOutputBody* self) { self->state = new kavro::gtk::BodyState(); }

namespace kavro::gtk {

// The caller owns the returned reference. `more` is first asked when a read finds `first` used up,
// not here.
GInputStream* output_body_new(std::string first, MoreOutput more, std::function<void()> ended) {
  auto* body = static_cast<KavroOutputBody*>(g_object_new(kavro_output_body_get_type(), nullptr));
  body->state->text = std::move(first);
  body->state->more = std::move(more);
  body->state->ended = std::move(ended);
  return G_INPUT_STREAM(body);
}

void output_body_feed(GInputStream* body) { try_fill(body); }

void output_body_finish(GInputStream* body) {
  // A waiting read has already found the text empty, so try_fill completes it with 0 and ends the
  // body. Without one, later reads drain the text first.
  state_of(body).finishing = true;
  try_fill(body);
}

}  // namespace kavro::gtk
