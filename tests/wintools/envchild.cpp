// envchild64.exe / envchild32.exe: a child program that records what it was
// given, for tests of the programs the module starts.
//
//   envchild <output file> <exit code> [variable names...]
//
// Writes a UTF-8 file (no BOM) with one line per item:
//   @cmdline=<its command line as received>
//   @cwd=<its current directory>
//   <name>=<value>     for each named environment variable that is set
//   <name>             (no "=") for one that is not set
// Values are escaped so that each stays on one line: backslash, CR, LF and
// TAB become \\ \r \n \t. Then it ends with the exit code (decimal, full
// 32 bits, negative values wrap). A file that cannot be written gives exit
// code 3735879681 (0xDEAD0001).
#include <windows.h>

#include <cwchar>
#include <string>

static std::wstring escape(const std::wstring& value) {
  std::wstring out;
  for (wchar_t c : value) {
    switch (c) {
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      default: out += c;
    }
  }
  return out;
}

static std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string result(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &result[0], size, nullptr, nullptr);
  return result;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) ExitProcess(0xDEAD0001u);
  std::wstring report = L"@cmdline=" + escape(GetCommandLineW()) + L"\n";
  wchar_t cwd[32768] = {};
  GetCurrentDirectoryW(32768, cwd);
  report += L"@cwd=" + escape(cwd) + L"\n";
  for (int i = 3; i < argc; ++i) {
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(argv[i], nullptr, 0);
    if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      report += std::wstring(argv[i]) + L"\n";
      continue;
    }
    std::wstring value(size, L'\0');
    DWORD got = GetEnvironmentVariableW(argv[i], &value[0], size);
    value.resize(got);
    report += std::wstring(argv[i]) + L"=" + escape(value) + L"\n";
  }

  std::string bytes = toUtf8(report);
  HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file == INVALID_HANDLE_VALUE || !WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr) ||
      written != bytes.size())
    ExitProcess(0xDEAD0001u);
  CloseHandle(file);

  wchar_t* end = nullptr;
  long long code = wcstoll(argv[2], &end, 10);
  ExitProcess((UINT)(code & 0xFFFFFFFFll));
}
