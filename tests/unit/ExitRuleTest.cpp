// Tests of the exit code rule: a setup program's exit code plus 1000 (the
// largest seen, in 32-bit unsigned arithmetic) wins over the error state's
// code; without one the error state's code is the process's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "state/ExitRule.h"

namespace {

TEST(ExitRuleTest, SetupCodesAndTheFinalExitCode) {
  struct Case {
    std::vector<uint32_t> setupCodes; // noted in this order
    uint32_t errorStateCode;
    uint32_t expected;
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{}, 3, 3},
      {{}, 255, 255},
      {{0}, 0, 1000},             // a setup program that returned 0 still counts
      {{0}, 9, 1000},
      {{3}, 9, 1003},             // whatever the error state holds
      {{5, 2}, 0, 1005},          // the largest wins...
      {{2, 5}, 0, 1005},          // ...in either order
      {{4294967295u}, 3, 999},    // 4294967295 + 1000 wraps to 999
      {{5, 4294967295u}, 0, 1005}, // the wrapped value is smaller than 1005
      {{4294967295u, 5}, 0, 1005},
      {{4294966296u}, 3, 3},      // wraps to 0: counts as none
      {{4294966295u}, 0, 4294967295u},
  };
  for (const Case& c : cases) {
    std::unique_ptr<SfxState> state(new SfxState());
    std::string trace;
    for (uint32_t code : c.setupCodes) {
      noteSetupExitCode(*state, code);
      trace += std::to_string(code) + " ";
    }
    EXPECT_EQ(finalExitCode(*state, c.errorStateCode), c.expected)
        << "setup codes " << trace << "error state " << c.errorStateCode;
  }
}

TEST(ExitRuleTest, AnElevatedCopysExitCodeIsTheRuns) {
  // After a relaunch the first instance extracted nothing itself: whatever
  // its own record holds, the copy's code (a failure or a setup program's
  // code plus 1000 in the copy) is the one the run ends with.
  struct Case {
    uint32_t copyCode;
    uint32_t errorStateCode;
  } cases[] = {{0, 0}, {3, 0}, {9, 0}, {255, 0}, {1007, 0}, {0, 1}, {5, 1}, {2, 2}};
  for (const Case& c : cases) {
    std::unique_ptr<SfxState> state(new SfxState());
    EXPECT_EQ(finalExitCode(*state, c.errorStateCode), c.errorStateCode); // no copy yet
    noteElevatedExitCode(*state, c.copyCode);
    EXPECT_EQ(finalExitCode(*state, c.errorStateCode), c.copyCode)
        << "copy " << c.copyCode << ", error state " << c.errorStateCode;
  }
}

TEST(ExitRuleTest, SetupExitCodeOnlyGrows) {
  std::unique_ptr<SfxState> state(new SfxState());
  noteSetupExitCode(*state, 7);
  EXPECT_EQ(state->setupExitCode, 1007u);
  noteSetupExitCode(*state, 1);
  EXPECT_EQ(state->setupExitCode, 1007u);
  noteSetupExitCode(*state, 8);
  EXPECT_EQ(state->setupExitCode, 1008u);
}

} // namespace
