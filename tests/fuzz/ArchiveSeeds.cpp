// Writes the seed archives of archive_fuzz that zop cannot make: entries whose
// data is LZ-packed (unpack version 29 and 36), a solid pair whose second
// file continues the first one's window, a stream with filter records, and
// an encrypted stored entry with a salt, and a comment that declares a
// size of 3.75 GiB. The packed streams come from the
// test writer of the LZ decoder tests. Built as the archive_seeds target;
// run by tests/fuzz/seed.sh:
//   archive_seeds DIR
#include <cstdio>
#include <string>

#include "crypt/Crc32.h"
#include "tests/unit/LzBitWriter.h"
#include "writer/BlockLayout.h"

using namespace zop;

namespace {

void someData(LzStreamWriter& w, uint32_t seed, int n) {
  for (int i = 0; i < n; i++) {
    uint32_t k = (uint32_t)i * 2654435761u + seed;
    if (i % 5 == 4 && w.out.size() > 300)
      w.match(3 + k % 40, 1 + (k >> 8) % 290);
    else
      w.literal((uint8_t)(k >> 24 & 0x3F) | ((i % 7 == 0) ? 0xE8 : 0));
  }
}

uint32_t crcOf(const ByteVec& data, size_t from = 0, size_t to = SIZE_MAX) {
  if (to > data.size()) to = data.size();
  return ~crcExtend(0xFFFFFFFFu, data.data() + from, to - from);
}

class SeedArchive {
public:
  explicit SeedArchive(uint16_t mainFlags) {
    bytes = markerBlock();
    append(mainHeaderBlock(mainFlags));
  }
  // One file entry: `packed` is its data area, `unpacked` what it decodes to.
  void entry(const std::string& name, uint16_t flags, uint8_t version, uint8_t method,
             const ByteVec& packed, const ByteVec& unpacked, const ByteVec& salt = {}) {
    EntryHeader e;
    e.flags = flags;
    e.nameField.assign(name.begin(), name.end());
    e.packedSize = packed.size();
    e.unpackedSize = unpacked.size();
    e.dataCrc = crcOf(unpacked);
    e.dosTime = 0x5A8C6B2E;
    e.unpackVersion = version;
    e.method = method;
    e.attributes = 0x20;
    Bytes header = entryHeaderBlock(e);
    if (!salt.empty()) {
      // The salt follows the name; the header grows by its 8 bytes.
      header.insert(header.end(), salt.begin(), salt.end());
      header[5] = (uint8_t)header.size();
      header[6] = (uint8_t)(header.size() >> 8);
      sealHeader(header);
    }
    append(header);
    append(packed);
  }
  // A "CMT" sub-block with `data` stored and `declared` as its unpacked size.
  void comment(const ByteVec& data, uint32_t declared) {
    EntryHeader e;
    e.type = kBlockSub;
    e.nameField = {'C', 'M', 'T'};
    e.packedSize = data.size();
    e.unpackedSize = declared;
    e.dataCrc = crcOf(data);
    e.unpackVersion = 20;
    e.method = 0x30;
    e.attributes = kSubFlagUtf16;
    append(entryHeaderBlock(e));
    append(data);
  }
  void save(const std::string& path) {
    append(endBlock(false, 0, -1));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

private:
  void append(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  Bytes bytes;
};

} // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  crcBuildTables();
  const ByteVec stored = {'s', 't', 'o', 'r', 'e', 'd', '\n'};

  for (uint8_t version : {29, 36}) {
    LzStreamWriter w;
    w.tables();
    someData(w, version, 600);
    w.shortMatch(17);
    w.repeatMatch(2, 30);
    w.repeatLast();
    w.newTables(TableLengths(), true);
    someData(w, 2, 200);
    w.endOfFile();
    SeedArchive a(0);
    a.entry("packed.bin", 0, version, kMethodBest, w.packed(16), w.out);
    a.entry("stored.txt", 0, 20, 0x30, stored, stored);
    a.save(dir + "/lz" + std::to_string(version) + ".zop");
  }
  {
    LzStreamWriter w;
    w.tables();
    someData(w, 3, 400);
    w.endOfFile(true);
    ByteVec first = w.packed(0);
    ByteVec firstOut = w.out;
    w.nextFile(true);
    someData(w, 4, 400);
    w.endOfFile(false);
    ByteVec secondOut(w.out.begin() + (long)firstOut.size(), w.out.end());
    SeedArchive a(kMainSolid);
    a.entry("one.bin", 0, 29, kMethodBest, first, firstOut);
    a.entry("two.bin", kFileSolid, 29, kMethodBest, w.packed(16), secondOut);
    a.save(dir + "/lz_solid.zop");
  }
  {
    LzStreamWriter w;
    w.tables();
    someData(w, 5, 200);
    FilterRecord r;
    r.flags = FilterRecord::kNumber | FilterRecord::kLength;
    r.numberField = 1;
    r.length = 120;
    r.code = {0xC3}; // a one-byte program: ret
    w.filterRecord(r);
    someData(w, 6, 300);
    w.endOfFile();
    SeedArchive a(0);
    a.entry("filtered.bin", 0, 29, kMethodBest, w.packed(16), w.out);
    a.save(dir + "/lz_filter.zop");
  }
  {
    // A stored comment of 16 bytes that declares 3.75 GiB: the reader sizes
    // its buffer by the declaration.
    SeedArchive a(0);
    a.comment(ByteVec(16, 'x'), 0xF0000000u);
    a.entry("after.txt", 0, 20, 0x30, stored, stored);
    a.save(dir + "/huge_comment.zop");
  }
  {
    SeedArchive a(0);
    ByteVec block(32, 0x41);
    a.entry("secret.txt", 0x0004 | 0x0400, 29, 0x30, block, stored,
            {1, 2, 3, 4, 5, 6, 7, 8});
    a.save(dir + "/encrypted.zop");
  }
  return 0;
}
