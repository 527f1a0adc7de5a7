// The fatal path and the report operations of the error state
// (platform/ErrorState.h), and the message output they go through.
//
// Layers below the start window never show anything themselves: they record
// an exit code in the error state and, where the user should know, log a line
// from the string table. Errors that make going on pointless end the process
// through fatalExit, which closes (and for unfinished output files deletes)
// every open file first.
#include "platform/ErrorState.h"

#include "crypt/ArchiveCipher.h"
#include "platform/DiskFile.h"
#include "platform/Host.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "ui/MessageTable.h"

uint32_t messageCount;

// ===========================================================================
// The fatal path
// ===========================================================================

void ErrorState::fatalExit(uint32_t code) {
  recordExit(code);
  DiskFile::closeAllFiles();
  wipeKeyCache();
  host::finishAfterFatalError();
  host::exitProcess(code);
}

// ===========================================================================
// Message output
// ===========================================================================

namespace {

enum : uint32_t { kStringSlots = 8 };
WChar stringSlots[kStringSlots][kLoadedStringUnits]; // loadString results, in rotation
uint32_t stringSlot;                           // the slot used last; the first call uses slot 1

void logFormattedV(const WChar* format, va_list args) {
  WChar line[3072];
  formatTextV(line, 3072, format, args);
  host::appendLogLine(line, true);
  messageCount++;
}

void reportMessageV(const WChar* format, va_list args) {
  if (host::userCancelled()) return;
  if (format == nullptr || format[0] == 0) return;
  uint32_t savedError = sys::lastError();
  WChar text[4096];
  formatTextV(text, 4096, format, args);
  logErrorLine(u"%s", text);
  if (savedError != 0) sys::setLastError(savedError);
}

} // namespace

void reportMessage(const WChar* format, ...) {
  va_list args;
  va_start(args, format);
  reportMessageV(format, args);
  va_end(args);
}

void reportId(uint32_t id, ...) {
  va_list args;
  va_start(args, id);
  reportMessageV(loadString(id), args);
  va_end(args);
}

void logErrorLine(const WChar* format, ...) {
  if (format == nullptr) {
    messageCount++;
    return;
  }
  if (format[0] == 0) return;
  va_list args;
  va_start(args, format);
  logFormattedV(format, args);
  va_end(args);
}

const WChar* loadString(uint32_t id) {
  stringSlot = (stringSlot + 1) % kStringSlots;
  WChar* buffer = stringSlots[stringSlot];
  buffer[0] = 0;
  host::loadString(id, buffer, kLoadedStringUnits);
  translateText(buffer, kLoadedStringUnits, 's', nullptr);
  return buffer;
}

// ===========================================================================
// Report operations
// ===========================================================================

void failOutOfMemory() {
  logErrorLine(u"%s", loadString(107));
  errorState.fatalExit(kExitOutOfMemory);
}

void failClose(const WChar* name) {
  reportId(118);
  errorState.fatalExit(kExitFatal);
}

bool askWriteRetry(const WChar* name) {
  uint32_t savedError = sys::lastError();
  WChar text[1280];
  formatText(text, 1280, loadString(116), name);
  bool retry = host::askRetry(text, loadString(126));
  sys::setLastError(savedError);
  return retry;
}

void failSeek(const WChar* name) {
  reportMessage(loadString(516), name);
  errorState.fatalExit(kExitFatal);
}

void reportPlainText(const char* text) {
  reportMessage(u"%S", text);
}

void reportOpenError(const WChar* name) { reportId(109, name); }

void reportCreateError(const WChar* name) {
  reportId(110, name);
  checkPathLength(name);
}

void failRead(const WChar* name) {
  reportId(117, name);
  errorState.fatalExit(kExitFatal);
}

void failWrite(const WChar* name) {
  reportId(116, name);
  errorState.fatalExit(kExitWriteFailed);
}

void failUserBreak() { errorState.fatalExit(kExitUserBreak); }

void checkPathLength(const WChar* name) {
  if (sys::lastError() != kErrPathNotFound) return;
  size_t length = strLength(name);
  if (!isAbsoluteName(name)) {
    WChar current[kNameSize];
    length += sys::currentDirectory(current, kNameSize) + 1;
  }
  if (length > 260) reportId(175, 260);
}
