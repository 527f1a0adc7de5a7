// The module's side of the prompt questions of the host seam: each is one of
// the prompt dialogs (ui/win/PromptDialogs.h).
#include "crypt/ProtectedPassword.h"
#include "platform/Host.h"
#include "ui/win/PromptDialogs.h"

namespace host {

char replaceDialog(const WChar* path, uint64_t newSize, uint32_t newDosTime) {
  return runReplaceDialog(path, newSize, newDosTime);
}

bool renameDialog(WChar* path) { return runRenameDialog(path); }

bool passwordDialog(uint32_t kind, const WChar* fileName, ProtectedPassword& entered) {
  return runPasswordDialog(kind, fileName, entered);
}

bool nextVolumeDialog(WChar* path) { return runNextVolumeDialog(path); }

} // namespace host
