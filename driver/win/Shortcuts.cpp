// Shell links, special folders and the registry values of the run.
#include "driver/win/Shortcuts.h"

#include <objidl.h>
#include <shlobj.h>

#include "platform/FileSystem.h"
#include "platform/PathNames.h"
#include "platform/Strings.h"
#include "script/ScriptPaths.h"
#include "state/SfxState.h"

namespace {

inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }

const wchar_t kSavedPathKey[] = L"Software\\Ostrel SFX";

// Reads a string value of up to 2048 bytes, cut at the smaller of
// (bytes / 2) and 1023 characters. False when it cannot be read.
bool readRegistryText(HKEY root, const wchar_t* keyName, const wchar_t* valueName, WChar* text) {
  // The value goes through a local buffer, so `text` keeps its old content on every failure.
  // loadSavedDestination relies on this to leave the caller's path unchanged when nothing was
  // saved.
  HKEY key;
  if (RegOpenKeyExW(root, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  WChar buffer[1024];
  // A value larger than the 2048 bytes offered here makes the query fail instead of being cut.
  DWORD bytes = sizeof buffer;
  LONG result = RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return false;
  // Registry strings need not end with a zero, so one is added. A full 2048 bytes would give index
  // 1024, one past the end, hence the limit of 1023. "C:\A" stored with its zero is 10 bytes:
  // length 5, and the extra zero lands harmlessly behind the stored one.
  DWORD length = bytes / 2 < 1023 ? bytes / 2 : 1023;
  buffer[length] = 0;
  copyBounded(text, buffer, kNameSize);
  return true;
}

} // namespace

// ===========================================================================
// Shortcuts
// ===========================================================================

void createShortcut(const WChar (*fields)[kScriptValueSize]) {
  int folderId = CSIDL_DESKTOPDIRECTORY;
  // The elevation block holds one folder path per kind, 2048 bytes apart: startup at 16384,
  // programs at 18432, desktop at 20480. Any letter other than P or T, and an empty field, means
  // the desktop.
  size_t blockOffset = 20480;
  switch (upperChar(fields[0][0])) {
    case 'P':
      folderId = CSIDL_PROGRAMS;
      blockOffset = 18432;
      break;
    case 'T':
      folderId = CSIDL_STARTUP;
      blockOffset = 16384;
      break;
    default:
      break;
  }
  // The first instance's user's folder when this one was started elevated.
  WChar linkFolder[kNameSize];
  readWideLe(sfx.elevationBlock + blockOffset, linkFolder, kNameSize);
  linkFolder[kNameSize - 1] = 0;
  // sfxMain zeroes the block at the start, so a run that loaded nothing into it reads an empty
  // text here and uses the current user's folder.
  if (linkFolder[0] == 0) specialFolderPath(folderId, linkFolder);

  WChar program[kNameSize], arguments[kNameSize], icon[kNameSize];
  splitShortcutSource(fields[1], program, arguments);
  toFullPath(program, program);
  icon[0] = 0;
  if (fields[5][0] != 0) toFullPath(fields[5], icon);

  WChar announced[kNameSize], link[kNameSize], workingFolder[kNameSize];
  // Without a link name in field 4, the source in field 1 supplies the name.
  shortcutLinkPath(linkFolder, fields[2], fields[4][0] != 0 ? fields[4] : fields[1], announced, link);
  makePath(nullptr, link, true);
  workingFolderOf(program, workingFolder);
  createShellLink(program, link, workingFolder, fields[3], icon, arguments);
  // Sent after the link has been written, so that the shell finds it when it refreshes the folder.
  if (announced[0] != 0) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, W(announced), nullptr);
}

// Needs COM on the calling thread, which sfxMain sets up with OleInitialize. The link is filled
// through one interface and saved through a second one of the same object; each holds its own
// reference and is released separately.
bool createShellLink(const WChar* target, const WChar* linkFile, const WChar* workingFolder,
                     const WChar* description, const WChar* iconFile, const WChar* arguments) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    link->SetPath(W(target));
    if (description[0] != 0) link->SetDescription(W(description));
    link->SetIconLocation(W(iconFile), 0);
    if (arguments[0] != 0) link->SetArguments(W(arguments));
    if (workingFolder[0] != 0) link->SetWorkingDirectory(W(workingFolder));
    saved = SUCCEEDED(file->Save(W(linkFile), TRUE));
    file->Release();
  }
  link->Release();
  return saved;
}

void specialFolderPath(int folderId, WChar* path) {
  path[0] = 0;
  LPITEMIDLIST items = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, folderId, &items)) || items == nullptr) return;
  // SHGetPathFromIDListW takes no size and expects room for MAX_PATH characters.
  wchar_t full[MAX_PATH];
  if (SHGetPathFromIDListW(items, full)) copyBounded(path, reinterpret_cast<const WChar*>(full), kNameSize);
  // The item list belongs to the caller and must go back to the shell's own allocator, whether or
  // not it could be turned into a path.
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator))) {
    allocator->Free(items);
    allocator->Release();
  }
}

// ===========================================================================
// Registry
// ===========================================================================

bool programFilesFolder(WChar* folder) {
  return readRegistryText(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir",
                          folder);
}

void saveDestination(const WChar* destination) {
  if (!sfx.savePathEnabled || sfx.savePathValueName[0] == 0) return;
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSavedPathKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  WChar valueName[kNameSize];
  savedPathValueName(sfx.savePathValueName, valueName);
  // The size is in bytes and includes the closing zero: "C:\App" has 6 characters, so 6 * 2 + 2 =
  // 14.
  RegSetValueExW(key, W(valueName), 0, REG_SZ, reinterpret_cast<const BYTE*>(destination),
                 (DWORD)(strLength(destination) * 2 + 2));
  RegCloseKey(key);
}

// `path` is input and output: its text first forms the value name, then the saved destination
// overwrites it. The name therefore has to be built before the read.
void loadSavedDestination(WChar* path) {
  if (!sfx.savePathEnabled) return;
  WChar valueName[kNameSize];
  savedPathValueName(path, valueName);
  readRegistryText(HKEY_CURRENT_USER, kSavedPathKey, W(valueName), path);
}
