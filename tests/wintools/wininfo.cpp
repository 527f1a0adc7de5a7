// wininfo64.exe / wininfo32.exe: prints the geometry and layout of the
// visible dialog windows on the desktop, for the Wine tests of dialog
// scaling and right-to-left layout (the test driver reports texts, not
// sizes).
//
//   wininfo [title part]
//
// One line per visible top-level window of class #32770 whose title contains
// the part (all of them without one), UTF-8:
//   dialog title=<title> pid=<process> window=<w>x<h> client=<w>x<h> rtl=<0|1>
// followed by one line per direct child control:
//   control id=<id> class=<class> at=<x>,<y> size=<w>x<h> text=<text>
// (positions in the dialog's client coordinates). Exit code 0 when at least
// one dialog was listed, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring textOf(HWND window) {
  wchar_t buffer[512];
  buffer[0] = 0;
  GetWindowTextW(window, buffer, 512);
  for (wchar_t* p = buffer; *p; p++)
    if (*p == L'\r' || *p == L'\n') *p = L' ';
  return buffer;
}

std::wstring classOf(HWND window) {
  wchar_t buffer[128];
  buffer[0] = 0;
  GetClassNameW(window, buffer, 128);
  return buffer;
}

const wchar_t* wanted = L"";
int listed = 0;

BOOL CALLBACK eachWindow(HWND window, LPARAM) {
  if (!IsWindowVisible(window) || classOf(window) != L"#32770") return TRUE;
  std::wstring title = textOf(window);
  if (title.find(wanted) == std::wstring::npos) return TRUE;
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  bool rtl = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  std::printf("dialog title=%s pid=%lu window=%ldx%ld client=%ldx%ld rtl=%d\n", utf8(title).c_str(), pid,
              outer.right - outer.left, outer.bottom - outer.top, client.right, client.bottom, rtl ? 1 : 0);
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    std::printf("control id=%d class=%s at=%ld,%ld size=%ldx%ld text=%s\n", GetDlgCtrlID(child),
                utf8(classOf(child)).c_str(), r.left < r.right ? r.left : r.right, r.top,
                r.right > r.left ? r.right - r.left : r.left - r.right, r.bottom - r.top,
                utf8(textOf(child)).c_str());
  }
  listed++;
  return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) wanted = argv[1];
  EnumWindows(eachWindow, 0);
  std::fflush(stdout);
  return listed > 0 ? 0 : 1;
}
