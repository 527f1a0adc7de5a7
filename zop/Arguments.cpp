// GNU-style argument parsing.
#include "zop/Arguments.h"

namespace zop {

// Turns an argument list into options and operands by matching each argument against the caller's
// rules. parse appends to the object's lists and stops at the first argument it cannot accept,
// with the reason in error and the entries gathered before it still in place. An option is stored
// under its rule's full long name whichever spelling was typed, so has and value are asked for
// that name.
bool Arguments::parse(const std::vector<std::string>& args, const std::vector<OptionRule>& rules) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // The + 1 skips the "--" itself. What follows is taken unexamined, so "-- -v" gives the
      // operand "-v".
      operands.insert(operands.end(), args.begin() + (long)i + 1, args.end());
      return true;
    }
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      size_t eq = arg.find('=');
      // For "--exclude=build" eq is 9, so seven characters from position 2 give "exclude".
      std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const OptionRule* match = nullptr;
      int matches = 0;
      for (const OptionRule& rule : rules) {
        std::string full = rule.longName;
        // An exact name beats longer names that begin with it. Without this "--exclude" would also
        // count "exclude-from" and be ambiguous, as "--excl" is.
        if (full == name) {
          match = &rule;
          matches = 1;
          break;
        }
        if (full.compare(0, name.size(), name) == 0) match = &rule, matches++;
      }
      if (matches == 0) {
        error = "unknown option --" + name;
        return false;
      }
      if (matches > 1) {
        error = "ambiguous option --" + name;
        return false;
      }
      ParsedOption option{match->longName, ""};
      if (match->takesValue) {
        if (eq != std::string::npos) {
          option.value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          // Advancing i consumes the next argument, even one that starts with a dash: "--exclude
          // -v" makes "-v" the pattern.
          option.value = args[++i];
        } else {
          error = "option --" + option.name + " needs a value";
          return false;
        }
      } else if (eq != std::string::npos) {
        error = "option --" + option.name + " takes no value";
        return false;
      }
      options.push_back(option);
      continue;
    }
    // A lone "-" fails the size test and becomes an operand.
    if (arg.size() > 1 && arg[0] == '-') {
      // A cluster of short options; one that takes a value ends it.
      for (size_t k = 1; k < arg.size(); k++) {
        const OptionRule* match = nullptr;
        for (const OptionRule& rule : rules)
          if (rule.shortName != 0 && rule.shortName == arg[k]) match = &rule;
        if (match == nullptr) {
          error = std::string("unknown option -") + arg[k];
          return false;
        }
        ParsedOption option{match->longName, ""};
        if (match->takesValue) {
          if (k + 1 < arg.size()) {
            // The rest of the cluster is the value, so with "-vCDIR" v is stored first and C then
            // gets "DIR".
            option.value = arg.substr(k + 1);
          } else if (i + 1 < args.size()) {
            option.value = args[++i];
          } else {
            error = std::string("option -") + arg[k] + " needs a value";
            return false;
          }
          options.push_back(option);
          break;
        }
        options.push_back(option);
      }
      continue;
    }
    operands.push_back(arg);
  }
  return true;
}

bool Arguments::has(const std::string& name) const {
  for (const ParsedOption& o : options)
    if (o.name == name) return true;
  return false;
}

std::string Arguments::value(const std::string& name, const std::string& fallback) const {
  // The fallback stands only when the option is absent; one given with an empty value yields the
  // empty string.
  std::string result = fallback;
  for (const ParsedOption& o : options)
    if (o.name == name) result = o.value;
  return result;
}

} // namespace zop
