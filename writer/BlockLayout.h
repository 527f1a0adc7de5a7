// Block layout: the byte images of the blocks zop writes — the marker, the
// main header, file headers and sub-blocks (one shared layout), and the
// end-of-archive block — each with its header check filled in.
//
// All numbers are little-endian. A header image is complete: writing it to
// the archive as it is gives a block the reader accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/BlockFormat.h"

namespace zop {

typedef std::vector<uint8_t> Bytes;

// ===========================================================================
// Header check
// ===========================================================================
// The low 16 bits of the complemented CRC-32 over header bytes 2 to the end.
uint16_t headerCheckOf(const uint8_t* header, size_t size);
// Stores headerCheckOf into bytes 0 and 1 of `header`.
void sealHeader(Bytes& header);

// ===========================================================================
// Blocks
// ===========================================================================
Bytes markerBlock();
// With flag 0x0200 the header carries `encryptionVersion` (14 bytes in all).
Bytes mainHeaderBlock(uint16_t flags, uint8_t encryptionVersion = 0);

// The fields of a file header (type 0x74) or a new-style sub-block (0x7A).
struct EntryHeader {
  uint8_t type = kBlockFile;
  uint16_t flags = 0;          // without 0x8000, 0x0100, 0x0400 and 0x1000: the builder adds those
  uint64_t packedSize = 0;     // the data area that follows this header
  uint64_t unpackedSize = 0;   // of the whole entry (the same in every part)
  uint8_t hostSystem = kHostWindows;
  uint32_t dataCrc = 0;        // data CRC, or a continuing part's packed CRC
  uint32_t dosTime = 0;
  uint8_t unpackVersion = kUnpackVersion20;
  uint8_t method = kMethodStored;
  uint32_t attributes = 0;     // Windows attributes; sub-block flags for 0x7A
  Bytes nameField;             // at most kMaxNameField bytes
  Bytes salt;                  // 8 bytes of an encrypted entry; empty: none (0x0400 clear)
  Bytes extendedTimes;         // flags word and records; empty: none (0x1000 clear)
};

// True when the sizes need the high fields (flag 0x0100). An unpacked size of
// exactly 0xFFFFFFFF needs them too: without them the reader takes that low
// half as "size not recorded".
bool needsLargeSizes(uint64_t packedSize, uint64_t unpackedSize);
// The image of the header; flag 0x0100 is set when either size needs it
// (or when `forceLarge` is set, so that all parts of a split entry agree).
Bytes entryHeaderBlock(const EntryHeader& header, bool forceLarge = false);
// The size entryHeaderBlock will give, without building it.
size_t entryHeaderSize(const EntryHeader& header, bool forceLarge = false);

// End of archive: flag 0x0001 when the archive continues in the next volume;
// the data CRC (0x0002) always; the volume number (0x0008) when `volumeNumber`
// is not negative.
Bytes endBlock(bool continues, uint32_t dataCrc, int32_t volumeNumber);

} // namespace zop
