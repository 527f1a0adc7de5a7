// make_archives: writes the archives of the Wine prompt tests that zop
// cannot make (zop writes no encrypted data and no security sub-blocks). It
// is built by the test script from the unit tests' raw archive builder:
//
//   make_archives encrypted OUT PASSWORD [OPTION...]
//       one.txt and two.txt, each AES encrypted with its own salt; options:
//       --folder DIR        store them as DIR\one.txt, DIR\two.txt
//       --comment FILE      the UTF-8 text FILE as the archive comment (script)
//       --add NAME=FILE     also store FILE (unencrypted) under NAME
//   make_archives acl OUT good|bad
//       good.txt with a valid "ACL" sub-block, or bad.txt with a damaged one
//
// OUT is the bare archive; the test puts the module in front of it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/unit/RawArchive.h"
#include "tests/unit/TestHost.h"

namespace {

RawEntry plainFile(const std::string& name, const std::string& text) {
  RawEntry e;
  e.name = name;
  e.data = Bytes(text.begin(), text.end());
  return e;
}

// A stored file encrypted the way unpack version 36 decrypts it.
RawEntry encryptedFile(const std::string& name, const std::string& text, const std::u16string& password,
                       uint8_t saltSeed) {
  Bytes plain(text.begin(), text.end());
  RawEntry e = plainFile(name, text);
  e.flags = 0x8000 | 0x0004 | 0x0400; // long block, encrypted, salt
  e.unpackVersion = 36;
  for (int i = 0; i < 8; i++) e.salt.push_back((uint8_t)(saltSeed + 17 * i));
  Bytes padded = plain;
  padded.resize((plain.size() + 15) / 16 * 16, 0);
  DerivedKey key = deriveHeaderKey(password, e.salt);
  e.data = aesCbcEncrypt(key.key, key.iv, padded);
  e.packedSize = (int64_t)e.data.size();
  e.unpackedSize = (int64_t)plain.size();
  e.dataCrc = referenceCrc(plain);
  return e;
}

// A self-relative descriptor: owner and group BUILTIN\Administrators, a DACL
// giving Everyone full access.
Bytes descriptor() {
  Bytes admins = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
  Bytes everyone = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  Bytes ace = {0, 0, (uint8_t)(8 + everyone.size()), 0, 0xFF, 0x01, 0x1F, 0x00};
  putBytes(ace, everyone);
  Bytes d;
  put8(d, 1);
  put8(d, 0);
  put16(d, 0x8004); // self-relative, DACL present
  put32(d, 20);     // owner
  put32(d, 36);     // group
  put32(d, 0);      // no SACL
  put32(d, 52);     // DACL
  putBytes(d, admins);
  putBytes(d, admins);
  put8(d, 2);
  put8(d, 0);
  put16(d, (uint32_t)(8 + ace.size()));
  put16(d, 1);
  put16(d, 0);
  putBytes(d, ace);
  return d;
}

RawEntry aclBlock(const Bytes& data) {
  RawEntry e;
  e.type = 0x7A;
  e.name = "ACL";
  e.data = data;
  return e;
}

} // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  RawArchive a;
  a.marker().main();
  if (mode == "encrypted" && argc >= 4 && argc % 2 == 0) {
    std::u16string password = fromUtf8(argv[3]);
    std::string folder;
    std::vector<RawEntry> extra;
    for (int i = 4; i + 1 < argc; i += 2) {
      std::string option = argv[i], value = argv[i + 1];
      if (option == "--folder") {
        folder = value + "\\";
      } else if (option == "--comment") {
        std::ifstream in(value, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        a.entry(commentBlock(utf16Bytes(fromUtf8(text)), true));
      } else if (option == "--add" && value.find('=') != std::string::npos) {
        std::ifstream in(value.substr(value.find('=') + 1), std::ios::binary);
        extra.push_back(plainFile(value.substr(0, value.find('=')),
                                  std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())));
      } else {
        std::fprintf(stderr, "make_archives: bad option %s\n", option.c_str());
        return 2;
      }
    }
    a.entry(encryptedFile(folder + "one.txt", "the first encrypted file\r\n", password, 1));
    a.entry(encryptedFile(folder + "two.txt", "the second encrypted file, a little longer\r\n", password, 99));
    for (const RawEntry& e : extra) a.entry(e);
  } else if (mode == "acl" && argc == 4 && std::string(argv[3]) == "good") {
    a.entry(plainFile("good.txt", "with a security descriptor\r\n"));
    a.entry(aclBlock(descriptor()));
  } else if (mode == "acl" && argc == 4 && std::string(argv[3]) == "bad") {
    a.entry(plainFile("bad.txt", "with a damaged security descriptor\r\n"));
    Bytes damaged = descriptor();
    damaged[16] = 0xF0; // the DACL's offset points far beyond the data
    a.entry(aclBlock(damaged));
  } else {
    std::fprintf(stderr, "usage: make_archives encrypted OUT PASSWORD [--folder DIR] [--comment FILE] [--add NAME=FILE]... | acl OUT good|bad\n");
    return 2;
  }
  a.end();
  a.save(argv[2]);
  return 0;
}
