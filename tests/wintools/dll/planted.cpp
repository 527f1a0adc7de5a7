// planted64.dll / planted32.dll: a library that the Wine tests plant beside
// an installer under the name of a system library (riched20.dll), as an
// attacker would in a downloads folder. When any program loads it, it writes
// a marker file beside itself, "<its own path>.loaded", holding the path of
// that program (UTF-8). The module must never load it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t marker[MAX_PATH + 16];
  DWORD n = GetModuleFileNameW(self, marker, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  lstrcpyW(marker + n, L".loaded");
  wchar_t program[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  char text[MAX_PATH * 4];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, program, (int)length, text, sizeof text, nullptr, nullptr);
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(file, text, bytes > 0 ? (DWORD)bytes : 0, &written, nullptr);
    CloseHandle(file);
  }
  return TRUE;
}
