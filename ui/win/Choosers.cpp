// Folder and file choosers.
#include "ui/win/Choosers.h"

#include <cderr.h>
#include <commdlg.h>
#include <shlobj.h>

#include "platform/ErrorState.h"
#include "platform/PathNames.h"
#include "platform/Strings.h"

extern HINSTANCE moduleInstance;

namespace {

inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }

// Appends a text and its terminator to a filter list of `size` units.
void addFilterPart(WChar* list, size_t* length, size_t size, const WChar* text) {
  for (; *text != 0 && *length + 2 < size; text++) list[(*length)++] = *text;
  list[(*length)++] = 0;
}

} // namespace

bool browseForFolder(HWND owner, const WChar* title, WChar* path) {
  BROWSEINFOW info;
  memFill(&info, 0, sizeof info);
  WChar display[MAX_PATH];
  info.hwndOwner = owner;
  info.pidlRoot = nullptr; // the desktop
  info.pszDisplayName = W(display);
  info.lpszTitle = W(title);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE; // 0x41
  LPITEMIDLIST item = SHBrowseForFolderW(&info);
  if (item == nullptr) return false;
  WChar chosen[MAX_PATH];
  bool ok = SHGetPathFromIDListW(item, W(chosen)) != 0;
  if (ok) copyBounded(path, chosen, kNameSize);
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) == S_OK && allocator != nullptr) {
    allocator->Free(item);
    allocator->Release();
  }
  return ok;
}

bool chooseFile(HWND owner, const WChar* title, WChar* fileName, const WChar* filterName, bool save) {
  // 1: the filters, ending with an empty entry.
  WChar filters[kNameSize * 2 + 64];
  size_t length = 0;
  const size_t size = sizeof filters / sizeof filters[0];
  if (filterName != nullptr && filterName[0] != 0) {
    addFilterPart(filters, &length, size, filterName);
    addFilterPart(filters, &length, size, filterName);
  }
  addFilterPart(filters, &length, size, loadString(133));
  addFilterPart(filters, &length, size, u"*");
  filters[length] = 0;

  // 2: the dialog record; a name without a folder starts in the current one.
  WChar initialFolder[kNameSize];
  initialFolder[0] = 0;
  if (namePart(fileName) == fileName) GetCurrentDirectoryW(kNameSize, W(initialFolder));
  OPENFILENAMEW record;
  memFill(&record, 0, sizeof record);
  record.lStructSize = sizeof record;
  record.hwndOwner = owner;
  record.hInstance = moduleInstance;
  record.lpstrFilter = W(filters);
  record.lpstrFile = W(fileName);
  record.nMaxFile = kNameSize;
  record.lpstrTitle = W(title);
  if (initialFolder[0] != 0) record.lpstrInitialDir = W(initialFolder);
  record.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;

  // 3: a name the dialog refuses is emptied and the dialog shown once more.
  for (int attempt = 0; attempt < 2; attempt++) {
    BOOL chosen = save ? GetSaveFileNameW(&record) : GetOpenFileNameW(&record);
    if (chosen) return true;
    if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
    fileName[0] = 0;
  }
  return false;
}
