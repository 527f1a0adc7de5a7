// HeaderBuffer: the bytes of one block header as they are read from the
// archive, decrypted in whole 16-byte units when the headers are encrypted,
// and the little-endian field readers over them.
#include "archive/ArchiveReader.h"
#include "crypt/Crc32.h"

HeaderBuffer::HeaderBuffer(ArchiveReader& source, ArchiveCipher* headerCipher)
    : archive(source), cipher(headerCipher), valid(0), pos(0) {}

// ===========================================================================
// Reading
// ===========================================================================

void HeaderBuffer::readMore(size_t n) {
  if (cipher == nullptr) {
    size_t start = data.size();
    data.resize(start + n);
    int32_t got = n != 0 ? archive.read(data.data() + start, (uint32_t)n) : 0;
    if (got < 0) got = 0;
    data.resize(start + (size_t)got);
    valid += (size_t)got;
    return;
  }
  // Every byte held in `data` is already decrypted. Only what goes beyond
  // them is read, in whole cipher units; a short read leaves the rest of the
  // unit zero (it then fails the header check).
  size_t decrypted = data.size();
  if (valid + n <= decrypted) {
    valid += n;
    return;
  }
  size_t need = valid + n - decrypted;
  need = (need + 15) & ~(size_t)15;
  data.resize(decrypted + need);
  uint8_t* unit = data.data() + decrypted;
  int32_t got = archive.read(unit, (uint32_t)need);
  if (got < 0) got = 0;
  memFill(unit + got, 0, need - (size_t)got);
  cipher->decryptBlocks(unit, need);
  if (got != 0) valid += n;
}

// ===========================================================================
// Fields
// ===========================================================================

uint8_t HeaderBuffer::getByte() {
  if (pos + 1 > valid) return 0;
  return data[pos++];
}

uint16_t HeaderBuffer::getWord() {
  if (pos + 2 > valid) return 0;
  uint16_t v = (uint16_t)(data[pos] | data[pos + 1] << 8);
  pos += 2;
  return v;
}

uint32_t HeaderBuffer::getDword() {
  if (pos + 4 > valid) return 0;
  uint32_t v = (uint32_t)data[pos] | (uint32_t)data[pos + 1] << 8 | (uint32_t)data[pos + 2] << 16 |
               (uint32_t)data[pos + 3] << 24;
  pos += 4;
  return v;
}

void HeaderBuffer::getBytes(void* out, size_t n) {
  if (pos + n > valid) {
    memFill(out, 0, n);
    return;
  }
  memCopy(out, data.data() + pos, n);
  pos += n;
}

uint32_t HeaderBuffer::check(bool parsedOnly) const {
  return headerCheck16(data.data(), valid, parsedOnly ? pos : valid);
}
