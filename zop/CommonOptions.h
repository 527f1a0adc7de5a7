// CommonOptions: the options that several commands share — how much they
// tell (-v, -q) and which names they leave out (--exclude, --exclude-from) —
// and the help text for them.
#pragma once

#include <vector>

#include "zop/Arguments.h"
#include "zop/NamePatterns.h"

namespace zop {

// The rules of -v/--verbose, -q/--quiet, --exclude and --exclude-from.
std::vector<OptionRule> commonOptions();

// Applies -v/-q to the console and the exclusions to `patterns`. Returns 0,
// or the exit code after a message (2 for -v with -q, 6 for an exclusion
// file that cannot be read).
int applyCommonOptions(const Arguments& args, const char* command, NamePatterns& patterns);

// The help lines of these options.
extern const char kCommonOptionsHelp[];

} // namespace zop
