// Loading system libraries at run time. Libraries are loaded only from the
// system folder, by full path, never by a bare name that the search order
// could resolve to a file in the program's folder or the current directory.
#pragma once

#include <windows.h>

namespace sys {

// Loads the library `name` (a file name such as L"riched20.dll") from the
// system folder; null when it cannot be loaded. The search order must have
// been hardened first (hardenLibrarySearch, the first step of the run).
HMODULE loadSystemLibrary(const wchar_t* name);

} // namespace sys
