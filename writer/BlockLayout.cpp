// Byte images of the blocks zop writes.
#include "writer/BlockLayout.h"

#include "crypt/Crc32.h"

namespace zop {

namespace {

void put16(Bytes& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// The common part with a zero check and the size still to be filled in.
void startHeader(Bytes& b, uint8_t type, uint16_t flags) {
  // Bytes 0 and 1 are the check, 2 the type, 3 and 4 the flags, 5 and 6 the size; finishHeader
  // relies on these positions.
  put16(b, 0);
  b.push_back(type);
  put16(b, flags);
  put16(b, 0);
}

// Stores the final size into bytes 5 and 6, then the check.
void finishHeader(Bytes& b) {
  // The size has to be in place before sealing, because the check covers it too. It has 16 bits,
  // so a header must stay below 65536 bytes.
  b[5] = (uint8_t)b.size();
  b[6] = (uint8_t)(b.size() >> 8);
  sealHeader(b);
}

} // namespace

// ===========================================================================
// Header check
// ===========================================================================
uint16_t headerCheckOf(const uint8_t* header, size_t size) {
  return (uint16_t)~headerCheck16(header, size, size);
}

void sealHeader(Bytes& header) {
  uint16_t check = headerCheckOf(header.data(), header.size());
  header[0] = (uint8_t)check;
  header[1] = (uint8_t)(check >> 8);
}

// ===========================================================================
// Blocks
// ===========================================================================
Bytes markerBlock() {
  return Bytes{kMarkerByte0, kMarkerByte1, kMarkerByte2, kMarkerByte3,
               kMarkerByte4, kMarkerByte5, kMarkerGeneration};
}

// Comes to 13 bytes, or 14 with the version byte; without its flag, encryptionVersion is ignored.
Bytes mainHeaderBlock(uint16_t flags, uint8_t encryptionVersion) {
  Bytes b;
  startHeader(b, kBlockMain, flags);
  put16(b, 0); // reserved
  put32(b, 0); // reserved
  if (flags & kMainEncryptionVersion) b.push_back(encryptionVersion);
  finishHeader(b);
  return b;
}

bool needsLargeSizes(uint64_t packedSize, uint64_t unpackedSize) {
  return packedSize > 0xFFFFFFFEull || unpackedSize > 0xFFFFFFFEull;
}

// Must add up exactly what entryHeaderBlock appends; a field added there has to be counted here as
// well.
size_t entryHeaderSize(const EntryHeader& h, bool forceLarge) {
  bool large = forceLarge || needsLargeSizes(h.packedSize, h.unpackedSize);
  return kFileHeaderFixedSize + (large ? 8 : 0) + h.nameField.size() + h.salt.size() +
         h.extendedTimes.size();
}

// The length depends on the sizes unless forceLarge is set. A header written before its sizes are
// known and patched later must keep its length, or it would run into the data behind it.
Bytes entryHeaderBlock(const EntryHeader& h, bool forceLarge) {
  bool large = forceLarge || needsLargeSizes(h.packedSize, h.unpackedSize);
  // These flags follow from the content, so they cannot disagree with the fields really present; h
  // itself is not changed.
  uint16_t flags = h.flags | kBlockHasData;
  if (large) flags |= kFileLargeSizes;
  if (!h.extendedTimes.empty()) flags |= kFileExtendedTimes;
  if (!h.salt.empty()) flags |= kFileSalt;
  Bytes b;
  b.reserve(entryHeaderSize(h, forceLarge));
  startHeader(b, h.type, flags);
  // Only the low halves go here. A packed size of 0x140000000 stores 0x40000000 now and 1 in the
  // high field below.
  put32(b, (uint32_t)h.packedSize);
  put32(b, (uint32_t)h.unpackedSize);
  b.push_back(h.hostSystem);
  put32(b, h.dataCrc);
  put32(b, h.dosTime);
  b.push_back(h.unpackVersion);
  b.push_back(h.method);
  put16(b, (uint32_t)h.nameField.size());
  put32(b, h.attributes);
  // The high halves sit between the attributes and the name, so their presence shifts everything
  // after them by 8 bytes.
  if (large) {
    put32(b, (uint32_t)(h.packedSize >> 32));
    put32(b, (uint32_t)(h.unpackedSize >> 32));
  }
  b.insert(b.end(), h.nameField.begin(), h.nameField.end());
  b.insert(b.end(), h.salt.begin(), h.salt.end());
  b.insert(b.end(), h.extendedTimes.begin(), h.extendedTimes.end());
  finishHeader(b);
  return b;
}

// Gives 11 bytes, or 13 with the volume number; a negative number leaves out both the field and
// its flag.
Bytes endBlock(bool continues, uint32_t dataCrc, int32_t volumeNumber) {
  uint16_t flags = kEndDataCrc;
  if (continues) flags |= kEndNextVolume;
  if (volumeNumber >= 0) flags |= kEndVolumeNumber;
  Bytes b;
  startHeader(b, kBlockEnd, flags);
  put32(b, dataCrc);
  if (volumeNumber >= 0) put16(b, (uint32_t)volumeNumber);
  finishHeader(b);
  return b;
}

} // namespace zop
