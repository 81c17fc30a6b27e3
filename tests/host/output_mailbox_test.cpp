#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/output_mailbox.h"
#include "lib/pty_events.h"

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

TEST(OutputMailbox, UnreadOutputKeepsTheNewestFromACharacter) {
  Recorded r;
  const std::string wide = "\xe6\xbc\xa2";  // three bytes, one unit
  std::string text;
  while (text.size() <= OutputMailbox::kUnreadLimit) text += wide;
  r.mailbox->put("t", 1, text + "end");
  auto taken = r.mailbox->take("t");
  EXPECT_LE(taken.data.size(), OutputMailbox::kUnreadLimit);
  EXPECT_GT(taken.data.size(), OutputMailbox::kUnreadLimit - 3);
  EXPECT_EQ(taken.data.substr(0, 3), wide);
  EXPECT_EQ(taken.data.substr(taken.data.size() - 3), "end");
  EXPECT_EQ(taken.units, (taken.data.size() - 3) / 3 + 3);
}

}  // namespace
}  // namespace kavro
