// combolist64.exe / combolist32.exe: lists the drop-down entries of a combo
// box in another program's dialog, for tests of the start window's
// destination list (the test driver reads texts, not list entries).
//
//   combolist <output file> <dialog title> <control id>
//
// Finds the visible top-level window with exactly that title, reads the
// entries of its control (CB_GETCOUNT / CB_GETLBTEXT, which the system
// passes between processes) and writes them to the file as UTF-8 lines:
//   count=<n>
//   item=<text>        one per entry, in list order
// Exit code 0; 1 when the window or control is not found; 2 when the file
// cannot be written.
#include <windows.h>

#include <cwchar>
#include <string>

static std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string result(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &result[0], size, nullptr, nullptr);
  return result;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 1;
  HWND dialog = nullptr;
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    wchar_t title[512] = {};
    GetWindowTextW(w, title, 512);
    if (IsWindowVisible(w) && std::wstring(title) == argv[2]) {
      dialog = w;
      break;
    }
  }
  if (dialog == nullptr) return 1;
  HWND combo = GetDlgItem(dialog, (int)wcstoul(argv[3], nullptr, 10));
  if (combo == nullptr) return 1;
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  std::wstring report = L"count=" + std::to_wstring(count) + L"\n";
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
    std::wstring item(length > 0 ? length + 1 : 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, i, (LPARAM)&item[0]);
    item.resize(wcslen(item.c_str()));
    report += L"item=" + item + L"\n";
  }
  std::string bytes = toUtf8(report);
  HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file == INVALID_HANDLE_VALUE || !WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr))
    return 2;
  CloseHandle(file);
  return 0;
}
