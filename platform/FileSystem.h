// Operations on names that need no open file: looking a name up, walking the
// entries that match a mask, attributes, deleting, creating folders. Every
// operation takes both forms of a name and uses the UTF-16 form when it is
// given and not empty. None of them reports anything; callers decide.
#pragma once

#include "platform/FileStamp.h"
#include "platform/Platform.h"
#include "platform/Types.h"

struct FoundEntry {
  char name8[kNameSize];   // the folder part of the searched name + the entry's name
  WChar name16[kNameSize];
  uint64_t size;
  uint32_t attributes;
  bool isDirectory;
  uint32_t dosTime;
  FileStamp modificationTime, creationTime, accessTime;
  WChar shortName16[14];   // empty when the entry has no short name
  uint64_t rawCreation, rawAccess, rawWrite; // FILETIME ticks as the system gave them
  bool searchError;        // the search failed for another reason than "nothing found"
};

bool exists(const char* name8, const WChar* name16);
uint32_t getAttributes(const char* name8, const WChar* name16);
inline bool isDirectoryAttr(uint32_t a) { return a != kAttrInvalid && (a & kAttrDirectory) != 0; }
bool setAttributes(const char* name8, const WChar* name16, uint32_t attributes);
bool deleteFileByName(const char* name8, const WChar* name16);
// 0 created; 2 a parent is missing (or no name); 1 any other failure.
int createDirectory(const char* name8, const WChar* name16, bool setAttr, uint32_t attributes);
// Creates every folder of the name (all but the last part with excludeLast);
// true only when every folder it tried to create was created.
bool makePath(const char* name8, const WChar* name16, bool excludeLast);
sys::FindHandle findEntry(sys::FindHandle h, const char* name8, const WChar* name16,
                          FoundEntry* entry);
bool findOne(const char* name8, const WChar* name16, FoundEntry* entry);

class DirScanner {
public:
  DirScanner();
  ~DirScanner() { close(); }
  void setMask(const WChar* mask16);
  bool next(FoundEntry* entry);
  void close();

private:
  char mask8[kNameSize];   // the mask in 8-bit form; scanning stops while it is empty
  WChar mask16[kNameSize]; // the mask in UTF-16
  sys::FindHandle search;  // kInvalidFind before the first call and after the end
  bool firstCall;          // the next call starts a new search
};
