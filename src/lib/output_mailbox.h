#pragma once
// Session output waiting for the page to take it. The PTY service's pump puts text in (its own thread); the
// page pulls it over the program's URI scheme (main thread), one answer per request: nothing is encoded as
// script, and what the page holds is what it asked for. A session's end is a mark behind its last output, so
// the page learns of the end only once it has taken everything before it. Only sessions the current page
// opened are kept: output of a closed session, or of one a page before it started, is dropped, so nothing
// of it stays behind and no page reads another's. One lock guards the streams, the waiting sets and the hold; it is
// held for a map update, never while the ready handler runs.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace kavro {

class OutputMailbox {
 public:
  struct Taken {
    // kReleased: the session was closed while the page waited; its request is answered with nothing.
    enum class Kind { kNothing, kOutput, kEnd, kReleased };
    Kind kind = Kind::kNothing;
    std::uint64_t gen = 0;
    std::string data;          // UTF-8 text, never empty for kOutput
    std::uint64_t units = 0;   // its length in UTF-16 code units, what the page acknowledges
  };

  // Called, outside the lock, with the id of a session the page is waiting for once something arrives for it.
  void set_ready_handler(std::function<void(const std::string&)> ready);

  // The page starts this session: its output is kept from now on, behind any older generation's.
  void open(const std::string& id, std::uint64_t gen);
  // The page let go of every generation of the session: what is kept goes, later output is dropped, and a
  // request waiting for it is released.
  void close(const std::string& id);
  // That generation never started (its spawn failed or was refused): its stream goes, so it cannot hold back
  // a later generation's output behind an end that will never come.
  void abandon(const std::string& id, std::uint64_t gen);
  // A new page: everything kept goes; the caller answers the old page's waiting requests itself.
  void reset();

  // Dropped unless the page opened that generation and it has not ended. Kept whole however much waits:
  // the page acknowledges exactly what it was given, and flow control bounds the rest once it does.
  void put(const std::string& id, std::uint64_t gen, std::string text);
  // The session of that generation has sent its last output.
  void end(const std::string& id, std::uint64_t gen);

  // A key is on its way to the page: nothing is handed out until `release`, so that the page's main thread
  // comes to the key instead of to more output. Output is still kept meanwhile (flow control bounds it).
  void hold();
  // Hands out again; every request that waited meanwhile is told.
  void release();

  // The oldest generation's output, all of it, or its end once that is all it holds. kNothing marks the
  // page as waiting for the session: the ready handler is called when something comes.
  Taken take(const std::string& id);
  // For an answer that goes on as output comes (its body streamed): more output of that generation only.
  // kEnd once the answer is done: that generation has ended and everything before its end is taken (the end
  // itself stays for the next request to take), or it is gone, or another generation is in front.
  // kReleased as for take; kNothing marks the page as waiting, as for take.
  Taken take_more(const std::string& id, std::uint64_t gen);

 private:
  struct Stream {
    std::uint64_t gen = 0;
    std::string data;
    std::uint64_t units = 0;
    bool ended = false;
  };
  Stream* stream_of(const std::string& id, std::uint64_t gen);  // under the lock; null when not open
  static Taken take_output(Stream& s);                           // under the lock; `s` holds output
  void notify_if_waiting(std::unique_lock<std::mutex>& lock, const std::string& id);

  std::mutex mu_;
  std::unordered_map<std::string, std::deque<Stream>> streams_;
  std::set<std::string> waiting_;
  std::set<std::string> released_;
  bool held_ = false;
  std::function<void(const std::string&)> ready_;
};

}  // namespace kavro
