#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/output_mailbox.h"
#include "lib/pty_events.h"
#include "pty/flow_control.h"

namespace kavro {
namespace {

using Kind = OutputMailbox::Taken::Kind;

struct Recorded {
  std::shared_ptr<OutputMailbox> mailbox = std::make_shared<OutputMailbox>();
  std::vector<std::string> ready;
  Recorded() {
    mailbox->set_ready_handler([this](const std::string& id) { ready.push_back(id); });
  }
};

TEST(OutputMailbox, OutputIsTakenWholeWithItsGenerationThenTheEnd) {
  Recorded r;
  PtyEvents events(r.mailbox);
  const std::uint64_t big = 18446744073709551615u;  // generations are 64 bits wide, all of them
  r.mailbox->open("tab-1", big);
  EXPECT_TRUE(events.on_output("tab-1", big, "h\u00e9 "));
  EXPECT_TRUE(events.on_output("tab-1", big, "\xf0\x9f\x99\x82\x1b[0m"));
  events.on_exit("tab-1", big);

  auto out = r.mailbox->take("tab-1");
  EXPECT_EQ(out.kind, Kind::kOutput);
  EXPECT_EQ(out.gen, big);
  EXPECT_EQ(out.data, "h\u00e9 \xf0\x9f\x99\x82\x1b[0m");
  EXPECT_EQ(out.units, 3u + 2u + 4u);  // the emoji is two UTF-16 units
  // The end only once the output before it is taken, and only once.
  auto end = r.mailbox->take("tab-1");
  EXPECT_EQ(end.kind, Kind::kEnd);
  EXPECT_EQ(end.gen, big);
  EXPECT_EQ(r.mailbox->take("tab-1").kind, Kind::kNothing);
  EXPECT_TRUE(r.ready.empty());
}

TEST(OutputMailbox, AWaitingPageIsToldOnceWhenSomethingArrives) {
  Recorded r;
  r.mailbox->open("a", 1);
  r.mailbox->open("b", 1);
  r.mailbox->put("a", 1, "x");
  EXPECT_TRUE(r.ready.empty());  // nobody was waiting
  (void)r.mailbox->take("a");
  EXPECT_EQ(r.mailbox->take("a").kind, Kind::kNothing);
  r.mailbox->put("b", 1, "other session");
  EXPECT_TRUE(r.ready.empty());
  r.mailbox->put("a", 1, "y");
  r.mailbox->put("a", 1, "z");
  EXPECT_EQ(r.ready, std::vector<std::string>{"a"});
  EXPECT_EQ(r.mailbox->take("a").data, "yz");

  EXPECT_EQ(r.mailbox->take("a").kind, Kind::kNothing);
  r.mailbox->end("a", 1);
  EXPECT_EQ(r.ready, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(r.mailbox->take("a").kind, Kind::kEnd);
}

TEST(OutputMailbox, AnOlderGenerationIsTakenToItsEndFirst) {
  Recorded r;
  r.mailbox->open("t", 1);
  r.mailbox->open("t", 2);
  r.mailbox->put("t", 1, "old");
  r.mailbox->put("t", 2, "new");
  r.mailbox->end("t", 1);
  r.mailbox->put("t", 1, "after its end");  // dropped: nothing follows an end

  const std::vector<std::pair<Kind, std::string>> expected = {
      {Kind::kOutput, "old"}, {Kind::kEnd, ""}, {Kind::kOutput, "new"}, {Kind::kNothing, ""}};
  std::vector<std::uint64_t> gens;
  for (const auto& [kind, data] : expected) {
    auto taken = r.mailbox->take("t");
    EXPECT_EQ(taken.kind, kind);
    EXPECT_EQ(taken.data, data);
    gens.push_back(taken.gen);
  }
  EXPECT_EQ(gens, (std::vector<std::uint64_t>{1, 1, 2, 0}));
}

// A spawn that failed, or that a replaced page asked for, opened a stream that will never end: left in
// place it would hold back every later generation of that id.
TEST(OutputMailbox, AnAbandonedGenerationHoldsBackNothing) {
  Recorded r;
  r.mailbox->open("t", 1);
  EXPECT_EQ(r.mailbox->take("t").kind, Kind::kNothing);  // the page waits
  r.mailbox->open("t", 2);
  r.mailbox->put("t", 2, "new");
  EXPECT_EQ(r.mailbox->take("t").kind, Kind::kNothing);  // still behind generation 1; the page waits again
  r.ready.clear();
  r.mailbox->abandon("t", 1);
  EXPECT_EQ(r.ready, (std::vector<std::string>{"t"}));
  auto taken = r.mailbox->take("t");
  EXPECT_EQ(taken.kind, Kind::kOutput);
  EXPECT_EQ(taken.gen, 2U);
  EXPECT_EQ(taken.data, "new");
}

// A page slow to take its first answer (flow control is off until it acknowledges) must still get every
// byte, and units that add up to what the reader counted: any shortfall would stay unacknowledged for good
// and hold the session's output once flow control is on.
TEST(OutputMailbox, ABacklogIsKeptWholeAndCountedAsTheReaderCountedIt) {
  Recorded r;
  r.mailbox->open("t", 1);
  const std::string piece = "\xe6\xbc\xa2 \xf0\x9f\x99\x82\x1b[0m line\r\n";  // one, two and one-unit characters
  std::string all;
  std::uint64_t counted = 0;
  while (all.size() <= (std::size_t{24} << 20)) {
    r.mailbox->put("t", 1, piece);
    all += piece;
    counted += pty::FlowControl::utf16_units(piece);
  }
  auto taken = r.mailbox->take("t");
  EXPECT_EQ(taken.data.size(), all.size());
  EXPECT_TRUE(taken.data == all);
  EXPECT_EQ(taken.units, counted);
}

// What the page reads is what it opened since it loaded: a closed tab, a session of the page before a
// reload (whose ids the new page reuses) and a session never opened leave nothing behind and reach no one.
TEST(OutputMailbox, OnlyOpenSessionsOfTheCurrentPageAreKept) {
  struct Case {
    const char* name;
    std::function<void(OutputMailbox&)> before;  // with "t" generation 1 open and holding "old"
  };
  const std::vector<Case> cases = {
      {"closed by the page", [](OutputMailbox& m) { m.close("t"); }},
      {"a new page loaded", [](OutputMailbox& m) { m.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded r;
    r.mailbox->open("t", 1);
    r.mailbox->put("t", 1, "old");
    c.before(*r.mailbox);
    // The old session goes on printing and then ends: none of it is kept.
    r.mailbox->put("t", 1, "late");
    r.mailbox->end("t", 1);
    r.mailbox->put("never-opened", 1, "x");
    r.mailbox->end("never-opened", 1);
    EXPECT_EQ(r.mailbox->take("never-opened").kind, Kind::kNothing);
    EXPECT_EQ(r.mailbox->take("t").kind, Kind::kNothing);
    // The same id opened again, even with the same generation, starts empty and gets its own output only.
    r.mailbox->open("t", 1);
    r.mailbox->put("t", 1, "new");
    auto taken = r.mailbox->take("t");
    EXPECT_EQ(taken.kind, Kind::kOutput);
    EXPECT_EQ(taken.data, "new");
    EXPECT_EQ(r.mailbox->take("t").kind, Kind::kNothing);
  }
}

TEST(OutputMailbox, ClosingReleasesTheRequestThatWaitedForIt) {
  Recorded r;
  r.mailbox->open("t", 1);
  EXPECT_EQ(r.mailbox->take("t").kind, Kind::kNothing);
  r.mailbox->close("t");
  EXPECT_EQ(r.ready, std::vector<std::string>{"t"});
  // The waiting request gets nothing, once, even when the id is opened again before it is answered.
  r.mailbox->open("t", 2);
  r.mailbox->put("t", 2, "for the next request");
  EXPECT_EQ(r.mailbox->take("t").kind, Kind::kReleased);
  EXPECT_EQ(r.mailbox->take("t").data, "for the next request");
  // Nobody waiting: closing tells no one.
  r.mailbox->close("t");
  EXPECT_EQ(r.ready.size(), 1u);
}

// A streamed answer reads on within its own generation and stops at anything else, leaving the end mark and
// a newer generation's output for the next request.
TEST(OutputMailbox, AStreamedAnswerReadsOnOnlyWithinItsGeneration) {
  Recorded r;
  r.mailbox->open("t", 1);
  r.mailbox->put("t", 1, "first");
  EXPECT_EQ(r.mailbox->take("t").data, "first");

  EXPECT_EQ(r.mailbox->take_more("t", 1).kind, Kind::kNothing);  // waits, and is told when more comes
  r.mailbox->put("t", 1, "more \xf0\x9f\x99\x82");
  EXPECT_EQ(r.ready, std::vector<std::string>{"t"});
  auto more = r.mailbox->take_more("t", 1);
  EXPECT_EQ(more.kind, Kind::kOutput);
  EXPECT_EQ(more.data, "more \xf0\x9f\x99\x82");
  EXPECT_EQ(more.units, 5u + 2u);

  r.mailbox->open("t", 2);
  r.mailbox->put("t", 2, "new");
  r.mailbox->put("t", 1, "last");
  r.mailbox->end("t", 1);
  EXPECT_EQ(r.mailbox->take_more("t", 1).data, "last");
  EXPECT_EQ(r.mailbox->take_more("t", 1).kind, Kind::kEnd);
  EXPECT_EQ(r.mailbox->take_more("t", 1).kind, Kind::kEnd);  // the end mark is not taken by the stream
  EXPECT_EQ(r.mailbox->take("t").kind, Kind::kEnd);
  EXPECT_EQ(r.mailbox->take_more("t", 1).kind, Kind::kEnd);  // generation 2 is in front now
  auto next = r.mailbox->take("t");
  EXPECT_EQ(next.gen, 2u);
  EXPECT_EQ(next.data, "new");

  // Closed while the stream waited: released, like a waiting request.
  EXPECT_EQ(r.mailbox->take_more("t", 2).kind, Kind::kNothing);
  r.mailbox->close("t");
  EXPECT_EQ(r.mailbox->take_more("t", 2).kind, Kind::kReleased);
  EXPECT_EQ(r.mailbox->take_more("t", 2).kind, Kind::kEnd);
}

// While a key is on its way to the page nothing is handed out, but nothing is lost either: what comes meanwhile
// is kept in order, and every request that waited is told once the hold ends.
TEST(OutputMailbox, AHoldKeepsOutputBackUntilReleased) {
  Recorded r;
  r.mailbox->open("a", 1);
  r.mailbox->open("b", 1);
  r.mailbox->open("c", 1);
  r.mailbox->put("a", 1, "before ");
  EXPECT_EQ(r.mailbox->take("a").data, "before ");
  r.mailbox->put("c", 1, "c waits");

  r.mailbox->hold();
  r.mailbox->put("a", 1, "during");
  r.mailbox->put("b", 1, "b's");
  r.mailbox->end("b", 1);
  EXPECT_EQ(r.mailbox->take_more("a", 1).kind, Kind::kNothing);
  EXPECT_EQ(r.mailbox->take("b").kind, Kind::kNothing);
  r.mailbox->put("a", 1, " the hold");
  EXPECT_TRUE(r.ready.empty());  // a hold is not ended by output
  // A closed session's waiting request is still released at once.
  EXPECT_EQ(r.mailbox->take("c").kind, Kind::kNothing);
  r.mailbox->close("c");
  EXPECT_EQ(r.ready, std::vector<std::string>{"c"});
  EXPECT_EQ(r.mailbox->take("c").kind, Kind::kReleased);

  r.mailbox->release();
  EXPECT_EQ(r.ready, (std::vector<std::string>{"c", "a", "b"}));
  auto a = r.mailbox->take_more("a", 1);
  EXPECT_EQ(a.data, "during the hold");
  EXPECT_EQ(a.units, 15u);
  EXPECT_EQ(r.mailbox->take("b").data, "b's");
  EXPECT_EQ(r.mailbox->take("b").kind, Kind::kEnd);

  // Released twice, or never held: nobody is told again.
  r.mailbox->release();
  EXPECT_EQ(r.ready.size(), 3u);
}

}  // namespace
}  // namespace kavro
