// Program command splitting, exit pauses and temporary folder naming.
#include "script/SetupRules.h"

#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

// Six characters and the terminator. isTempFolderPath uses the length 6 as a literal, so a prefix
// of another length needs a change there and in both declarations.
const WChar kTempFolderPrefix[7] = u"ZopSFX";

// ===========================================================================
// Programs
// ===========================================================================

ProgramSplit splitProgramCommand(const WChar* command, WChar* name, WChar* parameters) {
  size_t length = strLength(command);
  name[0] = parameters[0] = 0;
  // This test must precede the copy: `text` holds 1013 characters and the terminator.
  if (length == 0 || length >= kMaxProgramCommand) return kNoProgram;
  WChar text[kMaxProgramCommand];
  strCopy(text, command);
  size_t nameStart = text[0] == '"' ? 1 : 0;
  size_t nameEnd = length;    // where the name ends
  const WChar* params = nullptr; // the parameters' start, or null
  // A quoted part is jumped over, so spaces and slashes inside it do not end the name. Its closing
  // quote is turned into a space, which then ends the name: in "My Setup.exe" -s, quotes included,
  // the name runs from 1 to 13 and the parameters are " -s". A quote without a partner is scanned
  // like any other character.
  for (size_t i = 0; text[i] != 0; i++) {
    if (text[i] == '"') {
      const WChar* close = strFind(text + i + 1, (WChar)'"');
      if (close == nullptr) continue;
      i = (size_t)(close - text);
      text[i] = ' '; // the scan goes on at the replaced quote
    }
    if (text[i] == ' ') {
      nameEnd = i;
      params = text + i + 1;
      break;
    }
    // Looking one character ahead keeps a slash at the very start from ending the name.
    // "setup.exe/s" gives "setup.exe" and "/s".
    if (text[i + 1] == '/') {
      nameEnd = i + 1;
      params = text + i + 1;
      break;
    }
  }
  // The subtraction is unsigned, so the comparison keeps it from wrapping.
  size_t n = nameEnd > nameStart ? nameEnd - nameStart : 0;
  if (n > kNameSize - 1) n = kNameSize - 1;
  memCopy(name, text + nameStart, n * sizeof(WChar));
  name[n] = 0;
  if (params == nullptr || params[0] == 0) return kNameOnly;
  copyBounded(parameters, params, kNameSize);
  return kNameAndParameters;
}

// The extension is tested first, then `presetup`, which outranks `tempMode`. A name without an
// extension gets a pause too.
uint32_t programExitDelay(const WChar* name, bool tempMode, bool presetup) {
  const WChar* extension = extensionOf(name);
  if (extension != nullptr && compareNoCase(extension, u".exe") == 0) return 0;
  if (presetup) return 200;
  return tempMode ? 7000 : 1000;
}

bool isInfFile(const WChar* name) {
  const WChar* extension = extensionOf(name);
  return extension != nullptr && compareNoCase(extension, u".inf") == 0;
}

// ===========================================================================
// Temporary folder
// ===========================================================================

void chooseTempFolderName(const WChar* tempPath, WChar* folder) {
  WChar base[kNameSize];
  copyBounded(base, tempPath, kNameSize);
  size_t length = strLength(base);
  if (length == 0 || base[length - 1] != '\\') appendBounded(base, u"\\", kNameSize);
  // A file of that name counts as taken just like a folder: with ZopSFX0 and ZopSFX1 present, the
  // result ends in ZopSFX2.
  for (int32_t n = 0;; n++) {
    formatText(folder, kNameSize, u"%s%s%d", base, kTempFolderPrefix, n);
    if (sys::getAttributes(folder) == kAttrInvalid) return;
  }
}

bool isTempFolderPath(const WChar* path) {
  const WChar* last = namePart(path);
  // The length test rejects a component shorter than the prefix, however the comparison treats it.
  return compareNoCasePrefix(last, kTempFolderPrefix, 6) == 0 && strLength(last) >= 6;
}

bool deleteStopsAtFolder(const WChar* currentDirectory, const WChar* mask) {
  if (strFind(mask, (WChar)'*') == nullptr && strFind(mask, (WChar)'?') == nullptr) return false;
  size_t length = strLength(currentDirectory);
  // "C:\" has three characters, so a plain drive root is settled here without rootOf.
  if (length < 4) return true;
  WChar root[kNameSize];
  rootOf(currentDirectory, root);
  return length <= strLength(root);
}
