// Windows side of the platform seam for what extraction restores besides a
// file's data: folder times (through a handle opened with backup semantics),
// alternate data streams (plain "file:stream" names on NTFS), privileges of
// the process token and security descriptors.
#include <windows.h>

#include "platform/Platform.h"

namespace sys {

namespace {
inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline FILETIME fileTimeOf(uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = (DWORD)t;
  ft.dwHighDateTime = (DWORD)(t >> 32);
  return ft;
}
} // namespace

// ===========================================================================
// Folder times
// ===========================================================================

bool setFolderTimes(const WChar* name, const uint64_t* creation, const uint64_t* access,
                    const uint64_t* modification) {
  HANDLE h = CreateFileW(W(name), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME c, a, m;
  if (creation) c = fileTimeOf(*creation);
  if (access) a = fileTimeOf(*access);
  if (modification) m = fileTimeOf(*modification);
  BOOL ok = SetFileTime(h, creation ? &c : nullptr, access ? &a : nullptr,
                        modification ? &m : nullptr);
  CloseHandle(h);
  return ok != 0;
}

// ===========================================================================
// Streams and security data
// ===========================================================================

// Every name the extraction makes lives on a file system that the system
// itself resolves; "file:stream" reaches the stream wherever NTFS is used
// and fails cleanly elsewhere.
bool hasNtfsStreams() { return true; }

bool enablePrivilege(const WChar* privilegeName) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool granted = false;
  if (LookupPrivilegeValueW(nullptr, W(privilegeName), &privileges.Privileges[0].Luid) &&
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr))
    granted = GetLastError() == 0; // ERROR_NOT_ALL_ASSIGNED when not held
  CloseHandle(token);
  return granted;
}

bool setFileSecurity(const WChar* name, uint32_t information, const void* descriptor) {
  return SetFileSecurityW(W(name), information,
                          const_cast<PSECURITY_DESCRIPTOR>(descriptor)) != 0;
}

} // namespace sys
