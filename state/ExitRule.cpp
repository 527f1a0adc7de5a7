// The exit code rule.
#include "state/ExitRule.h"

void noteSetupExitCode(SfxState& state, uint32_t code) {
  uint32_t value = code + 1000u; // wraps: 4294967295 + 1000 gives 999
  if (value > state.setupExitCode) state.setupExitCode = value;
}

uint32_t finalExitCode(const SfxState& state, uint32_t errorStateCode) {
  return state.setupExitCode != 0 ? state.setupExitCode : errorStateCode;
}
