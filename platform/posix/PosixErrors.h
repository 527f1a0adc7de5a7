// PosixErrors: the system's own reason behind the POSIX side's last error.
// The seam reports Win32-style codes (sys::lastError); the native programs
// also want to tell the user what the system said.
#pragma once

namespace sys {

// The errno value current when the last error was set (0 after
// setLastError(0)): the system's reason for the last failed operation.
int lastSystemError();
// Puts back a reason saved from lastSystemError (after a look-up whose own
// failure is not the one to report).
void keepSystemError(int reason);

} // namespace sys
