// Names in the file system: attributes, deletion, folder creation and
// directory search over the platform seam.
#include "platform/FileSystem.h"

#include "platform/PathNames.h"
#include "platform/Strings.h"

// ===========================================================================
// Single names
// ===========================================================================

bool exists(const char* name8, const WChar* name16) {
  // With both names missing or empty the answer is false without asking the system.
  if ((name8 == nullptr || name8[0] == 0) && (name16 == nullptr || name16[0] == 0)) return false;
  return sys::getAttributes(preferWide(name8, name16)) != kAttrInvalid;
}

// May return kAttrInvalid, so compare with that value before testing single bits, as
// isDirectoryAttr does.
uint32_t getAttributes(const char* name8, const WChar* name16) {
  return sys::getAttributes(preferWide(name8, name16));
}

bool setAttributes(const char* name8, const WChar* name16, uint32_t attributes) {
  if ((name8 == nullptr || name8[0] == 0) && (name16 == nullptr || name16[0] == 0)) return false;
  return sys::setAttributes(preferWide(name8, name16), attributes);
}

bool deleteFileByName(const char* name8, const WChar* name16) {
  return sys::deleteFile(preferWide(name8, name16));
}

int createDirectory(const char* name8, const WChar* name16, bool setAttr, uint32_t attributes) {
  if ((name8 == nullptr || name8[0] == 0) && (name16 == nullptr || name16[0] == 0)) return 2;
  const WChar* name = preferWide(name8, name16);
  if (sys::createDirectory(name)) {
    // The outcome of setting the attributes is ignored: the folder exists, so 0 is returned either
    // way.
    if (setAttr) sys::setAttributes(name, attributes);
    return 0;
  }
  // Read at once, before another system call can replace the error of the failed creation.
  uint32_t error = sys::lastError();
  return (error == kErrFileNotFound || error == kErrPathNotFound) ? 2 : 1;
}

// ===========================================================================
// makePath
// ===========================================================================

bool makePath(const char* name8, const WChar* name16, bool excludeLast) {
  // One failure makes the result false for good, but the loop goes on and still tries the deeper
  // folders.
  bool result = true;
  if (name16 != nullptr && name16[0] != 0) {
    WChar part[kNameSize];
    size_t i = 0;
    for (; name16[i] != 0 && i < kNameSize - 1; i++) {
      if (name16[i] == '\\' || name16[i] == '/') {
        // Each prefix is taken without its separator: "a\b\c" gives "a" at i = 1 and "a\b" at i =
        // 3. A leading separator gives an empty prefix, for which createDirectory returns 2.
        memCopy(part, name16, i * sizeof(WChar));
        part[i] = 0;
        if (createDirectory(nullptr, part, true, 0) != 0) result = false;
      }
    }
    // After a trailing separator the loop has already handled the last folder, even with
    // excludeLast: "a\b\" tries "a" and "a\b".
    bool endsWithSeparator = i > 0 && (name16[i - 1] == '\\' || name16[i - 1] == '/');
    if (!excludeLast && !endsWithSeparator)
      if (createDirectory(nullptr, name16, true, 0) != 0) result = false;
    return result;
  }
  if (name8 == nullptr || name8[0] == 0) return false;
  char part[kNameSize];
  const char* p = name8;
  const char* last = name8;
  while (*p != 0 && p - name8 < (ptrdiff_t)kNameSize - 1) {
    if (*p == '\\' || *p == '/') {
      size_t n = (size_t)(p - name8);
      memCopy(part, name8, n);
      part[n] = 0;
      if (createDirectory(part, nullptr, true, 0) != 0) result = false;
    }
    // Trails p by one character. In a double-byte code page the second byte can equal a backslash,
    // so looking at p[-1] could mistake it for a separator.
    last = p;
    p = codePageInfo.nextChar(p);
  }
  bool endsWithSeparator = p != name8 && (*last == '\\' || *last == '/');
  if (!excludeLast && !endsWithSeparator)
    if (createDirectory(name8, nullptr, true, 0) != 0) result = false;
  return result;
}

// ===========================================================================
// Directory search
// ===========================================================================

sys::FindHandle findEntry(sys::FindHandle h, const char* name8, const WChar* name16,
                          FoundEntry* entry) {
  WChar mask[kNameSize];
  // Needed on continued searches too, since the folder part of every found name comes from the
  // mask; pass the same names on each call.
  copyBounded(mask, preferWide(name8, name16), kNameSize);
  sys::FindData data;
  if (h == sys::kInvalidFind) {
    h = sys::findFirst(mask, &data);
    if (h == sys::kInvalidFind) {
      uint32_t e = sys::lastError();
      // Finding nothing is a normal end, not an error. Success leaves searchError untouched, which
      // is why findOne clears it first.
      entry->searchError = e != kErrFileNotFound && e != kErrPathNotFound && e != kErrNoMoreFiles;
      return sys::kInvalidFind;
    }
  } else if (!sys::findNext(h, &data)) {
    entry->searchError = sys::lastError() != kErrNoMoreFiles;
    sys::findClose(h); // the caller gets no handle back: the search ends here
    return sys::kInvalidFind;
  }
  // Replaces the mask's last part with the found name: "dir\*.txt" is cut to "dir\" and becomes
  // "dir\a.txt".
  copyBounded(entry->name16, mask, kNameSize);
  WChar* namePart_ = namePart(entry->name16);
  *namePart_ = 0;
  appendBounded(entry->name16, data.name, kNameSize);
  wideToAnsi(entry->name16, entry->name8, kNameSize);
  entry->size = data.size;
  entry->attributes = data.attributes;
  copyBounded(entry->shortName16, data.shortName, 14);
  entry->rawCreation = data.creationTime;
  entry->rawAccess = data.accessTime;
  entry->rawWrite = data.writeTime;
  entry->modificationTime.fromFileTime(data.writeTime);
  entry->creationTime.fromFileTime(data.creationTime);
  entry->accessTime.fromFileTime(data.accessTime);
  // Must follow the conversion of modificationTime. DOS time is local and counts two-second steps,
  // so 37 seconds is stored as 18 and reads back as 36.
  entry->dosTime = entry->modificationTime.toDosStamp();
  return h;
}

bool findOne(const char* name8, const WChar* name16, FoundEntry* entry) {
  entry->searchError = false;
  // A mask would return whichever entry matched first, not one named entry.
  if (hasWildcards(name8, name16))
    return false;
  sys::FindHandle h = findEntry(sys::kInvalidFind, name8, name16, entry);
  if (h == sys::kInvalidFind) return false;
  sys::findClose(h);
  entry->isDirectory = isDirectoryAttr(entry->attributes);
  return true;
}

DirScanner::DirScanner() : search(sys::kInvalidFind), firstCall(true) {
  mask8[0] = 0;
  mask16[0] = 0;
}

void DirScanner::close() {
  if (search != sys::kInvalidFind) sys::findClose(search);
  search = sys::kInvalidFind;
}

void DirScanner::setMask(const WChar* mask) {
  // Ends a running search before its mask is replaced, so its handle is not lost.
  close();
  copyBounded(mask16, mask, kNameSize);
  if (mask8[0] == 0) wideToAnsi(mask, mask8, kNameSize);
  firstCall = true;
}

bool DirScanner::next(FoundEntry* entry) {
  while (mask8[0] != 0 || mask16[0] != 0) {
    // At the end findEntry has closed the handle itself; storing kInvalidFind keeps close() from
    // closing it again. Stop at the first false: another call would start the search over.
    search = findEntry(firstCall ? sys::kInvalidFind : search, mask8, mask16, entry);
    if (search == sys::kInvalidFind) return false;
    entry->isDirectory = isDirectoryAttr(entry->attributes);
    firstCall = false;
    const WChar* name = namePart(entry->name16);
    // Skips only "." and ".."; names such as ".x" or "..." are returned.
    bool dots = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
    if (dots) {
      entry->searchError = false;
      continue;
    }
    return true;
  }
  return false;
}
