// The exit code rule of the run: a setup program's exit code plus 1000 (the
// largest seen) wins over the code held by the error state. After a relaunch
// the elevated copy did the work: its exit code is the run's.
#pragma once

#include "state/SfxState.h"

// Records a setup program's exit code when SetupCode is on: code + 1000 in
// 32-bit unsigned arithmetic, kept when greater than the value so far.
void noteSetupExitCode(SfxState& state, uint32_t code);
// Records the exit code of the elevated copy this instance waited for.
void noteElevatedExitCode(SfxState& state, uint32_t code);
// The code the process ends with.
uint32_t finalExitCode(const SfxState& state, uint32_t errorStateCode);
