// RangeEncoder: the carry-less range encoder that the decoder's
// RangeDecoder reads. Both keep the same low and range: every interval is
// narrowed by the same integer steps, and a byte leaves here exactly when
// the decoder shifts one in, so four closing bytes end a block for both at
// the same position.
#pragma once

#include <cstdint>
#include <vector>

namespace zop {
namespace ppm {

class RangeEncoder {
public:
  enum : uint32_t { kTop = 1u << 24, kBot = 1u << 15 };

  void start() {
    low = 0;
    range = 0xFFFFFFFFu;
  }
  // Narrows to [lowCount, highCount) of `scale`. False when scale exceeds
  // the range: the decoder could not decode such a symbol, so the caller
  // must not use the stream.
  bool encode(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
    range /= scale;
    if (range == 0) return false;
    low += lowCount * range;
    range *= highCount - lowCount;
    return true;
  }
  // The same with a scale of 2^14 (one-symbol contexts).
  void encodeShift14(uint32_t lowCount, uint32_t highCount) {
    range >>= 14;
    low += lowCount * range;
    range *= highCount - lowCount;
  }
  void normalize(std::vector<uint8_t>& out) {
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBot) return;
        range = (0 - low) & (kBot - 1);
      }
      out.push_back((uint8_t)(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  // The four bytes that close a block.
  void flush(std::vector<uint8_t>& out) {
    for (int i = 0; i < 4; i++) {
      out.push_back((uint8_t)(low >> 24));
      low <<= 8;
    }
  }

  uint32_t low = 0;            // lower end of the interval (modulo 2^32)
  uint32_t range = 0xFFFFFFFFu; // width; >= 2^15 after normalize
};

} // namespace ppm
} // namespace zop
