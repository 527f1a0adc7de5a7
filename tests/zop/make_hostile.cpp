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
//   make_hostile --case CASE ARCHIVE
//                                   writes one of the archives below, each
//                                   built byte by byte to trick the extraction
//     hidden       a folder entry "d" whose data area holds the header and
//                  data of "hidden.txt"; then "good.txt"
//     label        the same inside a volume label's data area
//     dotnames     read-only folder entries ".", "x\..", "a\.\.." and a file
//                  "x\..", which all mean the destination itself; then "good.txt"
//     short        "short.bin": 48,829 stored bytes whose header declares
//                  99,999,999 (and the CRC of the 48,829); then "good.txt"
//     marker-only  the marker and nothing else
//     cut-main     the marker and 5 bytes of the main header
//     controls     names with an escape sequence, BEL, a line break, a
//                  carriage return and a C1 control (Unicode form)
//     links        "dirlink\evil.txt", "filelink.txt" and "dangling.txt", a
//                  read-only folder entry "dirlink", then "good.txt": the test
//                  puts links of those names into the destination first
//     same-name    3,000 entries "a.txt" (their data: "copy N\n")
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

// ===========================================================================
// The single-case archives
// ===========================================================================

// A file entry of `header` (name, flags and attributes set) holding `text`
// stored, followed by its data.
Bytes fileEntry(EntryHeader header, const std::string& text) {
  header.dosTime = 0x5A8C6B2E;
  Bytes data(text.begin(), text.end());
  header.packedSize = header.unpackedSize = data.size();
  header.dataCrc = ~crcExtend(0xFFFFFFFFu, data.data(), data.size());
  Bytes block = entryHeaderBlock(header);
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

// A file entry with the 8-bit name `name`.
Bytes storedEntry(const std::string& name, const std::string& text, uint32_t attributes = 0x20) {
  EntryHeader e;
  e.nameField.assign(name.begin(), name.end());
  e.attributes = attributes;
  return fileEntry(e, text);
}

// A folder entry (or, with `label`, a volume label) whose data area is `area`.
Bytes holderEntry(const std::string& name, const Bytes& area, bool label, uint32_t attributes) {
  EntryHeader e;
  e.nameField.assign(name.begin(), name.end());
  e.dosTime = 0x4A215C00; // 2017-01-01 11:32:00
  if (!label) e.flags |= kFileDictionaryMask; // all three window bits: a folder
  e.attributes = label ? 0x08 : attributes;
  e.packedSize = area.size();
  Bytes block = entryHeaderBlock(e);
  block.insert(block.end(), area.begin(), area.end());
  return block;
}

// A file entry with the name (UTF-8) in the Unicode form zop would choose.
Bytes unicodeEntry(const std::string& name, const std::string& text) {
  std::u16string name16;
  size_t bad = 0;
  decodeUtf8Strict(name, &name16, &bad);
  NameField field = makeNameField(name16);
  EntryHeader e;
  e.nameField = field.bytes;
  if (field.unicode()) e.flags |= kFileUnicodeName;
  e.attributes = 0x20;
  return fileEntry(e, text);
}

bool caseArchive(const std::string& name, Bytes* archive) {
  Bytes head = markerBlock();
  Bytes main = mainHeaderBlock(0);
  head.insert(head.end(), main.begin(), main.end());
  std::vector<Bytes> blocks;
  if (name == "hidden" || name == "label") {
    blocks.push_back(holderEntry(name == "label" ? "LABEL" : "d", storedEntry("hidden.txt", "hidden\n"),
                                 name == "label", 0x10));
    blocks.push_back(storedEntry("good.txt", "good\n"));
  } else if (name == "dotnames") {
    for (const char* dots : {".", "x\\..", "a\\.\\.."}) blocks.push_back(holderEntry(dots, {}, false, 0x11));
    blocks.push_back(storedEntry("x\\..", "dots\n", 0x21));
    blocks.push_back(storedEntry("good.txt", "good\n"));
  } else if (name == "short") {
    std::string data;
    for (uint32_t i = 0; data.size() < 48829; i++) data += "line " + std::to_string(i) + "\n";
    data.resize(48829);
    Bytes block = storedEntry("short.bin", data);
    // The unpacked size field (bytes 11..14 of the header), then the check.
    EntryHeader probe;
    probe.nameField = {'s', 'h', 'o', 'r', 't', '.', 'b', 'i', 'n'};
    size_t headerSize = entryHeaderSize(probe);
    const uint32_t declared = 99999999;
    for (int i = 0; i < 4; i++) block[11 + i] = (uint8_t)(declared >> (8 * i));
    Bytes header(block.begin(), block.begin() + (long)headerSize);
    sealHeader(header);
    std::copy(header.begin(), header.end(), block.begin());
    blocks.push_back(block);
    blocks.push_back(storedEntry("good.txt", "good\n"));
  } else if (name == "marker-only") {
    *archive = markerBlock();
    return true;
  } else if (name == "cut-main") {
    *archive = head;
    archive->resize(kMarkerSize + 5);
    return true;
  } else if (name == "controls") {
    blocks.push_back(storedEntry("\x1b[31mred\x1b[0m.txt", "escape\n"));
    blocks.push_back(storedEntry("bell\a.txt", "bell\n"));
    blocks.push_back(storedEntry("two\nExtracting evil.txt", "newline\n"));
    blocks.push_back(storedEntry("back\rspace.txt", "return\n"));
    blocks.push_back(unicodeEntry("c1\xc2\x9b""31m.txt", "c1\n"));
    blocks.push_back(storedEntry("good.txt", "good\n"));
  } else if (name == "links") {
    blocks.push_back(storedEntry("dirlink\\evil.txt", "evil\n"));
    blocks.push_back(storedEntry("filelink.txt", "replaced\n"));
    blocks.push_back(storedEntry("dangling.txt", "replaced\n"));
    blocks.push_back(holderEntry("dirlink", {}, false, 0x11));
    blocks.push_back(storedEntry("good.txt", "good\n"));
  } else if (name == "same-name") {
    for (int i = 1; i <= 3000; i++) blocks.push_back(storedEntry("a.txt", "copy " + std::to_string(i) + "\n"));
  } else {
    return false;
  }
  *archive = head;
  for (const Bytes& b : blocks) archive->insert(archive->end(), b.begin(), b.end());
  Bytes end = endBlock(false, 0, -1);
  archive->insert(archive->end(), end.begin(), end.end());
  return true;
}

bool saveArchive(const char* path, const Bytes& archive) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(archive.data(), 1, archive.size(), f) == archive.size();
  return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: make_hostile ARCHIVE [SCRIPT] | --names | --case CASE ARCHIVE\n");
    return 2;
  }
  codePageInfo.fill();
  crcBuildTables();
  if (std::string(argv[1]) == "--case") {
    Bytes archive;
    if (argc != 4 || !caseArchive(argv[2], &archive)) {
      std::fprintf(stderr, "make_hostile: unknown case\n");
      return 2;
    }
    if (!saveArchive(argv[3], archive)) {
      std::perror(argv[3]);
      return 1;
    }
    return 0;
  }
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
