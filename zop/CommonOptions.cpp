// The options several commands share.
#include "zop/CommonOptions.h"

#include <cerrno>
#include <cstring>

#include "zop/Commands.h"
#include "zop/Console.h"

namespace zop {

// Adds the shared options to a command's rules and, once Arguments::parse has filled an Arguments
// object, acts on them. Verbosity goes to the console's process-wide setting, while exclusions and
// member names go to the caller's NamePatterns. A nonzero result is an exit code whose message has
// already been printed, so the caller has only to return it.
std::vector<OptionRule> withCommonOptions(std::vector<OptionRule> own) {
  // These long names are the keys applyCommonOptions looks up, so both places must change
  // together.
  own.insert(own.end(), {{"verbose", 'v', false}, {"quiet", 'q', false}, {"exclude", 0, true}, {"exclude-from", 0, true}});
  return own;
}

const char kCommonOptionsHelp[] =
    "  --exclude PATTERN     leave out names matching the shell pattern PATTERN\n"
    "                        (repeatable): it may match the whole name or its\n"
    "                        end after a \"/\", and leaves a folder out with\n"
    "                        everything in it (\"*.o\", \"build\", \"docs/*.tmp\")\n"
    "  --exclude-from FILE   the same for every line of FILE\n"
    "  -v, --verbose         name every file as it is processed\n"
    "  -q, --quiet           print errors only\n";

int applyCommonOptions(const Arguments& args, const char* command, NamePatterns& patterns) {
  if (args.has("verbose") && args.has("quiet")) return usageError(command, "give -v or -q, not both");
  console::setVerbosity(args.has("quiet")     ? console::Verbosity::Quiet
                        : args.has("verbose") ? console::Verbosity::Verbose
                                              : console::Verbosity::Normal);
  // Walks the whole list because Arguments::value would give only the last occurrence, and
  // "--exclude a --exclude b" must add both patterns.
  for (const ParsedOption& o : args.options) {
    if (o.name == "exclude") patterns.addExclusion(o.value);
    if (o.name == "exclude-from" && !patterns.addExclusionsFrom(o.value)) {
      console::error("cannot read the exclusion file " + o.value + ": " + strerror(errno));
      return 6;
    }
  }
  return 0;
}

int applyReadingOperands(const Arguments& args, const char* command, NamePatterns& selection) {
  if (args.operands.empty()) return usageError(command, "missing archive name");
  // Any nonzero code leaves here, before a member is added.
  if (int code = applyCommonOptions(args, command, selection)) return code;
  // Operand 0 is the archive, so selection starts at 1.
  for (size_t i = 1; i < args.operands.size(); i++) selection.addMember(args.operands[i]);
  return 0;
}

} // namespace zop
