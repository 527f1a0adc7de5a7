// Basic types shared by every file of the module and the portable core.
//
// The core carries no C or C++ runtime: only the freestanding headers are
// included here (fixed-width integers, size_t, variable arguments). Texts are
// NUL-terminated; UTF-16 texts use WChar whatever the host's wchar_t is.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

typedef char16_t WChar;

// Name buffers hold 1023 units and a terminator (`WideName`).
enum : uint32_t { kNameSize = 1024 };

// Win32 error codes that the core looks at. The POSIX side of the platform
// seam maps errno to these values so that the same logic runs on both.
enum : uint32_t {
  kErrSuccess = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,
  kErrNoMoreFiles = 18,
  kErrWriteFault = 29,
  kErrReadFault = 30,
  kErrSharingViolation = 32,
  kErrHandleEof = 38,
  kErrFileExists = 80,
  kErrInvalidParameter = 87,
  kErrDiskFull = 112,
  kErrInvalidName = 123,
  kErrDirNotEmpty = 145,
  kErrAlreadyExists = 183,
  kErrFilenameTooLong = 206,
};

// Win32 file attribute bits.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
  kAttrInvalid = 0xFFFFFFFFu,
};
