// RingWindow: allocation and the plain write-out of the ring.
#include "unpack/RingWindow.h"

#include "extract/PackedStream.h"
#include "platform/Memory.h"

RingWindow::RingWindow(PackedStream& sink)
    : writePos(0), flushedPos(0), unpackedLimit(0), writtenCount(0), stream(sink) {
  // A window that an earlier decoder of the run had keeps its bytes: a
  // stream refers only to bytes it wrote itself, so what lies beyond them
  // shows only in the output of damaged data (which its CRC rejects).
  bool fresh = false;
  bytes = static_cast<uint8_t*>(memAllocKept(kSize, &allocation, &fresh));
  if (bytes == nullptr) failOutOfMemory();
  if (fresh) memFill(bytes, 0, kSize);
}

RingWindow::~RingWindow() { memFreeKept(bytes, allocation); }

void RingWindow::writePlain(uint32_t from, uint32_t to) {
  if (from == to) return;
  if (to < from) {
    writeLimited(bytes + from, kSize - from);
    if (to != 0) writeLimited(bytes, to);
  } else {
    writeLimited(bytes + from, to - from);
  }
}

void RingWindow::writeLimited(const uint8_t* data, uint32_t n) {
  if (writtenCount >= unpackedLimit) return;
  uint64_t left = unpackedLimit - writtenCount;
  stream.writeUnpacked(data, (size_t)(n < left ? n : left));
  writtenCount += n;
}

void RingWindow::writeFiltered(const uint8_t* data, uint32_t n) {
  stream.writeUnpacked(data, n);
  writtenCount += n;
}
