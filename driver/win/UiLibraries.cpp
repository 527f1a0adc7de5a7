// Loading and releasing the libraries of the user interface.
#include "driver/win/UiLibraries.h"

#include <commctrl.h>
#include <ole2.h>
#include <shlobj.h>

#include "platform/win/SystemLibrary.h"

void UiLibraries::open() {
  richEdit1 = sys::loadSystemLibrary(L"riched32.dll");
  richEdit2 = sys::loadSystemLibrary(L"riched20.dll");
  OleInitialize(nullptr);
  INITCOMMONCONTROLSEX icc;
  icc.dwSize = sizeof icc;
  icc.dwICC = 0x7FF; // every class from list views through cool bars
  InitCommonControlsEx(&icc);
  shellAlloc = nullptr;
  SHGetMalloc(&shellAlloc);
}

void UiLibraries::close() {
  if (richEdit1 != nullptr) FreeLibrary(richEdit1);
  if (richEdit2 != nullptr) FreeLibrary(richEdit2);
  richEdit1 = richEdit2 = nullptr;
  if (shellAlloc != nullptr) shellAlloc->Release();
  shellAlloc = nullptr;
  OleUninitialize();
}
