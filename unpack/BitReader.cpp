// BitReader: buffer ownership and filling; the bit operations are inline in
// the header because every decoder's hot loop runs through them.
#include "unpack/BitReader.h"

#include "platform/Memory.h"

BitReader::BitReader() : bytePos(0), bitPos(0) {
  buffer = static_cast<uint8_t*>(memAlloc(kDataSize + kSlack));
  if (buffer == nullptr) failOutOfMemory();
  memFill(buffer, 0, kDataSize + kSlack);
}

BitReader::~BitReader() { memFree(buffer); }

void BitReader::fill(const uint8_t* data, uint32_t n) {
  uint32_t copied = n < (uint32_t)kDataSize ? n : (uint32_t)kDataSize;
  memCopy(buffer, data, copied);
  // A parser that overruns a short record or program (a final instruction
  // begun in the padding bits of its last byte) reads zeros, not the bytes
  // of an earlier record: its result depends on its own bytes only.
  memFill(buffer + copied, 0, kSlack);
}
