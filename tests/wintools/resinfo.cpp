// resinfo64.exe / resinfo32.exe: prints what Windows itself reads of a
// program's icon group 100, bitmap 101 and version information, for the
// Wine test of installers with their own resources (the module's resources
// as the system's resource loader and version library see them).
//
//   resinfo FILE
//
// Lines, UTF-8:
//   icongroup images=<n>                     the RT_GROUP_ICON 100
//   icon id=<id> bytes=<size> found=<0|1>    each image it lists
//   bitmap width=<w> height=<h> bits=<b>     the RT_BITMAP 101
//   fixed file=<a.b.c.d> product=<a.b.c.d>   VS_FIXEDFILEINFO
//   string <Key>=<Value>                     the strings of the first translation
// Exit code 0 when the file could be loaded as a data file, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The length of -1 makes the converter count the terminating null, so L"abc" gives n = 4 and a
// string of 3 bytes. Empty text (n = 1) and a failed conversion (n = 0) both give an empty string.
std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  return out;
}

// On success the data pointer refers to memory of the loaded module, so it needs no freeing and is
// valid only while the module stays loaded. When the resource is not found, both outputs keep
// their old values, so callers must test the result first.
bool resource(HMODULE module, LPCWSTR type, LPCWSTR name, const BYTE** data, DWORD* size) {
  HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, found);
  *data = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  *size = SizeofResource(module, found);
  return *data != nullptr;
}

void resources(HMODULE module) {
  const BYTE* data = nullptr;
  DWORD size = 0;
  // Type 14 is RT_GROUP_ICON. Its header takes 6 bytes with the image count in the last two, hence
  // the size check before the read at offset 4.
  if (resource(module, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(100), &data, &size) && size >= 6) {
    WORD count = *reinterpret_cast<const WORD*>(data + 4);
    std::printf("icongroup images=%u\n", count);
    // The count comes from the file, so each 14-byte entry must also end within the resource: 34
    // bytes hold two entries (6 + 2 * 14), and a third would need 48.
    for (WORD i = 0; i < count && 6 + (i + 1) * 14u <= size; i++) {
      const BYTE* entry = data + 6 + i * 14;
      // An entry ends with the id of its RT_ICON resource (type 3). The size printed below is that
      // of the resource found, not the one the entry states.
      WORD id = *reinterpret_cast<const WORD*>(entry + 12);
      const BYTE* image = nullptr;
      DWORD imageSize = 0;
      bool found = resource(module, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(id), &image, &imageSize);
      std::printf("icon id=%u bytes=%lu found=%d\n", id, found ? imageSize : 0, found ? 1 : 0);
    }
  }
  // An RT_BITMAP resource (type 2) has no file header and starts directly with the 40-byte
  // BITMAPINFOHEADER.
  if (resource(module, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(101), &data, &size) && size >= 40) {
    const BITMAPINFOHEADER* h = reinterpret_cast<const BITMAPINFOHEADER*>(data);
    std::printf("bitmap width=%ld height=%ld bits=%u\n", h->biWidth, h->biHeight, h->biBitCount);
  }
}

typedef DWORD(WINAPI* SizeFunction)(LPCWSTR, LPDWORD);
typedef BOOL(WINAPI* InfoFunction)(LPCWSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI* QueryFunction)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

// Works from the path because the version functions open the file themselves. Any failure just
// ends the listing early and leaves the exit code alone.
void version(const wchar_t* path) {
  HMODULE library = LoadLibraryW(L"version.dll");
  if (library == nullptr) return;
  auto getSize = reinterpret_cast<SizeFunction>(GetProcAddress(library, "GetFileVersionInfoSizeW"));
  auto getInfo = reinterpret_cast<InfoFunction>(GetProcAddress(library, "GetFileVersionInfoW"));
  auto query = reinterpret_cast<QueryFunction>(GetProcAddress(library, "VerQueryValueW"));
  if (getSize == nullptr || getInfo == nullptr || query == nullptr) return;
  DWORD handle = 0;
  DWORD size = getSize(path, &handle);
  if (size == 0) return;
  std::vector<BYTE> block(size);
  if (!getInfo(path, 0, size, block.data())) return;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query returns pointers into block, which must therefore outlive them. Each version half
  // packs two numbers, high word first: 0x00010002 prints as 1.2.
  if (query(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length) && fixed != nullptr)
    std::printf("fixed file=%lu.%lu.%lu.%lu product=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
                fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF,
                fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF,
                fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
  WORD* translation = nullptr;
  if (!query(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &length) ||
      length < 4)
    return;
  static const wchar_t* const kKeys[] = {L"ProductName",     L"ProductVersion", L"FileVersion",
                                         L"CompanyName",     L"FileDescription", L"LegalCopyright",
                                         L"OriginalFilename", L"InternalName",  L"Comments"};
  for (const wchar_t* key : kKeys) {
    wchar_t name[128];
    // The language and code page form eight hex digits: 0x0409 and 0x04B0 give 040904b0. The
    // longest key makes 41 characters, well within the buffer.
    wsprintfW(name, L"\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], key);
    wchar_t* value = nullptr;
    if (query(block.data(), name, reinterpret_cast<LPVOID*>(&value), &length) && value != nullptr)
      std::printf("string %s=%s\n", utf8(key).c_str(), utf8(value).c_str());
  }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 1;
  // Loading as a data file maps the program without running its code or resolving its imports.
  HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return 1;
  resources(module);
  version(argv[1]);
  std::fflush(stdout);
  return 0;
}
