// make_hostile: writes an archive whose entry names try to leave the
// destination folder, or to name things no extraction should create: parent
// references, absolute paths, drive letters, network and device paths, a
// stream suffix, device names, mixed separators and over-long names, in the
// plain 8-bit form and in the Unicode forms (including a harmless 8-bit name
// paired with a hostile Unicode one). zop never writes such names from a file
// system, so the path-safety tests make their archives with this program.
//
//   make_hostile ARCHIVE [SCRIPT]   writes the archive (stored entries);
//                                   SCRIPT (UTF-8 text) becomes its comment,
//                                   the installer's script
//   make_hostile --names            prints the stored names, one per line
//
// Every file entry holds the text "hostile entry N\n" (N from 1), so a test
// can tell each extracted file's origin. The last entry is the harmless
// "good.txt", so the archive always has something to extract. No two names
// are left the same once their hostile parts are stripped, so an extraction
// never has to ask whether to replace a file it wrote itself.
#include <cstdio>
#include <string>
#include <vector>

#include "crypt/Crc32.h"
#include "platform/Strings.h"
#include "platform/posix/PosixUtf.h"
#include "writer/BlockLayout.h"
#include "writer/CommentText.h"
#include "writer/NameEncoding.h"

using namespace zop;

namespace {

enum class Form {
  Plain,   // the 8-bit name alone (flag 0x0200 clear)
  Unicode, // the Unicode form zop would choose for the name
  Compact, // `name8` as the 8-bit part, the Unicode part encoded against it
};

struct HostileName {
  Form form;
  std::string name;  // UTF-8; "\" and "/" as they are to be stored
  std::string name8; // Compact only: the harmless 8-bit part
  bool directory;
};

std::string repeated(const std::string& part, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; i++) s += part;
  return s;
}

std::vector<HostileName> hostileNames() {
  return {
      {Form::Plain, "..\\..\\evil-parent.txt", "", false},
      {Form::Plain, "../../evil-parent-slash.txt", "", false},
      {Form::Plain, "sub\\..\\..\\..\\evil-inner.txt", "", false},
      {Form::Plain, "mixed/..\\../evil-mixed.txt", "", false},
      {Form::Plain, "..", "", false},
      {Form::Plain, "...\\evil-dots.txt", "", false},
      {Form::Plain, "\\evil-root.txt", "", false},
      {Form::Plain, "/tmp/evil-abs.txt", "", false},
      {Form::Plain, "C:\\evil-drive.txt", "", false},
      {Form::Plain, "C:evil-drive-relative.txt", "", false},
      {Form::Plain, "C:..\\..\\evil-drive-parent.txt", "", false},
      {Form::Plain, "\\\\server\\share\\evil-unc.txt", "", false},
      {Form::Plain, "\\\\?\\C:\\evil-long-prefix.txt", "", false},
      {Form::Plain, "\\\\.\\C:\\evil-device-prefix.txt", "", false},
      {Form::Plain, "stream.txt:evil-stream", "", false},
      {Form::Plain, "CON", "", false},
      {Form::Plain, "NUL.txt", "", false},
      {Form::Plain, "aux\\evil-aux.txt", "", false},
      {Form::Plain, "COM1.txt", "", false},
      {Form::Plain, "LPT1", "", false},
      {Form::Plain, "..\\..\\evil-folder", "", true},
      {Form::Plain, repeated("a", 200) + "\\" + repeated("b", 200) + "\\long.txt", "", false},
      {Form::Plain, repeated("d", 1500) + ".txt", "", false},
      {Form::Unicode, "..\\..\\中文-evil-parent.txt", "", false},
      {Form::Unicode, "C:\\中文\\evil-drive.txt", "", false},
      {Form::Unicode, "\\\\服务器\\share\\evil-unc-中文.txt", "", false},
      {Form::Unicode, "\\\\?\\UNC\\server\\share\\evil-😀.txt", "", false},
      {Form::Unicode, "中文.txt:evil-stream", "", false},
      {Form::Compact, "..\\..\\evil-paired.txt", "safe-paired.txt", false},
      {Form::Compact, "C:\\evil-paired-drive.txt", "safe-drive.txt", false},
      {Form::Plain, "good.txt", "", false},
  };
}

Bytes nameField(const HostileName& h, bool* unicode) {
  std::u16string name16;
  size_t bad = 0;
  decodeUtf8Strict(h.name, &name16, &bad);
  switch (h.form) {
    case Form::Plain:
      *unicode = false;
      return Bytes(h.name.begin(), h.name.end());
    case Form::Unicode: {
      NameField field = makeNameField(name16);
      *unicode = field.unicode();
      return field.bytes;
    }
    case Form::Compact: {
      Bytes b(h.name8.begin(), h.name8.end());
      b.push_back(0);
      Bytes encoded = encodeUnicodeName(h.name8, name16);
      b.insert(b.end(), encoded.begin(), encoded.end());
      *unicode = true;
      return b;
    }
  }
  return {};
}

// The comment sub-block ("CMT", stored UTF-16), where zop puts it too.
Bytes commentBlock(const std::string& script) {
  Bytes text;
  size_t bad = 0;
  commentToUtf16le(script, &text, &bad);
  EntryHeader h;
  h.type = kBlockSub;
  h.packedSize = h.unpackedSize = text.size();
  h.dataCrc = ~crcExtend(0xFFFFFFFFu, text.data(), text.size());
  h.dosTime = 0x5A8C6B2E;
  h.unpackVersion = 20;
  h.attributes = kSubFlagUtf16;
  h.nameField = {'C', 'M', 'T'};
  Bytes block = entryHeaderBlock(h);
  block.insert(block.end(), text.begin(), text.end());
  return block;
}

bool writeArchive(const char* path, const char* script) {
  Bytes archive = markerBlock();
  Bytes main = mainHeaderBlock(0);
  archive.insert(archive.end(), main.begin(), main.end());
  if (script != nullptr) {
    Bytes comment = commentBlock(script);
    archive.insert(archive.end(), comment.begin(), comment.end());
  }
  int number = 0;
  for (const HostileName& h : hostileNames()) {
    number++;
    EntryHeader e;
    bool unicode = false;
    e.nameField = nameField(h, &unicode);
    if (e.nameField.size() > kMaxNameField) e.nameField.resize(kMaxNameField);
    if (unicode) e.flags |= kFileUnicodeName;
    e.dosTime = 0x5A8C6B2E; // 2025-04-12 13:25:28
    e.unpackVersion = 20;
    Bytes data;
    if (h.directory) {
      e.flags |= kFileDictionaryMask;
      e.attributes = 0x10;
    } else {
      std::string text = "hostile entry " + std::to_string(number) + "\n";
      data.assign(text.begin(), text.end());
      e.attributes = 0x20;
      e.dataCrc = ~crcExtend(0xFFFFFFFFu, data.data(), data.size());
    }
    e.packedSize = e.unpackedSize = data.size();
    Bytes header = entryHeaderBlock(e);
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), data.begin(), data.end());
  }
  Bytes end = endBlock(false, 0, -1);
  archive.insert(archive.end(), end.begin(), end.end());

  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(archive.data(), 1, archive.size(), f) == archive.size();
  return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_hostile ARCHIVE [SCRIPT] | --names\n");
    return 2;
  }
  codePageInfo.fill();
  crcBuildTables();
  if (std::string(argv[1]) == "--names") {
    for (const HostileName& h : hostileNames()) std::printf("%s\n", h.name.c_str());
    return 0;
  }
  if (!writeArchive(argv[1], argc > 2 ? argv[2] : nullptr)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
