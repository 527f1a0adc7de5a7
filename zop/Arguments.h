// Arguments: GNU-style parsing of one command's arguments. Long options are
// written "--name value" or "--name=value" and may be shortened to any
// unique prefix; short options "-C DIR" or "-CDIR"; options and operands may
// come in any order; "--" ends the options.
#pragma once

#include <string>
#include <vector>

namespace zop {

struct OptionRule {
  const char* longName; // without the dashes
  char shortName;       // 0: none
  bool takesValue;
};

struct ParsedOption {
  std::string name;  // the long name of the rule it matched
  std::string value; // empty for options without a value
};

class Arguments {
public:
  // False with `error` set when an option is unknown, ambiguous or lacks its value.
  bool parse(const std::vector<std::string>& args, const std::vector<OptionRule>& rules);

  bool has(const std::string& name) const;
  // The value of the last occurrence, or `fallback`.
  std::string value(const std::string& name, const std::string& fallback = "") const;

  std::vector<ParsedOption> options; // in command-line order
  std::vector<std::string> operands; // everything that is not an option
  std::string error;                 // set when parse fails
};

} // namespace zop
