// The module's command line: switches "-d", "-p", "-s", "-s1", "-s2", "-sp"
// and "-el" (letters in either case, "/" or "-").
#pragma once

#include "state/SfxState.h"

// Parses the whole command line (the first token, the program, is skipped)
// into `state`. Later switches of the same kind replace earlier ones.
void parseCommandLine(const WChar* commandLine, SfxState& state);
