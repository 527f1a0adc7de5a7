// Output files of the extraction: creating the output of an entry over a
// name that may be taken, repairing a refused name, folders of directory
// entries and their times.
#include "extract/OutputFile.h"

#include "archive/BlockHeader.h"
#include "extract/Options.h"
#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "platform/FileSystem.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Prompts.h"
#include "platform/Strings.h"

namespace {

// Creation modes of output files (DiskFile): read and write or write only,
// sharing reading in both.
const uint32_t kCreateReadWrite = DiskFile::kModeReadWrite | DiskFile::kModeShareRead; // 9
const uint32_t kCreateWriteOnly = DiskFile::kModeWriteOnly | DiskFile::kModeShareRead; // 10

// The replace answers; the position of a letter plus 1 selects the action.
// The lookup finds the first 'N', so position 4 has no action.
const char kAnswerLetters[] = "YNANRC";
enum ReplaceAction {
  kActionOverwrite = 1,
  kActionSkip = 2,
  kActionAll = 3,
  kActionRename = 5,
  kActionCancel = 6,
};

// Highest counter tried by autoRename; the last counter of the temporary
// names (exclusive) and their step.
const uint32_t kMaxAutoNumber = 1000000;
const uint32_t kTempNameLimit = 10000;
const uint32_t kTempNameStep = 123;

// "%s was a link; it was replaced, and what it led to was left alone".
const uint32_t kMsgLinkReplaced = 177;

// Longest name (units) that autoRename extends.
const size_t kAutoRenameMaxLength = 1014;

bool hasText(const WChar* s) { return s != nullptr && s[0] != 0; }

// The last automatic name autoRename gave, so that the next rename of the
// same name goes on from its number: many entries of one name would
// otherwise try 1, 2, 3, ... again each time, quadratic in their count.
// Zero-filled at start (no memo); a memo whose name is gone is not used.
struct RenameMemo {
  char name8[kNameSize];   // the name that was renamed (8-bit form)
  WChar name16[kNameSize]; // its UTF-16 form; empty when it had none
  uint32_t number;         // the number it got; 0: no memo
};
RenameMemo renameMemo;

// Candidate names looked at by autoRename since start (tests).
uint32_t renameCandidates;

int actionOf(char answer) {
  for (int i = 0; kAnswerLetters[i] != 0; i++)
    if (kAnswerLetters[i] == answer) return i + 1;
  return 0;
}

// Replaces the file-name part of `name` by `newPart` (8-bit form).
void replaceNamePart(char* name, const char* newPart) {
  char result[kNameSize];
  copyFolderPart(name, result, kNameSize);
  appendBounded(result, newPart, kNameSize);
  copyBounded(name, result, kNameSize);
}

void replaceNamePart(WChar* name, const WChar* newPart) {
  WChar result[kNameSize];
  copyFolderPart(name, result, kNameSize);
  appendBounded(result, newPart, kNameSize);
  copyBounded(name, result, kNameSize);
}

// Takes over the name the user typed in the rename question: it replaces
// the file-name part of both names when it holds no folder part, otherwise
// the whole names.
void takeTypedName(char* name8, WChar* name16, const char* typed8, const WChar* typed16) {
  bool wholeName = namePart(typed16) != typed16;
  if (wholeName) {
    copyBounded(name8, typed8, kNameSize);
    if (hasText(name16)) copyBounded(name16, typed16, kNameSize);
  } else {
    replaceNamePart(name8, typed8);
    if (hasText(name16)) replaceNamePart(name16, typed16);
  }
}

// candidate = the first `baseLength` units of `name`, "(n)", then `extension`.
void formatCandidate(const char* name, size_t baseLength, const char* extension, uint32_t n,
                     char* candidate) {
  memCopy(candidate, name, baseLength);
  formatText(candidate + baseLength, kNameSize - baseLength, "(%u)", n);
  appendBounded(candidate, extension, kNameSize);
}

void formatCandidate(const WChar* name, size_t baseLength, const WChar* extension, uint32_t n,
                     WChar* candidate) {
  memCopy(candidate, name, baseLength * sizeof(WChar));
  formatText(candidate + baseLength, kNameSize - baseLength, u"(%u)", n);
  appendBounded(candidate, extension, kNameSize);
}

} // namespace

// ===========================================================================
// createOutput
// ===========================================================================

bool createOutput(Options& options, DiskFile* file, char* name8, WChar* name16, uint32_t mode,
                  bool* skipped, uint64_t unpackedSize, uint32_t dosTime, bool writeOnly,
                  bool* nameTaken) {
  *skipped = false;
  bool clashTried = false; // the short-name clash is looked at once per call
  // Whether something stood at the name as it came in (the loop runs at all
  // only then), told to the caller when asked for.
  bool taken;
  bool& present = nameTaken != nullptr ? *nameTaken : taken;
  present = false;
  while (exists(name8, name16)) {
    present = true;
    if (!clashTried) {
      clashTried = true;
      WChar wide[kNameSize];
      pickWideName(name8, name16, wide, kNameSize);
      // On success the name itself is unchanged: the existing file moved away
      // from its short alias.
      if (resolveShortNameClash(wide)) continue;
    }
    if (mode == kOverwriteSkip) {
      *skipped = true;
      return false;
    }
    if (mode == kOverwriteRename) {
      if (!autoRename(name8, name16)) mode = kOverwriteAsk;
      continue;
    }
    if (mode == kOverwriteAll) break;

    // Ask. The question works on copies: a typed name is taken over below.
    char typed8[kNameSize];
    WChar typed16[kNameSize];
    copyBounded(typed8, name8, kNameSize);
    copyBounded(typed16, hasText(name16) ? name16 : u"", kNameSize);
    int action = actionOf(askReplace(typed8, typed16, unpackedSize, dosTime));
    if (action == kActionOverwrite) break;
    if (action == kActionSkip) {
      *skipped = true;
      return false;
    }
    if (action == kActionAll) {
      options.overwriteMode = kOverwriteAll;
      mode = kOverwriteAll;
      break;
    }
    if (action == kActionRename) {
      takeTypedName(name8, name16, typed8, typed16);
      continue;
    }
    if (action == kActionCancel) errorState.fatalExit(kExitUserBreak);
    // Any other letter: ask again.
  }

  // A link that stands at the name is replaced, never written through
  // (where the system says so): the user learns that it is gone. (At a name
  // found free there is nothing to tell; the create itself still never goes
  // through a link that appeared there since.)
  if (present && sys::isLinkToReplace(preferWide(name8, name16)))
    reportId(kMsgLinkReplaced, preferWide(name8, name16));

  uint32_t createMode = writeOnly ? kCreateWriteOnly : kCreateReadWrite;
  if (file != nullptr && file->create(name8, name16, createMode)) return true;

  // A read-only file or a missing folder: clear the attributes, make the
  // path, and try once more (or remove the file in the way of a folder).
  setAttributes(name8, name16, 0);
  makePath(name8, name16, true);
  if (file != nullptr) return file->create(name8, name16, createMode);
  return deleteFileByName(name8, name16);
}

// ===========================================================================
// Name repair
// ===========================================================================

bool repairOutputName(Options& options, DiskFile* file, char* name8, WChar* name16,
                      uint32_t mode, bool* skipped, uint64_t unpackedSize, uint32_t dosTime,
                      bool writeOnly) {
  reportCreateError(preferWide(name8, name16));
  errorState.recordExit(kExitCreateFailed);
  // A name that could be created failed for another reason: nothing to repair.
  if (isCreatableName(name8) || (hasText(name16) && isCreatableName(name16))) return false;
  replaceBadChars(name8);
  if (hasText(name16)) replaceBadChars(name16);
  makePath(name8, name16, true);
  if (createOutput(options, file, name8, name16, mode, skipped, unpackedSize, dosTime, writeOnly))
    return true;
  reportCreateError(preferWide(name8, name16));
  return false;
}

// ===========================================================================
// Automatic names and the short-name clash
// ===========================================================================

bool autoRename(char* name8, WChar* name16) {
  bool wide = hasText(name16);
  size_t length8 = strLength(name8);
  size_t length16 = wide ? strLength(name16) : 0;
  if (length8 > kAutoRenameMaxLength || length16 > kAutoRenameMaxLength) return false;

  const char* dot8 = extensionOf(name8);
  size_t base8 = dot8 != nullptr ? (size_t)(dot8 - name8) : length8;
  const char* ext8 = name8 + base8;
  const WChar* dot16 = wide ? extensionOf(name16) : nullptr;
  size_t base16 = dot16 != nullptr ? (size_t)(dot16 - name16) : length16;
  const WChar* ext16 = wide ? name16 + base16 : u"";

  char candidate8[kNameSize];
  WChar candidate16[kNameSize];
  candidate16[0] = 0;

  // The same name as last time: on from the number it got then, when that
  // name is still taken (every number below it was, then).
  uint32_t first = 1;
  bool sameName = renameMemo.number != 0 && renameMemo.number < kMaxAutoNumber &&
                  strEqual(name8, renameMemo.name8) == 0 &&
                  strCompare(wide ? name16 : u"", renameMemo.name16) == 0;
  if (sameName) {
    formatCandidate(name8, base8, ext8, renameMemo.number, candidate8);
    if (exists(candidate8, nullptr)) first = renameMemo.number + 1;
  }

  for (uint32_t n = first;; n++) {
    renameCandidates++;
    formatCandidate(name8, base8, ext8, n, candidate8);
    if (wide) formatCandidate(name16, base16, ext16, n, candidate16);
    if (!exists(candidate8, nullptr) && !(wide && exists(nullptr, candidate16))) {
      copyBounded(renameMemo.name8, name8, kNameSize);
      copyBounded(renameMemo.name16, wide ? name16 : u"", kNameSize);
      renameMemo.number = n;
      copyBounded(name8, candidate8, kNameSize);
      if (wide) copyBounded(name16, candidate16, kNameSize);
      return true;
    }
    if (n >= kMaxAutoNumber) return false;
  }
}

uint32_t autoRenameCandidateCount() { return renameCandidates; }

bool resolveShortNameClash(const WChar* name16) {
  FoundEntry found;
  if (!findOne(nullptr, name16, &found)) return false;
  if (found.shortName16[0] == 0) return false;
  if (compareNoCase(namePart(found.name16), found.shortName16) == 0) return false;
  if (compareNoCase(namePart(name16), found.shortName16) != 0) return false;

  WChar temp[kNameSize];
  bool freeName = false;
  for (uint32_t n = 0; n < kTempNameLimit && !freeName; n += kTempNameStep) {
    WChar part[16];
    copyFolderPart(name16, temp, kNameSize);
    formatText(part, 16, u"rtmp%u", n);
    appendBounded(temp, part, kNameSize);
    freeName = !exists(nullptr, temp);
  }
  if (!freeName) return false;
  if (!sys::moveFile(found.name16, temp)) return false;

  // A placeholder holds the requested name while the existing file comes
  // back under its long name and thereby gets a new short name.
  DiskFile placeholder;
  bool placed = false;
  if (!exists(nullptr, name16)) placed = placeholder.create(nullptr, name16, kCreateReadWrite);
  sys::moveFile(temp, found.name16);
  if (placed) placeholder.closeAndDelete();
  return true;
}

// ===========================================================================
// Folders
// ===========================================================================

bool createFolder(Options& options, char* name8, WChar* name16, const FileEntry& entry) {
  bool setAttr = !options.noAttributes;
  int result = createDirectory(name8, name16, setAttr, entry.attributes);
  bool existed = false;
  if (result != 0) {
    uint32_t attributes = getAttributes(name8, name16);
    if (attributes != kAttrInvalid && !isDirectoryAttr(attributes)) {
      // A file holds the name: the user decides whether it goes.
      bool skipped;
      createOutput(options, nullptr, name8, name16, options.overwriteMode, &skipped,
                   entry.unpackedSize, entry.dosTime, false);
      attributes = getAttributes(name8, name16);
    }
    if (attributes == kAttrInvalid) {
      makePath(name8, name16, true);
      result = createDirectory(name8, name16, setAttr, entry.attributes);
    }
    if (result != 0) existed = isDirectoryAttr(getAttributes(name8, name16));
  }

  if (result != 0 && !existed) {
    reportId(111, preferWide(name8, name16));
    checkPathLength(preferWide(name8, name16));
    errorState.recordExit(kExitCreateFailed);
    return false;
  }
  if (existed && setAttr) setAttributes(name8, name16, entry.attributes);
  setFolderTimes(name8, name16, options.modificationTimeMode != 0 ? &entry.modificationTime : nullptr,
                 options.creationTimeMode != 0 ? &entry.creationTime : nullptr,
                 options.accessTimeMode != 0 ? &entry.accessTime : nullptr);
  return true;
}

void setFolderTimes(const char* name8, const WChar* name16, const FileStamp* modification,
                    const FileStamp* creation, const FileStamp* access) {
  uint64_t m, c, a;
  bool hasM = modification != nullptr && modification->hasValue() && modification->toFileTime(&m);
  bool hasC = creation != nullptr && creation->hasValue() && creation->toFileTime(&c);
  bool hasA = access != nullptr && access->hasValue() && access->toFileTime(&a);

  WChar name[kNameSize];
  pickWideName(name8, name16, name, kNameSize);
  uint32_t attributes = sys::getAttributes(name);
  bool readOnly = attributes != kAttrInvalid && (attributes & kAttrReadOnly) != 0;
  if (readOnly) sys::setAttributes(name, 0);
  sys::setFolderTimes(name, hasC ? &c : nullptr, hasA ? &a : nullptr, hasM ? &m : nullptr);
  if (readOnly) sys::setAttributes(name, attributes);
}
