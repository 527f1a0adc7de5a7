// RangeDecoder: the carry-less range decoder under the PPM model, reading
// whole bytes from the LZ decoder's input buffer.
//
// The encoder (zop's RangeEncoder) keeps low and range in step with it: a
// byte leaves the encoder exactly when the decoder takes one in, so a block
// that the encoder ends with its four closing bytes ends for the decoder at
// the same input position.
#pragma once

#include "platform/Types.h"
#include "unpack/InputWindow.h"

class RangeDecoder {
public:
  enum : uint32_t {
    kTop = 1u << 24, // a byte is settled when low and low + range agree above this
    kBot = 1u << 15, // range never stays below this
  };

  // low = code = 0, range = 2^32 - 1, and the first four bytes into code.
  void start(InputWindow& in) {
    low = 0;
    code = 0;
    range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) code = code << 8 | nextByte(in);
  }

  // The count within `scale`; at least `scale` when the data cannot come
  // from the encoder (also when scale exceeds range, where the encoder
  // could not have coded the symbol either).
  uint32_t count(uint32_t scale) {
    range /= scale;
    if (range == 0) return 0xFFFFFFFFu;
    return (code - low) / range;
  }
  // For a one-symbol context (scale 2^14): whether the count is below b.
  // Counting against a product instead of dividing by range gives the
  // same answer: floor(x / r) < b exactly when x < b * r (here
  // b < 2^14 and r < 2^18, so the product fits).
  bool countBelow14(uint32_t b) {
    range >>= 14;
    return code - low < b * range;
  }
  // Takes out the decoded interval [lowCount, highCount).
  void removeInterval(uint32_t lowCount, uint32_t highCount) {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  // Shifts in bytes while the top byte of low is settled or range is too
  // small (then range is cut to what is left below the next 2^15 boundary).
  void normalize(InputWindow& in) {
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBot) return;
        range = (0 - low) & (kBot - 1);
      }
      code = code << 8 | nextByte(in);
      range <<= 8;
      low <<= 8;
    }
  }

  // InputWindow::nextByte with its common case inline: a byte well inside
  // the buffer needs no refill.
  static uint32_t nextByte(InputWindow& in) {
    BitReader& b = in.bits;
    if (b.bytePos <= InputWindow::kNextByteLimit) return b.buffer[b.bytePos++];
    return (uint32_t)in.nextByte();
  }

  uint32_t low;   // lower end of the current interval (modulo 2^32)
  uint32_t code;  // the four input bytes most recently shifted in
  uint32_t range; // width of the current interval; >= 2^15 after normalize
};
