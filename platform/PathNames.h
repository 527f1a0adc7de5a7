// Path names: the parts of a name (folder, file name, extension, drive or
// network root), building and cutting names, full paths, and the decisions
// that guard the disk during extraction: how a stored name is cut down so it
// cannot lead outside the destination (stripToRelative), whether a name can
// be created (isCreatableName), how a bad name is repaired (replaceBadChars),
// and which archived names a mask selects (matchMask, matchWildcard).
//
// 8-bit names are in the ANSI code page and are stepped by characters where a
// function says "double-byte aware"; UTF-16 names are stepped by units.
#pragma once

#include "platform/Types.h"

inline bool isSeparator(uint32_t c) { return c == '\\' || c == '/'; }

// The position where the file-name part begins (double-byte aware).
const char* namePart(const char* name);
const WChar* namePart(const WChar* name);
inline char* namePart(char* name) { return const_cast<char*>(namePart((const char*)name)); }
inline WChar* namePart(WChar* name) { return const_cast<WChar*>(namePart((const WChar*)name)); }
// The position of the last character (the name itself when empty).
const char* lastCharOf(const char* name);
const WChar* lastCharOf(const WChar* name);
// The dot that starts the extension, or null.
const char* extensionOf(const char* name);
const WChar* extensionOf(const WChar* name);
inline char* extensionOf(char* name) { return const_cast<char*>(extensionOf((const char*)name)); }
inline WChar* extensionOf(WChar* name) { return const_cast<WChar*>(extensionOf((const WChar*)name)); }
bool hasExtension(const char* name, const char* extension);
void copyFolderPart(const char* name, char* buffer, size_t size);
void copyFolderPart(const WChar* name, WChar* buffer, size_t size);
void cutNamePart(WChar* name);
void appendBackslash(WChar* name);
bool hasWildcards(const char* name8, const WChar* name16);
inline bool hasWildcards(const char* name8) { return hasWildcards(name8, nullptr); }
inline bool hasWildcards(const WChar* name16) { return hasWildcards(nullptr, name16); }
bool hasDriveLetter(const WChar* name);
void rootOf(const WChar* name, WChar* output);
bool isAbsoluteName(const WChar* name);
void toFullPath(const WChar* source, WChar* dest);
WChar* slashesToBackslashes(WChar* source, WChar* dest, size_t size);
// Returns where the kept (safe, relative) part begins; copies it into
// `output` (may be the name itself) when given.
const char* stripToRelative(const char* name, char* output);
const WChar* stripToRelative(const WChar* name, WChar* output);
// True when the last component of a stripped name is made of dots (and
// spaces, which Windows drops at the end of a name) only: ".", "x\..",
// "a\.\..". Appended to the destination, such a name means the
// destination itself or a folder above the entry's own, never an entry.
bool namesNoEntry(const char* name);
bool namesNoEntry(const WChar* name);
bool isCreatableName(const char* name);
bool isCreatableName(const WChar* name);
void replaceBadChars(char* name);
void replaceBadChars(WChar* name);
bool matchWildcard(const char* mask, const char* name);
bool matchMask(const char* mask, const char* name);
const char* findVolumeDigits(const char* name);
const WChar* findVolumeDigits(const WChar* name);
uint32_t splitVersionSuffix(char* name8, WChar* name16, bool cut);
WChar* pickWideName(const char* name8, const WChar* name16, WChar* output, size_t size);
