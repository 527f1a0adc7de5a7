// fontface64.exe / fontface32.exe: reports which font the system really
// uses for a requested face name, so that the Wine bench can check its font
// substitutions (the module's dialogs ask for "宋体" and "MS Shell Dlg").
//
//   fontface <face name>...
//
// Prints one UTF-8 line per name on standard output:
//   <requested>=<face>;family=<family>;cjk=<1|0>
// face is what GetTextFaceW reports (a substitute keeps the requested
// name), family the family name inside the font file really used, and cjk
// is 1 when that font has glyphs for "中文" (so Chinese texts show as
// characters, not boxes). Exit code 0, or 1 without arguments.
#include <windows.h>

#include <string>

static void print(const std::wstring& line) {
  std::wstring text = line + L"\n";
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &bytes[0], size, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), (DWORD)bytes.size(), &written, nullptr);
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 1;
  HDC dc = CreateCompatibleDC(nullptr);
  for (int i = 1; i < argc; ++i) {
    LOGFONTW request = {};
    request.lfHeight = -12;
    request.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(request.lfFaceName, argv[i], LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&request);
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    std::wstring family;
    UINT size = GetOutlineTextMetricsW(dc, 0, nullptr);
    if (size) {
      std::string buffer(size, '\0');
      OUTLINETEXTMETRICW* metrics = (OUTLINETEXTMETRICW*)&buffer[0];
      if (GetOutlineTextMetricsW(dc, size, metrics))
        family = (const wchar_t*)(buffer.data() + (size_t)metrics->otmpFamilyName);
    }
    WORD glyphs[2] = {};
    bool cjk = GetGlyphIndicesW(dc, L"中文", 2, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == 2 &&
               glyphs[0] != 0xFFFF && glyphs[1] != 0xFFFF;
    SelectObject(dc, old);
    DeleteObject(font);
    print(std::wstring(argv[i]) + L"=" + face + L";family=" + family + L";cjk=" + (cjk ? L"1" : L"0"));
  }
  DeleteDC(dc);
  return 0;
}
