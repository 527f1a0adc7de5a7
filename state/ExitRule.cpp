// The exit code rule.
#include "state/ExitRule.h"

void noteSetupExitCode(SfxState& state, uint32_t code) {
  uint32_t value = code + 1000u; // wraps: 4294967295 + 1000 gives 999
  if (value > state.setupExitCode) state.setupExitCode = value;
}

void noteElevatedExitCode(SfxState& state, uint32_t code) {
  state.elevatedChildEnded = true;
  state.elevatedExitCode = code;
}

uint32_t finalExitCode(const SfxState& state, uint32_t errorStateCode) {
  if (state.setupExitCode != 0) return state.setupExitCode;
  // This instance only started the copy (its own record says nothing about
  // the extraction): a failed copy must not end as a success here.
  if (state.elevatedChildEnded) return state.elevatedExitCode;
  return errorStateCode;
}
