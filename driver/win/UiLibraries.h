// UiLibraries: the libraries the windows of the run need, held for the
// lifetime of the start dialog: the rich-edit controls, COM, the common
// controls and the shell's allocator.
#pragma once

#include <windows.h>

struct IMalloc;

class UiLibraries {
public:
  void open();
  void close();

private:
  HMODULE richEdit1;   // "riched32.dll", null when it did not load
  HMODULE richEdit2;   // "riched20.dll", null when it did not load
  IMalloc* shellAlloc; // the shell's allocator, held until close
};
