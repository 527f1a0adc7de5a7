// CommonOptions: the options that several commands share — how much they
// tell (-v, -q) and which names they leave out (--exclude, --exclude-from) —
// and the help text for them.
#pragma once

#include <vector>

#include "zop/Arguments.h"
#include "zop/NamePatterns.h"

namespace zop {

// Applies -v/-q to the console and the exclusions to `patterns`. Returns 0,
// or the exit code after a message (2 for -v with -q, 6 for an exclusion
// file that cannot be read).
int applyCommonOptions(const Arguments& args, const char* command, NamePatterns& patterns);

// The rules `own` of a command followed by the shared ones: -v/--verbose,
// -q/--quiet, --exclude and --exclude-from.
std::vector<OptionRule> withCommonOptions(std::vector<OptionRule> own);

// The operands of a command that reads an archive (extract, list, test):
// the archive must be named; the shared options are applied and every
// further operand selects members. Returns 0, or the exit code after a
// message.
int applyReadingOperands(const Arguments& args, const char* command, NamePatterns& selection);

// The help lines of these options.
extern const char kCommonOptionsHelp[];

} // namespace zop
