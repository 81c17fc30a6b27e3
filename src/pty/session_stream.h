#pragma once
// A session's output stream as the page numbers it (docs/bridge.md, A page replaced): every byte the pump hands
// on since the spawn, at its offset, kept from the last checkpoint on (the journal, bounded in memory), and
// passed on to the page the session is bound to under the generation that page gave it. A session bound to no
// page (held) keeps printing into the journal only; once that reaches the bound, its reader waits (flow
// control), so nothing a held session prints is lost.
//
// Threads: on_output runs on the session's pump, on_exit on its exit watcher, the rest on the thread that
// delivers the page's calls. One lock guards the journal and the binding; the sink is called under it (the
// mailbox's own lock comes after it, never before), so a replay and the live output after it can neither
// miss nor double a byte.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "pty/event_sink.h"
#include "pty/flow_control.h"
#include "util/expected.h"

namespace kavro::pty {

// How much of a session's output after its last checkpoint is kept in memory.
inline constexpr std::size_t kJournalBound = std::size_t{16} << 20;

class SessionStream final : public EventSink {
 public:
  // What a page taking the session back is given: bytes `offset..end` replayed, then live output. `lost`: the
  // journal did not reach back to the offset asked for, so the replay starts at the oldest byte kept.
  struct Replay {
    std::uint64_t offset = 0;
    std::uint64_t end = 0;
    bool lost = false;
  };
  // The journal as it stands: bytes `from..from + text.size()` of the stream; `lost` when output after the
  // checkpoint at `checkpoint` is missing before `from`.
  struct Kept {
    std::uint64_t checkpoint = 0;
    std::uint64_t from = 0;
    std::string text;
    bool lost = false;
  };

  // What the journal's file is to get: its whole content again (after a checkpoint, or once it has grown to
  // twice the bound), or the bytes to append. `stamp` names the checkpoint it continues.
  struct JournalChange {
    bool rewrite = false;
    std::uint64_t stamp = 0;
    std::uint64_t from = 0;  // stream offset of the file's first byte
    std::string bytes;
  };

  SessionStream(std::string id, std::uint64_t gen, std::shared_ptr<EventSink> sink, std::shared_ptr<FlowControl> flow,
                std::size_t bound = kJournalBound);

  // The pump's piece of output and the exit watcher's end; `id` and `gen` are the spawn's and are ignored:
  // the binding decides where they go.
  bool on_output(const std::string& id, std::uint64_t gen, std::string text) override;
  void on_exit(const std::string& id, std::uint64_t gen) override;

  // The page is gone: output goes on into the journal only.
  void hold();
  // Binds the held session to generation `gen` and replays from `offset` into the sink (which has that
  // generation's stream open), then its end if it has ended. Flow control starts afresh. Fails, changing
  // nothing, when the session is bound to a page or `offset` is past its output.
  Expected<Replay> attach(std::uint64_t gen, std::uint64_t offset);
  // The page has everything up to `offset` in a checkpoint of generation `gen`: what comes before it goes.
  // False when the session is not that generation any more, or the offset is past its output.
  // With a `stamp` (not 0) the checkpoint is on disk under it: from now on the journal is written behind to
  // its file, and `changed` is called (under this stream's lock, so it only queues) when there is more.
  bool checkpoint(std::uint64_t gen, std::uint64_t offset, std::uint64_t stamp = 0);
  void set_journal_listener(std::function<void()> changed);
  // Whether checkpoint(gen, offset) would take them now.
  bool continues(std::uint64_t gen, std::uint64_t offset);
  // The journal writer's thread: what its file has not got yet; nothing when it has everything, or the
  // session's checkpoint is not on disk.
  std::optional<JournalChange> take_journal_change();

  bool held();
  bool ended();
  std::optional<std::uint64_t> bound_gen();
  Kept kept();

 private:
  void drop_before(std::uint64_t offset);  // under the lock
  std::string text_from(std::uint64_t offset) const;  // under the lock

  const std::string id_;
  const std::shared_ptr<EventSink> sink_;
  const std::shared_ptr<FlowControl> flow_;
  const std::size_t bound_;

  std::mutex mu_;
  std::optional<std::uint64_t> gen_;  // none while held
  std::deque<std::string> pieces_;    // the journal, each piece as the pump handed it on
  std::uint64_t from_ = 0;            // offset of the first byte kept
  std::uint64_t end_ = 0;             // offset after the last byte
  std::size_t size_ = 0;              // bytes kept
  std::uint64_t checkpoint_ = 0;
  bool lost_ = false;
  bool ended_ = false;
  // The journal's file: the checkpoint it continues (0: none on disk), its first byte, how far it is written,
  // and whether it is to be written whole again.
  std::uint64_t stamp_ = 0;
  std::uint64_t file_from_ = 0;
  std::uint64_t written_ = 0;
  bool rewrite_ = false;
  std::function<void()> changed_;
};

}  // namespace kavro::pty
