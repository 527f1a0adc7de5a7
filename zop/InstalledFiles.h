// InstalledFiles: where zop finds the files it ships with — the
// self-extractor modules and the message tables — whether it runs from the
// build tree (build/bin, next to the modules) or from an installation made
// with `cmake --install` (PREFIX/bin/zop, PREFIX/share/ostrel/ostrel.sfx,
// PREFIX/share/ostrel/lang/en.txt).
#pragma once

#include <string>
#include <vector>

namespace zop {

// The folder that holds the running zop program.
std::string programFolder();

// The folders searched for a module named without a folder, in order:
// $OSTREL_MODULES (when set), the program's folder, "../share/ostrel" from it.
std::vector<std::string> moduleFolders();

// The module file for a --sfx value: the value itself when it names an
// existing file; otherwise, for a bare name (no "/"), that name in the first
// module folder that has it. Empty when there is none.
std::string findModuleFile(const std::string& value);

} // namespace zop
