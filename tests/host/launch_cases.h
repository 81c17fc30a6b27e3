#pragma once
// A table of shell starts and how integration starts each: shared by the Linux and the Git Bash rules.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pty/shell_integration.h"

namespace kavro::test {

struct LaunchCase {
  std::string shell;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::optional<std::vector<std::string>> launched_args;  // nothing: started without integration
  std::map<std::string, std::string> env_set;
};

using LaunchRule = std::function<std::optional<pty::IntegratedLaunch>(
    const std::string& shell, const std::vector<std::string>& args, const std::vector<std::string>& env)>;

inline void expect_launches(const std::vector<LaunchCase>& cases, const LaunchRule& rule) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell + " " + testing::PrintToString(c.args));
    auto launch = rule(c.shell, c.args, c.env);
    ASSERT_EQ(launch.has_value(), c.launched_args.has_value());
    if (!launch) continue;
    EXPECT_EQ(launch->args, *c.launched_args);
    EXPECT_EQ(launch->env_set, c.env_set);
  }
}

}  // namespace kavro::test
