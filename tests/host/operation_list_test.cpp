// The host's operation table is the one list of what the page may call; docs/bridge.md's table of operations
// copies it for the interface side, whose tests hold bridge.js, the contract and the fake host to that copy.
// Here the copy is held to the table, both ways.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lib/host_operations.h"

namespace kavro {
namespace {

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
  std::ifstream file(KAVRO_BRIDGE_NOTES);
  ASSERT_TRUE(file) << "cannot read " << KAVRO_BRIDGE_NOTES;
  std::stringstream text;
  text << file.rdbuf();
  auto documented = documented_rows(text.str());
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

}  // namespace
}  // namespace kavro
