// InstallerOptions: the options of `zop create` that shape an installer
// besides its archive — the module check, the installer's icon, start-window
// bitmap and version information (--icon, --banner, --version-info) and the
// check of its script (--strict).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/Scan.h"
#include "zop/Arguments.h"

namespace zop {

// The rules of these options, to add to the command's own.
std::vector<OptionRule> installerOptionRules();

// The help text of these options.
extern const char kInstallerOptionsHelp[];

// Without --sfx: the message for an installer option given anyway, or "".
std::string installerOptionWithoutModule(const Arguments& args);

// Checks that `module` (read from `path`) is one of our modules and gives it
// the installer's identity from the options. 0, or the exit code after the
// error was reported.
int prepareInstallerModule(const Arguments& args, const std::string& path, std::vector<uint8_t>* module);

// Checks the script (`comment`, stored UTF-16LE) against the payload and
// reports each finding as a warning "SCRIPT:LINE: ..."; with --strict any
// finding fails the command. 0, or the exit code after the error was reported.
int checkInstallerScript(const Arguments& args, const std::string& scriptFile, const std::vector<uint8_t>& comment,
                         const std::vector<ScanEntry>& entries);

} // namespace zop
