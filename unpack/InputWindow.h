// InputWindow: the LZ decoder's input buffer, kept filled from the packed
// data stream. It owns the BitReader that LZ blocks, filter records in the
// LZ stream and the PPM range decoder all read from.
//
// Why the main loop can read without bounds checks: the loop refills once
// per symbol when the byte position passes read border (read top - 30), and
// a refill moves the unread bytes to the front once the position is past
// 16,384. After every successful refill the position is therefore at most
// 16,384 and at most read top, and no single symbol reads more than 30 bytes,
// so every peek stays inside the buffer.
#pragma once

#include "platform/Types.h"
#include "unpack/BitReader.h"

class PackedStream;

class InputWindow {
public:
  enum : int32_t {
    kBorderMargin = 30,   // read border = read top - kBorderMargin
    kMoveThreshold = 0x4000, // a refill past this position moves the unread bytes
    kNextByteLimit = 0x7FE2, // nextByte refills past this position
  };

  explicit InputWindow(PackedStream& source) : readTop(0), readBorder(0), stream(source) {}

  // Start of a file: position, read top and read border to 0.
  void restart() {
    bits.reset();
    readTop = 0;
    readBorder = 0;
  }

  // Tops the buffer up from the stream. False when the stream reported an
  // error or the reader has already run past the valid data; the end of the
  // packed data (0 bytes) is not an error.
  bool refillInput();

  // One whole byte for the PPM range decoder, ignoring the bit position;
  // refills first when the position is past kNextByteLimit.
  int32_t nextByte();

  BitReader bits;     // buffer and position; bytes 0 .. readTop - 1 are valid
  int32_t readTop;    // 0..32,768: number of valid bytes in bits.buffer
  int32_t readBorder; // readTop - kBorderMargin (may be negative)
  PackedStream& stream; // supplies the packed bytes (not owned)
};
