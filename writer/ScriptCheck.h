// ScriptCheck: what zop tells the author of an installer about its script
// when the installer is built. The script is read with the module's own
// line, field and block reading (script/), so the check sees the lines the
// installer will see; it reports, with the line number:
//   - names that are no command (with the nearest command name), and
//     command names with spaces around them (the installer ignores both);
//   - lines cut for being longer than 4096 characters;
//   - commands without the value they need, or with one that does nothing;
//   - Text and License blocks without their closing "}" line;
//   - programs of Setup and Presetup, and the source and icon of Shortcut,
//     named relative to the destination but not in the payload.
// Empty lines and lines beginning with ";" are comments and pass. Values
// with environment variables (%NAME%) and absolute names are not checked
// against the payload: they are resolved on the installing machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zop {

struct ScriptWarning {
  uint32_t line;       // 1-based line of the script file
  std::string message; // UTF-8
};

// `script` is the installer's comment (UTF-16); `payload` the names stored
// in the archive (files and folders, with either separator).
std::vector<ScriptWarning> checkScript(const std::u16string& script, const std::vector<std::u16string>& payload);

// The command name nearest to `name` (ASCII case ignored), or "" when none
// is within two edits.
std::string nearestScriptCommand(const std::u16string& name);

} // namespace zop
