// Path names: finding, building and cutting the parts of a name, full paths,
// and the guards applied to archived names before anything touches the disk.
//
// 8-bit names are in the ANSI code page. The functions that step them "by
// characters" use codePageInfo.nextChar so that the trail byte of a
// double-byte character (which may be 0x5C, the backslash) is never taken
// for a character of its own; stripToRelative and matchWildcard deliberately
// look at single bytes.
#include "platform/PathNames.h"

#include "platform/Platform.h"
#include "platform/Strings.h"

namespace {

// The characters that no created name may hold (besides controls below 0x20).
inline bool isForbiddenChar(uint32_t c) {
  return c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

inline bool isWildcard(uint32_t c) { return c == '*' || c == '?'; }

inline bool isLeadByte(char c) { return codePageInfo.leadByte[(uint8_t)c]; }

// The reserved prefix of names that the pattern steps of matchMask never select.
const char kReservedPrefix[] = "__zop_";
const size_t kReservedPrefixLength = 6;

template <class C>
size_t unitLength(const C* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

template <class C>
bool holdsWildcards(const C* s) {
  for (; *s != 0; s++)
    if (isWildcard(*s)) return true;
  return false;
}

// Moves the kept part of a name to the front of `output` (which may be the
// name itself: the copy runs forwards and the kept part never lies before
// the output), at most kNameSize - 1 units, terminated.
template <class C>
void copyKept(const C* kept, C* output) {
  size_t i = 0;
  for (; kept[i] != 0 && i < kNameSize - 1; i++) output[i] = kept[i];
  output[i] = 0;
}

// ===========================================================================
// stripToRelative, one template for both forms (single units throughout)
// ===========================================================================
// `networkAfterDrive`: the UTF-16 form also looks for a network prefix right
// after a drive prefix it skipped in the same pass; the 8-bit form does not.
template <class C>
const C* stripUnits(const C* name, C* output, bool networkAfterDrive) {
  const C* kept = name;

  // Step 1: nothing before the last "<sep>..<sep>" survives.
  for (const C* s = name; s[0] != 0; s++)
    if (isSeparator(s[0]) && s[1] == '.' && s[2] == '.' && isSeparator(s[3])) kept = s + 4;

  // Step 2: drive prefixes, network prefixes and leading runs of separators
  // and dots, as often as they come back.
  while (*kept != 0) {
    const C* s = kept;
    bool driveSkipped = false;
    if (s[0] != 0 && s[1] == ':') {
      s += 2;
      driveSkipped = true;
    }
    if ((networkAfterDrive || !driveSkipped) && s[0] == '\\' && s[1] == '\\') {
      const C* server = s + 2;
      while (*server != 0 && *server != '\\') server++;
      if (*server == '\\') {
        const C* share = server + 1;
        while (*share != 0 && *share != '\\') share++;
        if (*share == '\\') s = share + 1;
      }
    }
    for (const C* t = s; *t != 0 && (isSeparator(*t) || *t == '.'); t++)
      if (isSeparator(*t)) s = t + 1;
    if (s == kept) break;
    kept = s;
  }

  // Step 3: a lone ".." is dropped.
  if (kept[0] == '.' && kept[1] == '.' && kept[2] == 0) kept += 2;

  if (output != nullptr) copyKept(kept, output);
  return kept;
}

// ===========================================================================
// findVolumeDigits, both forms; `firstDot` finds the first dot of the
// file-name part (double-byte aware in the 8-bit form).
// ===========================================================================
template <class C, class FirstDot>
const C* volumeDigits(const C* name, FirstDot firstDot) {
  size_t length = unitLength(name);
  const C* p = length > 0 ? name + length - 1 : name;
  while (!isDigit(*p) && p > name) p--;

  const C* q = p;
  while (q > name && isDigit(q[-1])) q--;
  if (q == name) return p;

  while (q > name) {
    q--;
    if (*q == '.') return p;
    if (isDigit(*q)) {
      const C* dot = firstDot(name);
      return (dot != nullptr && dot < q) ? q : p;
    }
  }
  return p;
}

// ===========================================================================
// matchWildcard helpers
// ===========================================================================
// A byte upper-cased as the UTF-16 unit of the same value, low 8 bits kept.
inline uint8_t upperByte(char c) { return (uint8_t)sys::upperWide((WChar)(uint8_t)c); }

bool matchStar(const char* rest, const char* name) {
  if (*rest == 0) return true;
  if (*rest == '.') {
    if (rest[1] == '*' && rest[2] == 0) return true;
    const char* dot = strFind(name, '.');
    if (rest[1] == 0) return dot == nullptr || dot[1] == 0;
    if (dot != nullptr) {
      name = dot;
      if (!holdsWildcards(rest) && strFind(dot + 1, '.') == nullptr)
        return compareNoCase(dot + 1, rest + 1) == 0;
    }
  }
  for (; *name != 0; name++)
    if (matchWildcard(rest, name)) return true;
  return false;
}

// The last component (after the last separator, single units) holds a dot
// and nothing but dots and spaces.
template <class C>
bool lastComponentIsDots(const C* name) {
  const C* last = name;
  for (const C* s = name; *s != 0; s++)
    if (isSeparator(*s)) last = s + 1;
  bool dot = false;
  for (const C* s = last; *s != 0; s++) {
    if (*s == '.')
      dot = true;
    else if (*s != ' ')
      return false;
  }
  return dot;
}

} // namespace

// ===========================================================================
// Parts of a name
// ===========================================================================

const char* namePart(const char* name) {
  const char* afterSeparator = nullptr;
  for (const char* p = name; *p != 0; p = codePageInfo.nextChar(p))
    if (isSeparator((uint8_t)*p)) afterSeparator = p + 1;
  if (afterSeparator != nullptr) return afterSeparator;
  if (name[0] != 0 && name[1] == ':' && !isLeadByte(name[0])) return name + 2;
  return name;
}

const WChar* namePart(const WChar* name) {
  for (const WChar* p = name + unitLength(name); p > name; p--)
    if (isSeparator(p[-1])) return p;
  if (name[0] != 0 && name[1] == ':') return name + 2;
  return name;
}

const char* lastCharOf(const char* name) {
  const char* last = name;
  for (const char* p = name; *p != 0; p = codePageInfo.nextChar(p)) last = p;
  return last;
}

const WChar* lastCharOf(const WChar* name) {
  size_t length = unitLength(name);
  return length > 0 ? name + length - 1 : name;
}

const char* extensionOf(const char* name) {
  if (name == nullptr) return nullptr;
  return codePageInfo.findLastChar(namePart(name), '.');
}

const WChar* extensionOf(const WChar* name) {
  if (name == nullptr) return nullptr;
  return strFindLast(namePart(name), (WChar)'.');
}

bool hasExtension(const char* name, const char* extension) {
  const char* dot = extensionOf(name);
  return dot != nullptr && compareNoCase(dot + 1, extension) == 0;
}

void copyFolderPart(const char* name, char* buffer, size_t size) {
  if (size == 0) return;
  size_t n = (size_t)(namePart(name) - name);
  if (size - 1 < n) n = size - 1;
  memMove(buffer, name, n);
  buffer[n] = 0;
}

void copyFolderPart(const WChar* name, WChar* buffer, size_t size) {
  if (size == 0) return;
  size_t n = (size_t)(namePart(name) - name);
  if (size - 1 < n) n = size - 1;
  memMove(buffer, name, n * sizeof(WChar));
  buffer[n] = 0;
}

bool hasWildcards(const char* name8, const WChar* name16) {
  if (name16 != nullptr && name16[0] != 0) return holdsWildcards(name16);
  if (name8 != nullptr) return holdsWildcards(name8);
  return false;
}

bool hasDriveLetter(const WChar* name) {
  if (name[0] == 0) return false;
  WChar c = upperChar(name[0]);
  return c >= 'A' && c <= 'Z' && name[1] == ':';
}

void rootOf(const WChar* name, WChar* output) {
  output[0] = 0;
  if (hasDriveLetter(name)) {
    formatText(output, 4, u"%c:\\", (int)name[0]);
    return;
  }
  if (name[0] != '\\' || name[1] != '\\') return;
  const WChar* server = strFind(name + 2, (WChar)'\\');
  if (server == nullptr) return;
  const WChar* share = strFind(server + 1, (WChar)'\\');
  size_t n = share != nullptr ? (size_t)(share - name) + 1 : unitLength(name);
  if (n > kNameSize - 1) n = kNameSize - 1;
  memCopy(output, name, n * sizeof(WChar));
  output[n] = 0;
}

bool isAbsoluteName(const WChar* name) {
  const WChar* file = namePart(name);
  for (const WChar* p = name; p < file; p++)
    if (isWildcard(*p)) return true;
  if (name[0] == '\\' && name[1] == '\\') return true;
  return hasDriveLetter(name) && isSeparator(name[2]);
}

// ===========================================================================
// Building and cutting names
// ===========================================================================

void cutNamePart(WChar* name) {
  size_t p = (size_t)(namePart(name) - name);
  if (p <= 1)
    name[p] = 0;
  else if (name[1] != ':')
    name[p - 1] = 0;
  else if (p == 2 || p == 3)
    name[p] = 0;
  else
    name[p - 1] = 0;
}

void appendBackslash(WChar* name) {
  size_t length = unitLength(name);
  // Name buffers hold kNameSize units: a full one is left as it is.
  if (length == 0 || name[length - 1] == '\\' || length >= kNameSize - 1) return;
  name[length] = '\\';
  name[length + 1] = 0;
}

void toFullPath(const WChar* source, WChar* dest) {
  if (source == nullptr || source[0] == 0) {
    dest[0] = 0;
    return;
  }
  WChar full[kNameSize];
  uint32_t length = sys::fullPathName(source, full, kNameSize);
  if (length > 0 && length < kNameSize)
    copyBounded(dest, full, kNameSize);
  else if (dest != source)
    copyBounded(dest, source, kNameSize);
}

WChar* slashesToBackslashes(WChar* source, WChar* dest, size_t size) {
  if (dest != nullptr && dest != source) {
    if (unitLength(source) >= size) {
      if (size > 0) dest[0] = 0;
      return dest;
    }
    strCopy(dest, source);
  }
  WChar* target = dest != nullptr ? dest : source;
  for (WChar* p = target; *p != 0; p++)
    if (*p == '/') *p = '\\';
  return target;
}

// ===========================================================================
// Guards for archived names
// ===========================================================================

const char* stripToRelative(const char* name, char* output) {
  return stripUnits(name, output, false);
}

const WChar* stripToRelative(const WChar* name, WChar* output) {
  return stripUnits(name, output, true);
}

bool namesNoEntry(const char* name) { return lastComponentIsDots(name); }

bool namesNoEntry(const WChar* name) { return lastComponentIsDots(name); }

bool isCreatableName(const char* name) {
  if (name[0] != 0 && name[1] != 0 && strFind(name + 2, ':') != nullptr) return false;
  if (name[0] == 0) return false;
  // Controls and a space before a separator: one look per character (the
  // first byte of a double-byte character).
  for (const char* p = name; *p != 0; p = codePageInfo.nextChar(p)) {
    if ((uint8_t)*p < 0x20) return false;
    if (*p == ' ' && isSeparator((uint8_t)p[1])) return false;
  }
  for (const char* p = name; *p != 0; p++)
    if (isForbiddenChar((uint8_t)*p)) return false;
  return sys::isValidAnsi(name);
}

bool isCreatableName(const WChar* name) {
  if (name[0] != 0 && name[1] != 0 && strFind(name + 2, (WChar)':') != nullptr) return false;
  if (name[0] == 0) return false;
  for (const WChar* p = name; *p != 0; p++) {
    if (*p < 0x20) return false;
    if (*p == ' ' && isSeparator(p[1])) return false;
    if (isForbiddenChar(*p)) return false;
  }
  return true;
}

void replaceBadChars(char* name) {
  // Through UTF-16 and back: what the code page cannot hold becomes '?'.
  size_t length = strLength(name);
  WChar wide[kNameSize];
  ansiToWide(name, wide, kNameSize);
  wide[kNameSize - 1] = 0;
  wideToAnsi(wide, name, length + 1);
  name[length] = 0;

  for (char* p = name; *p != 0; p = const_cast<char*>(codePageInfo.nextChar(p))) {
    uint8_t c = (uint8_t)*p;
    if (isForbiddenChar(c) || c < 0x20)
      *p = '_';
    else if (c == ':' && p - name >= 2)
      *p = '_';
    else if (c == ' ' && isSeparator((uint8_t)p[1]))
      *p = '_';
  }
}

void replaceBadChars(WChar* name) {
  for (WChar* p = name; *p != 0; p++) {
    WChar c = *p;
    if (isForbiddenChar(c) || c < 0x20)
      *p = '_';
    else if (c == ':' && p - name >= 2)
      *p = '_';
    else if (c == ' ' && isSeparator(p[1]))
      *p = '_';
  }
}

// ===========================================================================
// Masks
// ===========================================================================

bool matchWildcard(const char* mask, const char* name) {
  for (;;) {
    uint8_t m = upperByte(*mask);
    uint8_t n = upperByte(*name);
    mask++;
    if (m == 0) return n == 0;
    if (m == '*') return matchStar(mask, name);
    if (m == '?') {
      if (n == 0) return false;
      name++;
    } else if (m == n) {
      name++;
    } else if (m == '.' && (n == 0 || n == '\\')) {
      // A dot matches the end of the name or a folder boundary without using it.
    } else {
      return false;
    }
  }
}

bool matchMask(const char* mask, const char* name) {
  size_t maskLength = strLength(mask);
  if (strLength(name) >= maskLength && compareNoCasePrefix(name, mask, maskLength) == 0) {
    char after = name[maskLength];
    if (after == 0 || isSeparator((uint8_t)after)) return true;
  }

  char maskFolder[kNameSize];
  char nameFolder[kNameSize];
  copyFolderPart(mask, maskFolder, kNameSize);
  copyFolderPart(name, nameFolder, kNameSize);

  if (holdsWildcards(maskFolder)) return matchWildcard(mask, name);

  const char* maskFile = namePart(mask);
  const char* nameFile = namePart(name);
  if (holdsWildcards(maskFile)) {
    if (maskFolder[0] != 0 &&
        compareNoCasePrefix(nameFolder, maskFolder, strLength(maskFolder)) != 0)
      return false;
  } else if (compareNoCase(maskFolder, nameFolder) != 0) {
    return false;
  }

  if (compareNoCasePrefix(nameFile, kReservedPrefix, kReservedPrefixLength) == 0) return false;
  return matchWildcard(maskFile, nameFile);
}

// ===========================================================================
// Volume numbers, version suffixes, names for display
// ===========================================================================

const char* findVolumeDigits(const char* name) {
  return volumeDigits(name, [](const char* n) { return codePageInfo.findFirstChar(namePart(n), '.'); });
}

const WChar* findVolumeDigits(const WChar* name) {
  return volumeDigits(name, [](const WChar* n) { return strFind(namePart(n), (WChar)'.'); });
}

uint32_t splitVersionSuffix(char* name8, WChar* name16, bool cut) {
  uint32_t version = 0;
  if (name8 != nullptr) {
    char* mark = const_cast<char*>(codePageInfo.findLastChar(name8, ';'));
    if (mark != nullptr) {
      version = parseDecimal(mark + 1);
      if (cut) *mark = 0;
    }
  }
  if (name16 != nullptr) {
    WChar* mark = const_cast<WChar*>(strFindLast(name16, (WChar)';'));
    if (mark != nullptr) {
      if (version == 0) version = parseDecimal(mark + 1);
      if (cut) *mark = 0;
    }
  }
  return version;
}

WChar* pickWideName(const char* name8, const WChar* name16, WChar* output, size_t size) {
  if (size == 0) return output;
  if (name16 != nullptr && name16[0] != 0) {
    if (name16 != output) strCopyLimited(output, name16, size);
  } else if (name8 != nullptr) {
    ansiToWide(name8, output, size);
  } else {
    output[0] = 0;
  }
  output[size - 1] = 0;
  return output;
}
