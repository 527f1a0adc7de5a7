// PosixPlace: where a name of the core lies on a POSIX system - the folder
// that holds its last component, opened, and that component.
//
// A relative name is walked from the current directory one folder at a time,
// each folder opened with O_NOFOLLOW | O_DIRECTORY, and the last component is
// then used relative to its folder's descriptor with the no-follow form of
// each call. So a symbolic link below the current directory - the
// extraction's destination, since extraction writes relative names - is
// never followed, wherever it stands in the name: a folder link on the way
// ends the walk, and a link as the last component is looked at (and
// replaced) as the link it is. An absolute name is resolved by the system as
// it stands, links and all: such names come from the user (the archive, the
// destination), not from an archive.
#pragma once

#include <string>

#include "platform/Types.h"

class PosixPlace {
public:
  explicit PosixPlace(const WChar* name);
  ~PosixPlace();
  PosixPlace(const PosixPlace&) = delete;
  PosixPlace& operator=(const PosixPlace&) = delete;

  // The folder of the last component could be opened (always true for an
  // absolute name). When false, walkError() tells why.
  bool found() const { return folderFd != kNoFolder; }
  // The Win32 error code of a failed walk: path not found when a folder on
  // the way is missing, not a folder or a symbolic link.
  uint32_t walkError() const { return walkErrorCode; }

  // Descriptor of the folder that holds `leaf` (AT_FDCWD for absolute names).
  int folder() const { return folderFd; }
  // The last component ("." for a name that is only folders, such as "" or
  // "a/."); for absolute names the whole path.
  const char* leaf() const { return leafName.c_str(); }
  // The name was walked without following links.
  bool guarded() const { return relative; }
  // Flags for fstatat / utimensat / fchmodat: AT_SYMLINK_NOFOLLOW when guarded.
  int atFlags() const;
  // Flag for openat: O_NOFOLLOW when guarded.
  int openFlags() const;

  // The Win32 error code for errno `e` of a failed call on the last component.
  uint32_t leafError(int e) const;

  // The whole name in POSIX form (for messages of the system and absolute use).
  const std::string& path() const { return posix; }

private:
  static const int kNoFolder = -1000; // not AT_FDCWD, not a descriptor

  std::string posix;    // the name, UTF-8 with '/'
  std::string leafName; // see leaf()
  int folderFd;         // see folder(); kNoFolder after a failed walk
  bool relative;        // walked component by component
  uint32_t walkErrorCode;
};
