// The module's prompt dialogs. The dialogs are not built yet, so each gives
// its safe answer: existing files are kept, no password is entered (the "-p"
// switch supplies one), a missing volume is not looked for.
#include <windows.h>

#include "crypt/ProtectedPassword.h"
#include "platform/Host.h"

namespace host {

char replaceDialog(const WChar* path, uint64_t newSize, uint32_t newDosTime) { return 'N'; }
bool renameDialog(WChar* path) { return false; }

bool passwordDialog(uint32_t kind, const WChar* fileName, ProtectedPassword& entered) {
  entered.clearPassword();
  return true;
}

bool nextVolumeDialog(WChar* path) { return false; }

} // namespace host
