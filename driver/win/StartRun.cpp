// The start of the installation without a window. The sequence is the one of
// the start window: the archive comment is read first; the destination (the
// "-d" switch, else the current directory) is created with its parents and
// made the current directory, and a probe file shows that it can be written;
// then the module's own archive is extracted into it. Messages are counted;
// there is no window to show them in.
#include "driver/win/StartRun.h"

#include <windows.h>

#include "archive/Comment.h"
#include "crypt/Crc32.h"
#include "driver/SfxState.h"
#include "driver/StartExtraction.h"
#include "platform/DiskFile.h"
#include "platform/FileSystem.h"
#include "platform/Host.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "ui/ErrorState.h"

namespace {

// The start line: string 165 with the destination, quoted when it holds a
// space and is not quoted already.
void showStartLine(const WChar* dest) {
  WChar quoted[kNameSize + 2];
  size_t n = strLength(dest);
  bool quote = strFind(dest, u' ') != nullptr && dest[0] != '"' && (n == 0 || dest[n - 1] != '"');
  if (quote)
    formatText(quoted, kNameSize + 2, u"\"%s\"", dest);
  else
    copyBounded(quoted, dest, kNameSize + 2);
  WChar line[1152];
  formatText(line, 1152, loadString(165), quoted);
  host::showInfoLine(line);
}

// Creates the destination, makes it current and proves it writable.
bool destinationWritable(const WChar* dest) {
  makePath(nullptr, dest, false);
  if (!sys::setCurrentDirectory(dest)) return false;
  if (sfx.elevated) return true;
  WChar probe[64];
  formatText(probe, 64, u"__tmp_zop_sfx_access_check_%u", (unsigned)sys::tickCount());
  DiskFile file;
  file.reportErrors = false;
  if (!file.create(nullptr, probe, DiskFile::kModeShareRead)) return false;
  file.closeAndDelete();
  return true;
}

} // namespace

void runStart() {
  errorState.reset();
  crcBuildTables();
  WChar* script = nullptr;
  size_t length = getArchiveComment(sfx.modulePath, &script);
  if (length > 0) {
    sfx.scriptText = script;
    sfx.scriptLength = (uint32_t)length;
  }

  WChar dest[kNameSize];
  if (sfx.destPath[0] != 0)
    copyBounded(dest, sfx.destPath, kNameSize);
  else
    sys::currentDirectory(dest, kNameSize);

  showStartLine(dest);
  if (!destinationWritable(dest)) {
    errorState.recordExit(kExitWarning);
    messageCount++;
    return;
  }
  sfx.extracting = true;
  startExtraction(sfx.modulePath);
  sfx.extracting = false;
}
