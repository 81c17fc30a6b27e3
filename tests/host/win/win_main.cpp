// The Windows host tests' entry point. Started with --kavro-helper, the same program stands in for a shell's
// process tree in the containment tests (win_helper.h).
#include <gtest/gtest.h>

#include <cstring>

#include "win_helper.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--kavro-helper") == 0) return kavro::test::run_helper(argc - 2, argv + 2);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
