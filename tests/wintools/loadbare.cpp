// loadbare64.exe / loadbare32.exe: loads a library by its bare name, the way
// the search order of a program that does not harden it finds it (the
// program's own folder first), and reports where it came from. The Wine
// tests use it to show that a library planted beside a program is picked up
// by such a load.
//
//   loadbare <library name>
//
// Prints "loaded=<full path of the module loaded>" (exit code 0) or
// "failed=<error code>" (exit code 1), UTF-8.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: loadbare <library name>\n", stderr);
    return 2;
  }
  HMODULE library = LoadLibraryW(argv[1]);
  if (library == nullptr) {
    std::printf("failed=%lu\n", GetLastError());
    return 1;
  }
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(library, path, MAX_PATH);
  char text[MAX_PATH * 4];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, path, (int)n, text, sizeof text - 1, nullptr, nullptr);
  text[bytes > 0 ? bytes : 0] = 0;
  std::printf("loaded=%s\n", text);
  return 0;
}
