// InputWindow: refilling the LZ decoder's input buffer from the packed-data
// stream, in requests that are whole multiples of 16 bytes so that the
// stream can decrypt whole cipher blocks in place.
#include "unpack/InputWindow.h"

#include "extract/PackedStream.h"
#include "platform/Memory.h"

bool InputWindow::refillInput() {
  if (bits.bytePos > readTop) return false;
  if (bits.bytePos > kMoveThreshold) {
    int32_t unread = readTop - bits.bytePos;
    if (unread > 0) memMove(bits.buffer, bits.buffer + bits.bytePos, (size_t)unread);
    bits.bytePos = 0;
    readTop = unread;
  }
  uint32_t request = (uint32_t)(BitReader::kDataSize - readTop) & ~15u;
  int32_t got = stream.readPacked(bits.buffer + readTop, request);
  if (got > 0) readTop += got;
  readBorder = readTop - kBorderMargin;
  return got != -1;
}

int32_t InputWindow::nextByte() {
  if (bits.bytePos > kNextByteLimit) refillInput();
  // Past the buffer only when the refill could not move the data (the
  // reader has run beyond the valid input): a zero byte keeps the read
  // inside the buffer; the main loop stops at its next border check.
  if (bits.bytePos >= BitReader::kDataSize) return 0;
  return bits.buffer[bits.bytePos++];
}
