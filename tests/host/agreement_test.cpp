// What the host and the page must agree on, seen from the host; the interface's tests hold its side to the
// same files.
// - The host's operation table is the one list of what the page may call; docs/bridge.md's table of
//   operations copies it for the interface side, whose tests hold bridge.js and the contract to that copy.
//   Here the copy is held to the table, both ways.
// - Typing during a flood: the numbers in force are those of shared/typing.json.
// - The default shell: the host's rule gives the answers of shared/default_shell_cases.json.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "lib/host_operations.h"
#include "pty/flow_control.h"
#include "pty/shell_policy.h"
#include "pty/typing_pace.h"

namespace kavro {
namespace {

using nlohmann::json;

std::string file_text(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << "cannot read " << path;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

json shared_file(const std::string& name) { return json::parse(file_text(std::string(KAVRO_SHARED_DIR) + "/" + name)); }

constexpr const char* kHeading = "| Operation | Reached | Runs on | Arguments |";

// A row's first three cells as docs/bridge.md writes them; the arguments are the interface side's to check.
std::string row_text(const OperationTable::Listed& op) {
  return "| `" + op.name + "` | " + (op.reached == Reached::kByName ? "by name" : "invoke") + " | " +
         (op.runs == Runs::kOnCaller ? "caller" : "worker") + " |";
}

// The rows of the table under kHeading, by operation name, each cut after its third cell.
std::map<std::string, std::string> documented_rows(const std::string& markdown) {
  std::map<std::string, std::string> rows;
  std::istringstream lines(markdown);
  std::string line;
  bool in_table = false;
  while (std::getline(lines, line)) {
    if (!in_table) {
      in_table = line == kHeading;
      continue;
    }
    if (line.rfind('|', 0) != 0) break;
    const auto open = line.find('`');
    const auto close = open == std::string::npos ? open : line.find('`', open + 1);
    if (close == std::string::npos) continue;  // the rule under the heading
    std::size_t fourth_bar = 0;
    for (int bar = 0; bar < 4 && fourth_bar != std::string::npos; ++bar) {
      fourth_bar = line.find('|', bar == 0 ? 0 : fourth_bar + 1);
    }
    rows[line.substr(open + 1, close - open - 1)] =
        fourth_bar == std::string::npos ? line : line.substr(0, fourth_bar + 1);
  }
  return rows;
}

TEST(OperationList, DocumentedTableIsTheHostTable) {
  auto documented = documented_rows(file_text(KAVRO_BRIDGE_NOTES));
  ASSERT_FALSE(documented.empty()) << "docs/bridge.md has no table headed " << kHeading;

  const auto table = host_operations(HostServices{}, std::make_shared<WorkerPool>(1));
  std::string expected;
  for (const auto& op : table->listing()) {
    const std::string want = row_text(op);
    expected += want + "\n";
    auto found = documented.find(op.name);
    if (found == documented.end()) {
      ADD_FAILURE() << "the host's operation " << op.name << " is missing from docs/bridge.md: " << want;
      continue;
    }
    EXPECT_EQ(found->second, want) << "docs/bridge.md describes " << op.name << " otherwise than the host's table";
    documented.erase(found);
  }
  for (const auto& [name, line] : documented) {
    ADD_FAILURE() << "docs/bridge.md lists " << name << ", which the host's table does not have: " << line;
  }
  if (HasFailure()) std::cerr << "The host's table, as docs/bridge.md writes it (with an arguments cell each):\n" << expected;
}

TEST(TypingDuringFlood, NumbersInForceAreTheSharedOnes) {
  const json shared = shared_file("typing.json");
  EXPECT_EQ(typing::kLasts.count(), shared.at("typingLastsMs").get<long>());
  EXPECT_EQ(typing::kOutputHold.count(), shared.at("outputHoldMs").get<long>());
  EXPECT_EQ(pty::FlowControl::kTypingPauseAbove, shared.at("typingPauseAboveUnits").get<std::uint64_t>());
  EXPECT_EQ(pty::FlowControl::kTypingResumeBelow, shared.at("typingResumeBelowUnits").get<std::uint64_t>());
  // Narrower than the window of a flood nobody types into, or typing would not narrow it.
  EXPECT_LT(pty::FlowControl::kTypingResumeBelow, pty::FlowControl::kTypingPauseAbove);
  EXPECT_LT(pty::FlowControl::kTypingPauseAbove, pty::FlowControl::kResumeBelow);
}

TEST(DefaultShell, HostRuleGivesTheSharedAnswers) {
  const json cases = shared_file("default_shell_cases.json").at("cases");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    pty::ShellOffer offer;
    for (const auto& key : c.at("shells")) offer.shells.push_back({key.get<std::string>(), "", key.get<std::string>(), {}});
    if (!c.at("loginShell").is_null()) offer.login_shell = c.at("loginShell").get<std::string>();
    const pty::CatalogueShell* starts = pty::default_shell(offer);
    const json got = starts ? json(starts->key) : json(nullptr);
    EXPECT_EQ(got, c.at("starts")) << c.at("name").get<std::string>();
  }
}

}  // namespace
}  // namespace kavro
