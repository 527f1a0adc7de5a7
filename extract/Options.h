// Options: the process-wide extraction options. The start dialog (or zop)
// fills the fields marked "set by the caller" before each extraction; every
// other field keeps the default given here, and the extraction flow is written
// for those defaults.
#pragma once

#include "crypt/ProtectedPassword.h"
#include "platform/Global.h"
#include "platform/Strings.h"

enum OverwriteMode : uint32_t {
  kOverwriteAsk = 0,    // ask before replacing (the module's default)
  kOverwriteAll = 1,    // replace without asking
  kOverwriteSkip = 2,   // leave existing files
  kOverwriteRename = 3, // extract under a new name: a(1).txt, a(2).txt, ...
};

struct Options {
  char command = 'X';                 // set by the caller: extract with full paths
  NamePairList selectionMasks;        // set by the caller: normally the single mask "*"
  NamePairList exclusionMasks;        // empty
  NamePairList inclusionOnlyMasks;    // empty
  NamePairList archives;              // set by the caller: the archives, in order
  NamePairList spareList;             // the fifth list of names (unused by extraction)
  bool freshen = false;               // set by the caller (script Update "F")
  bool update = false;                // set by the caller (script Update "U")
  uint32_t modificationTimeMode = 4;  // non-zero: restore the time
  uint32_t creationTimeMode = 4;
  uint32_t accessTimeMode = 4;
  bool restoreSecurity = true;        // apply "ACL" sub-blocks
  uint32_t overwriteMode = kOverwriteAsk;
  ProtectedPassword password = {};    // header password; normally empty
  char destPrefix8[kNameSize] = {};   // output names are relative to this prefix
  WChar destPrefix16[kNameSize] = {};
  uint32_t versionMode = 0;           // 0: names with a version suffix are not selected
  bool keepDamaged = false;           // a file whose CRC fails is deleted
  bool noAttributes = false;          // do not set attributes
  bool clearArchiveAttribute = false;
  bool shareWrite = false;            // open archives sharing write access
  uint32_t windowSize = 0x400000;     // LZ window, 4 MiB
  // Set by zop only; the module keeps these defaults.
  bool testOnly = false;              // decode and check every selected file, create nothing
  // Null, or a further selection: an entry is processed only when this
  // returns true for its archived name (the UTF-16 form, or the 8-bit one
  // converted).
  bool (*acceptName)(const WChar* archivedName) = nullptr;
};

// The process-wide instance, constructed at start-up.
extern ProcessGlobal<Options> options;
