// Output of the Windows-side test driver: UTF-8 "key=value" lines.
#include "Output.h"

#include <windows.h>

// Converts text between UTF-16 and UTF-8 and writes result lines to standard output. printValue
// escapes the value, joins it to its key and hands the line to printLine, which encodes it and
// writes it with its newline in one WriteFile call. Both converters ask the system for the size
// first and then fill a buffer of that size; empty text returns early because the system calls
// reject a zero length.
std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string result(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &result[0], size, nullptr, nullptr);
  return result;
}

std::wstring fromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring result(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &result[0], size);
  return result;
}

std::wstring escapeValue(const std::wstring& value) {
  static const wchar_t hex[] = L"0123456789abcdef";
  std::wstring out;
  out.reserve(value.size());
  for (wchar_t c : value) {
    switch (c) {
      // Doubling the backslash keeps a literal backslash followed by "n" distinct from an escaped
      // newline.
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += L"\\x";
          // High digit first: 0x1b gives 1 and then b, written as \x1b.
          out += hex[(c >> 4) & 15];
          out += hex[c & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

void printLine(const std::wstring& line) {
  std::string bytes = toUtf8(line);
  bytes += '\n';
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  WriteFile(out, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
}

void printValue(const std::wstring& key, const std::wstring& value) {
  printLine(key + L"=" + escapeValue(value));
}
