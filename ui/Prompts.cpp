// The decisions around the prompt dialogs: the replace question with its
// answers for all files, the password question that is asked once per run,
// and the next-volume question. The dialogs themselves are the host's
// (replaceDialog, renameDialog, passwordDialog, nextVolumeDialog); what is
// remembered between them lives in the process-wide `sfx`.
#include "platform/Prompts.h"

#include "crypt/ProtectedPassword.h"
#include "platform/Host.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "state/SfxState.h"

// ===========================================================================
// Replace
// ===========================================================================

char askReplace(WChar* path, uint64_t newSize, uint32_t newDosTime) {
  for (;;) {
    char answer;
    if (sfx.overwriteAll)
      answer = 'Y';
    else if (sfx.skipExisting)
      answer = 'N';
    else
      answer = host::replaceDialog(path, newSize, newDosTime);
    switch (answer) {
      case 'Y':
        sys::setAttributes(path, 0);
        return 'Y';
      case 'A':
        sfx.overwriteAll = true;
        sys::setAttributes(path, 0);
        return 'Y';
      case 'N':
        return 'N';
      case 'L':
        sfx.skipExisting = true;
        return 'N';
      case 'R':
        if (host::renameDialog(path)) return 'R';
        break; // the rename was cancelled: ask the replace question again
      case 'C':
        sfx.cancelled = true;
        return 'C';
      default:
        return 'N';
    }
  }
}

char askReplace(char* path8, WChar* path16, uint64_t newSize, uint32_t newDosTime) {
  WChar path[kNameSize];
  pickWideName(path8, path16, path, kNameSize);
  char answer = askReplace(path, newSize, newDosTime);
  if (answer == 'R') {
    if (path16 != nullptr) copyBounded(path16, path, kNameSize);
    if (path8 != nullptr) wideToAnsi(path, path8, kNameSize);
  }
  return answer;
}

// ===========================================================================
// Password
// ===========================================================================

bool askPassword(uint32_t kind, const WChar* fileName, ProtectedPassword& result) {
  if (sfx.cmdPassword.isSet()) {
    result = sfx.cmdPassword;
    return true;
  }
  if (sfx.dialogPassword.isSet()) {
    result = sfx.dialogPassword;
  } else if (host::passwordDialog(kind, fileName, sfx.dialogPassword)) {
    // OK: the dialog has stored the entered text (empty: no password).
    result = sfx.dialogPassword;
  } else {
    result.clearPassword();
    sfx.cancelled = true;
  }
  // Later files and headers take it without a dialog.
  if (result.isSet()) sfx.cmdPassword = result;
  return result.isSet();
}

// ===========================================================================
// Next volume
// ===========================================================================

int askNextVolume(char* path8, WChar* path16) {
  WChar path[kNameSize];
  pickWideName(path8, path16, path, kNameSize);
  if (!host::nextVolumeDialog(path)) return 0;
  if (path16 != nullptr) copyBounded(path16, path, kNameSize);
  if (path8 != nullptr) wideToAnsi(path, path8, kNameSize);
  return 1;
}
