// The elevated relaunch on Windows: the channel's mapping with its security
// descriptor, the start of the elevated copy with "runas", and the copy's side
// that takes the block. What travels and why the channel is private is in
// driver/ElevationChannel.h.
#include "driver/win/Elevation.h"

#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include "driver/ElevationChannel.h"
#include "platform/Memory.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "state/SfxState.h"

// RtlGenRandom: the system's generator of random bytes, exported by advapi32.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace {

inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }

// How long the first instance keeps the channel for a copy that has not
// become ready for input and not taken the block yet.
const DWORD kTakeWaitMs = 60000;

// ===========================================================================
// The channel's security descriptor
// ===========================================================================

// Well-known SIDs in their binary form: OWNER RIGHTS (S-1-3-4), the local
// Administrators group (S-1-5-32-544) and the medium integrity level
// (S-1-16-8192).
const BYTE kOwnerRightsSid[] = {1, 1, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0};
const BYTE kAdministratorsSid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
const BYTE kMediumLabelSid[] = {1, 1, 0, 0, 0, 0, 0, 16, 0, 0x20, 0, 0};

struct ChannelSecurity {
  SECURITY_DESCRIPTOR descriptor;
  BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE]; // TOKEN_USER of this process
  BYTE dacl[512];
  BYTE sacl[64];
};

// The owner gets no implicit rights (so it cannot rewrite the DACL), the
// current user may read, administrators may read and write; with `label`,
// processes below medium integrity may neither read nor write.
bool buildChannelSecurity(ChannelSecurity& s, bool label) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  BOOL gotUser = GetTokenInformation(token, TokenUser, s.user, sizeof s.user, &size);
  CloseHandle(token);
  if (!gotUser) return false;
  PSID user = reinterpret_cast<TOKEN_USER*>(s.user)->User.Sid;

  PACL dacl = reinterpret_cast<PACL>(s.dacl);
  const DWORD read = SECTION_QUERY | SECTION_MAP_READ;
  if (!InitializeAcl(dacl, sizeof s.dacl, ACL_REVISION) ||
      !AddAccessAllowedAce(dacl, ACL_REVISION, READ_CONTROL, (PSID)kOwnerRightsSid) ||
      !AddAccessAllowedAce(dacl, ACL_REVISION, read, user) ||
      !AddAccessAllowedAce(dacl, ACL_REVISION, read | SECTION_MAP_WRITE, (PSID)kAdministratorsSid))
    return false;
  if (!InitializeSecurityDescriptor(&s.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&s.descriptor, TRUE, dacl, FALSE) ||
      !SetSecurityDescriptorControl(&s.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return false;
  if (label) {
    PACL sacl = reinterpret_cast<PACL>(s.sacl);
    if (!InitializeAcl(sacl, sizeof s.sacl, ACL_REVISION) ||
        !AddMandatoryAce(sacl, ACL_REVISION, 0,
                         SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP,
                         (PSID)kMediumLabelSid) ||
        !SetSecurityDescriptorSacl(&s.descriptor, TRUE, sacl, FALSE))
      return false;
  }
  return true;
}

// Creates the channel's mapping under a name no object has yet. A process
// below medium integrity cannot give its objects the medium label; it then
// creates the mapping without one (its objects carry its own, lower label).
HANDLE createChannelMapping(const WChar* name) {
  for (int label = 1; label >= 0; label--) {
    ChannelSecurity security;
    if (!buildChannelSecurity(security, label != 0)) continue;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &security.descriptor, FALSE};
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE | SEC_COMMIT,
                                        0, kChannelSize, W(name));
    if (mapping == nullptr) continue;
    if (GetLastError() == ERROR_ALREADY_EXISTS) { // someone else's object: never use it
      CloseHandle(mapping);
      return nullptr;
    }
    return mapping;
  }
  return nullptr;
}

// ===========================================================================
// The block
// ===========================================================================

// A shell folder of the current user (empty when the shell has none).
void specialFolder(int id, WChar* path) {
  path[0] = 0;
  LPITEMIDLIST item = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, id, &item) != S_OK || item == nullptr) return;
  if (!SHGetPathFromIDListW(item, W(path))) path[0] = 0;
  path[kNameSize - 1] = 0;
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) == S_OK && allocator != nullptr) {
    allocator->Free(item);
    allocator->Release();
  }
}

// Writes a text into a block field of `units` UTF-16LE units (at most units
// - 1 characters, zero-filled after them).
void putField(uint8_t* field, uint32_t units, const WChar* text) {
  memFill(field, 0, units * 2);
  for (uint32_t i = 0; i + 1 < units && text[i] != 0; i++) {
    field[2 * i] = (uint8_t)text[i];
    field[2 * i + 1] = (uint8_t)(text[i] >> 8);
  }
}

// The first instance's part of the block: its command line and the startup,
// programs and desktop folders of its user.
void fillElevationBlock(uint8_t* block) {
  memFill(block, 0, kElevationBlockSize);
  const WChar* commandLine = reinterpret_cast<const WChar*>(GetCommandLineW());
  if (commandLine != nullptr) putField(block, 8192, commandLine);
  static const int kFolders[3] = {CSIDL_STARTUP, CSIDL_PROGRAMS, CSIDL_DESKTOPDIRECTORY};
  WChar folder[kNameSize];
  for (int i = 0; i < 3; i++) {
    specialFolder(kFolders[i], folder);
    putField(block + 16384 + 2048 * i, kNameSize, folder);
  }
}

// The process that started this one (0 when it cannot be told).
DWORD parentProcessId() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  DWORD self = GetCurrentProcessId(), parent = 0;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

// Waits until the copy has taken the block or has ended, at most `ms`,
// polling every 10 ms and removing (not dispatching) one pending window
// message between polls.
void waitForTake(HANDLE process, const uint8_t* view, DWORD ms) {
  DWORD start = GetTickCount();
  MSG msg;
  while (channelState(view) != kChannelTaken && GetTickCount() - start < ms) {
    if (WaitForSingleObject(process, 10) != WAIT_TIMEOUT) break;
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
  }
}

} // namespace

// ===========================================================================
// The first instance
// ===========================================================================

bool relaunchElevated(HWND startWindow, const WChar* destination) {
  WChar program[kNameSize];                                  // 1
  sys::modulePath(program, kNameSize);

  // 2-3: the parameters; the password is not among them (it goes into the
  // channel), the channel's id is.
  uint8_t random[kChannelRandomBytes];
  WChar channelId[kChannelIdUnits + 1];
  channelId[0] = 0;
  if (SystemFunction036(random, sizeof random)) formatChannelId(random, channelId);
  memWipe(random, sizeof random);
  WChar* parameters = static_cast<WChar*>(memAlloc(kRelaunchParameterUnits * sizeof(WChar)));
  if (parameters == nullptr) return false;
  buildRelaunchParameters(destination, sfx.setupParams, channelId, parameters);

  SHELLEXECUTEINFOW request;                                 // 4
  memFill(&request, 0, sizeof request);
  request.cbSize = sizeof request;
  request.fMask = SEE_MASK_NOCLOSEPROCESS;
  request.hwnd = startWindow;
  request.lpVerb = L"runas";
  request.lpFile = W(program);
  request.lpParameters = W(parameters);
  request.lpDirectory = L".";
  request.nShow = SW_SHOWNORMAL;

  // 5: the channel. Without an id (no random bytes) or a mapping the copy
  // starts all the same and runs without the block.
  HANDLE mapping = nullptr;
  uint8_t* view = nullptr;
  if (channelId[0] != 0) {
    WChar name[128];
    channelMappingName(channelId, name, 128);
    mapping = createChannelMapping(name);
    if (mapping != nullptr)
      view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kChannelSize));
    if (view != nullptr) {
      fillElevationBlock(sfx.elevationBlock);
      writeChannel(view, sfx.elevationBlock, channelId, GetCurrentProcessId(), sfx.cmdPassword);
    }
  }

  bool started = ShellExecuteExW(&request) && request.hProcess != nullptr; // 6

  memWipe(parameters, kRelaunchParameterUnits * sizeof(WChar)); // 7
  memFree(parameters);

  if (started) {                                             // 8
    bool ready = WaitForInputIdle(request.hProcess, 10000) == 0;
    Sleep(500);
    sfx.elevatedChild = request.hProcess;
    // A copy that is ready for input has already looked for the block; one
    // that is not yet gets more time, while this instance keeps the name.
    if (view != nullptr && !ready) waitForTake(request.hProcess, view, kTakeWaitMs);
  }

  if (view != nullptr) {                                     // 9
    memWipe(view, kChannelSize);
    UnmapViewOfFile(view);
  }
  if (mapping != nullptr) CloseHandle(mapping);
  return started;
}

// ===========================================================================
// The elevated instance
// ===========================================================================

bool loadElevationBlock(const WChar* commandLine) {
  WChar channelId[kChannelIdUnits + 1];
  if (!findChannelSwitch(commandLine, channelId)) return false;
  WChar name[128];
  channelMappingName(channelId, name, 128);

  bool writable = true;
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, W(name));
  if (mapping == nullptr) {
    writable = false;
    mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, W(name));
  }
  if (mapping == nullptr) return false;
  bool taken = false;
  uint8_t* view = static_cast<uint8_t*>(
      MapViewOfFile(mapping, writable ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, kChannelSize));
  if (view != nullptr) {
    DWORD parent = parentProcessId();
    taken = parent != 0 && takeChannel(view, writable, channelId, parent, sfx.elevationBlock, sfx.cmdPassword);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  if (!taken) return false;

  WChar firstCommandLine[8192];
  readWideLe(sfx.elevationBlock, firstCommandLine, 8192);
  firstCommandLine[8191] = 0;
  sys::setEnvironment(u"sfxcmd", firstCommandLine);
  return true;
}
