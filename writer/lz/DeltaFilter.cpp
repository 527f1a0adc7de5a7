// Delta coding per channel (see DeltaFilter.h).
#include "writer/lz/DeltaFilter.h"

#include <cmath>

namespace zop {
namespace lz {

// With 2 channels, the bytes 10 20 13 25 give 246 253 for channel 0 and 236 251 for channel 1, all
// modulo 256. Each channel starts over from 0, so its first byte is stored negated.
void deltaForward(const uint8_t* in, uint32_t length, uint32_t channels, uint8_t* out) {
  uint32_t o = 0;
  for (uint32_t k = 0; k < channels && k < length; k++) {
    uint8_t previous = 0;
    // The decoder computes v = v - stored, so stored = previous - current.
    for (uint32_t q = k; q < length; q += channels) {
      out[o++] = (uint8_t)(previous - in[q]);
      previous = in[q];
    }
  }
}

namespace {

double entropyOf(const uint32_t* counts, uint32_t total) {
  double bits = 0;
  for (uint32_t s = 0; s < 256; s++)
    if (counts[s] != 0) bits -= counts[s] * std::log2((double)counts[s] / total);
  return bits;
}

} // namespace

double byteEntropy(const uint8_t* data, uint32_t length) {
  uint32_t counts[256] = {0};
  for (uint32_t i = 0; i < length; i++) counts[data[i]]++;
  return entropyOf(counts, length);
}

double deltaEntropy(const uint8_t* data, uint32_t length, uint32_t channels) {
  uint32_t counts[256] = {0};
  uint32_t n = 0;
  for (uint32_t i = channels; i < length; i++, n++) counts[(uint8_t)(data[i - channels] - data[i])]++;
  // Just `length` - `channels` bytes have a predecessor, so the sum is scaled up to `length` bytes
  // to compare with byteEntropy; with no such byte the result is 0.
  return n != 0 ? entropyOf(counts, n) * length / n : 0;
}

} // namespace lz
} // namespace zop
