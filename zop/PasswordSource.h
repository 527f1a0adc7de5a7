// PasswordSource: where zop takes an archive password from, for every
// command. In order of precedence:
//   --password-file FILE   the first line of FILE, without its line end
//   --password PASS        the text itself (visible to other users of the
//                          machine in the process list: discouraged)
//   ZOP_PASSWORD           the environment variable, when set and not empty
// The text is UTF-8; the password is its UTF-16 form, 1 to 127 units. The
// plain text never stays in zop's own buffers: it is wiped once it is in
// the core's ProtectedPassword.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zop/Arguments.h"

class ProtectedPassword;

namespace zop {

// The options every command accepts for it (append them to the command's own).
std::vector<OptionRule> passwordOptions();

// The help text lines of those options and the variable, for --help.
extern const char kPasswordHelp[];

enum class PasswordFrom { None, File, Option, Environment };

// Takes the password the command line or the environment gives into
// `password` and returns 0, `from` naming the source (None: no password
// given, `password` is left clear). On a problem prints it and returns the
// exit code: 2 (the text cannot be a password), 6 (the file cannot be read).
// The copies of a --password value held in `args` are wiped.
int takePassword(Arguments& args, ProtectedPassword& password, PasswordFrom* from);

// The UTF-16 units of a UTF-8 password text; false with `problem` set when
// the text is empty, not UTF-8, holds a zero byte or is longer than 127 units.
bool passwordUnits(const std::string& text, std::u16string* units, std::string* problem);

// The first line of `content`: up to the first "\n", without a "\r" before it.
std::string firstLine(const std::string& content);

// Overwrites a string's bytes (secrets) in a way the compiler keeps.
void wipeText(std::string& text);
void wipeText(std::u16string& text);

} // namespace zop
