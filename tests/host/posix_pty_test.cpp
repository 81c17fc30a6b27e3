// The POSIX pseudo-terminal backend on its own: what a reader gets around the close of the terminal, and
// how a wait for the shell ends.
#include <gtest/gtest.h>

#include <future>

#include "platform/pseudo_terminal.h"
#include "support.h"

namespace kavro::platform {
namespace {

using namespace test;

std::string read_all(PtyReader& reader) {
  std::string out;
  char buf[8192];
  for (;;) {
    auto n = reader.read(buf, sizeof buf);
    if (!n.ok() || *n == 0) return out;
    out.append(buf, *n);
  }
}

TEST(PosixPty, OutputStillBufferedWhenTheTerminalClosesIsDelivered) {
  auto system = native_pty_system();
  auto pair = system->open_pair({24, 80});
  ASSERT_TRUE(pair.ok()) << pair.error();
  CommandBuilder cmd;
  cmd.program = "/bin/bash";
  cmd.args = {"--norc", "--noprofile", "-c", "seq 1 500"};  // under 2 KB: it fits the buffer, so it ends
  auto child = pair->slave->spawn_command(cmd);
  ASSERT_TRUE(child.ok()) << child.error();
  auto reader = std::move(*pair->master->try_clone_reader());
  pair->slave.reset();
  ASSERT_TRUE((*child)->wait().ok());

  // Nothing was read while the program ran; the terminal closes before the reader starts.
  pair->master.reset();
  std::string out = read_all(*reader);
  EXPECT_EQ(out.substr(0, 9), "1\r\n2\r\n3\r\n");
  EXPECT_NE(out.find("499\r\n500\r\n"), std::string::npos) << out.size() << " bytes";
}

TEST(PosixPty, ClosingEndsAReaderWhoseTerminalAnotherProcessKeepsOpen) {
  auto system = native_pty_system();
  auto pair = system->open_pair({24, 80});
  ASSERT_TRUE(pair.ok());
  CommandBuilder cmd;
  cmd.program = "/bin/bash";
  cmd.args = {"--norc", "--noprofile", "-c", "sleep 30"};  // holds the terminal, writes nothing
  auto child = pair->slave->spawn_command(cmd);
  ASSERT_TRUE(child.ok());
  auto reader = std::move(*pair->master->try_clone_reader());
  pair->slave.reset();
  auto result = std::async(std::launch::async, [&] { return read_all(*reader); });
  ASSERT_EQ(result.wait_for(100ms), std::future_status::timeout);
  pair->master.reset();
  EXPECT_EQ(result.wait_for(5s), std::future_status::ready);
  (void)(*child)->clone_killer()->kill();
  (void)(*child)->wait();
}

TEST(PosixPty, AWaitForTheShellEndsWithItOrWhenInterrupted) {
  for (const bool interrupt : {false, true}) {
    auto system = native_pty_system();
    auto pair = system->open_pair({24, 80});
    ASSERT_TRUE(pair.ok());
    CommandBuilder cmd;
    cmd.program = "/bin/bash";
    cmd.args = {"--norc", "--noprofile", "-c", "read line"};  // ends at the first line of input
    auto child = std::move(*pair->slave->spawn_command(cmd));
    auto writer = std::move(*pair->master->take_writer());

    auto wait = std::async(std::launch::async, [&] { return child->wait_unless_interrupted(); });
    ASSERT_EQ(wait.wait_for(100ms), std::future_status::timeout);
    if (interrupt) {
      child->interrupt_wait();
    } else {
      ASSERT_TRUE(writer->write_all("x\n", 2).ok());
    }
    ASSERT_EQ(wait.wait_for(5s), std::future_status::ready) << interrupt;
    EXPECT_EQ(wait.get(), !interrupt);
    EXPECT_EQ(child->wait_unless_interrupted(), !interrupt) << "a later wait ends the same way";
    (void)child->clone_killer()->kill();
    ASSERT_TRUE(child->wait().ok());
  }
}

}  // namespace
}  // namespace kavro::platform
