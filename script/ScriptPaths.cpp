// Destination, saved-path and shortcut rules of the script.
#include "script/ScriptPaths.h"

#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

namespace {

// An empty name counts as missing without asking the system.
bool nameExists(const WChar* name) { return name[0] != 0 && sys::getAttributes(name) != kAttrInvalid; }

} // namespace

// ===========================================================================
// Path and SavePath
// ===========================================================================

bool resolveScriptPath(const WChar* value, const WChar* programFiles, WChar* result) {
  // The opening quote goes first, so that the tests below see the real start of the path. The
  // closing one is removed at the end, when it is the last character of the finished result.
  if (value[0] == '"') value++;
  if (strLength(value) >= kNameSize) return false;
  if (value[0] == '.' && value[1] == '\\') {
    if (value[2] == 0) return false;
    // ".\out" becomes "out", without the Program Files folder in front.
    copyBounded(result, value + 2, kNameSize); // relative to the starting folder
  } else if (value[0] == '\\' || (value[0] != 0 && value[1] == ':')) {
    copyBounded(result, value, kNameSize); // absolute
  } else if (programFiles != nullptr) {
    copyBounded(result, programFiles, kNameSize);
    size_t length = strLength(result);
    // The backslash is added only when the folder lacks one. An empty value also takes this branch
    // and gives the Program Files folder itself.
    if (length > 0 && result[length - 1] != '\\' && length + 1 < kNameSize) {
      result[length++] = '\\';
      result[length] = 0;
    }
    if (length + strLength(value) < kNameSize - 1) strAppend(result, value);
  } else {
    copyBounded(result, value, kNameSize);
  }
  size_t length = strLength(result);
  if (length > 0 && result[length - 1] == '"') result[length - 1] = 0;
  return true;
}

// Each character is replaced one for one, so the length stays the same: "C:\Games\Demo" becomes
// "C%%Games%Demo".
void savedPathValueName(const WChar* path, WChar* name) {
  copyBounded(name, path, kNameSize);
  for (WChar* p = name; *p != 0; p++)
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

// ===========================================================================
// Shortcut
// ===========================================================================

void splitShortcutSource(const WChar* source, WChar* program, WChar* arguments) {
  arguments[0] = 0;
  if (source[0] == '"') {
    const WChar* start = source + 1;
    const WChar* close = strFind(start, (WChar)'"');
    // Without a closing quote the whole rest is the program and the arguments stay empty. With
    // one, the arguments keep the space that follows the quote.
    size_t n = close != nullptr ? (size_t)(close - start) : strLength(start);
    if (n > kNameSize - 1) n = kNameSize - 1;
    memCopy(program, start, n * sizeof(WChar));
    program[n] = 0;
    if (close != nullptr) copyBounded(arguments, close + 1, kNameSize);
    return;
  }
  copyBounded(program, source, kNameSize);
  if (source[0] == 0 || nameExists(source)) return;
  WChar prefix[kNameSize];
  // The scan does not stop at the first hit: a later, longer prefix overwrites program and
  // arguments. For "C:\My Tools\run.exe fast mode" the prefixes tried are "C:\My", "C:\My
  // Tools\run.exe" and "C:\My Tools\run.exe fast"; if the second is the last to exist, the
  // arguments are "fast mode". When none exists, the whole source remains the program.
  for (size_t i = 1; source[i] != 0 && i < kNameSize; i++) {
    WChar c = source[i];
    if (c != ' ' && c != '/') continue;
    memCopy(prefix, source, i * sizeof(WChar));
    prefix[i] = 0;
    if (!nameExists(prefix)) continue;
    copyBounded(program, prefix, kNameSize);
    // Separating spaces are dropped, but a slash belongs to the arguments: "run.exe/s" gives "/s".
    const WChar* rest = source + i;
    if (c == ' ')
      while (*rest == ' ') rest++;
    copyBounded(arguments, rest, kNameSize);
  }
}

// With "C:\Desk", "Tools" and "x\Demo" the folder is "C:\Desk\Tools\" and the file
// "C:\Desk\Tools\Demo.lnk". Another extension is kept, so "Demo.txt" ends as "Demo.txt.lnk".
void shortcutLinkPath(const WChar* linkFolder, const WChar* subfolder, const WChar* linkName,
                      WChar* announcedFolder, WChar* linkFile) {
  copyBounded(announcedFolder, linkFolder, kNameSize);
  size_t length = strLength(announcedFolder);
  if (length == 0 || announcedFolder[length - 1] != '\\') appendBounded(announcedFolder, u"\\", kNameSize);
  if (subfolder[0] != 0) {
    appendBounded(announcedFolder, subfolder, kNameSize);
    length = strLength(announcedFolder);
    if (announcedFolder[length - 1] != '\\') appendBounded(announcedFolder, u"\\", kNameSize);
  }
  copyBounded(linkFile, announcedFolder, kNameSize);
  appendBounded(linkFile, namePart(linkName), kNameSize);
  const WChar* extension = extensionOf(namePart(linkFile));
  if (extension == nullptr || compareNoCase(extension, u".lnk") != 0) appendBounded(linkFile, u".lnk", kNameSize);
}

// The name is cut in the copy, so `program` stays whole for the caller.
void workingFolderOf(const WChar* program, WChar* folder) {
  copyBounded(folder, program, kNameSize);
  cutNamePart(folder);
}
