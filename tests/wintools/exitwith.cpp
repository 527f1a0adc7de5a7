// exitwith64.exe / exitwith32.exe: a program that ends with a chosen exit
// code, the stand-in for a setup program in the Wine tests.
//
//   exitwith <code> [delay-ms]
//
// code is decimal and may use the full 32 bits (4294967295) or be negative
// (-1 is the same as 4294967295); delay-ms makes it wait that long first, so
// that a test can see whether its caller waits for it. A missing or
// unreadable code gives 3735879680 (0xDEAD0000), which no test expects.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  unsigned long code = 0xDEAD0000ul;
  if (argc > 1) {
    wchar_t* end = nullptr;
    long long value = wcstoll(argv[1], &end, 10);
    if (*end == L'\0' && argv[1][0] != L'\0') code = (unsigned long)(value & 0xFFFFFFFFll);
  }
  if (argc > 2) Sleep((DWORD)wcstoul(argv[2], nullptr, 10));
  ExitProcess((UINT)code);
}
