// DeltaFilter: the encoder's side of the delta filter, for data made of
// fixed-size records (samples, pixels, table rows): byte k of every record
// becomes its difference to byte k of the record before, and the bytes are
// regrouped channel after channel. The decoder's filter sums them back.
#pragma once

#include <cstdint>

namespace zop {
namespace lz {

// Writes the filtered form of `length` bytes of `in` with `channels` bytes
// per record to `out` (which must not overlap `in`).
void deltaForward(const uint8_t* in, uint32_t length, uint32_t channels, uint8_t* out);

// Order-0 entropy in bits of the bytes, and of their delta form with this
// many channels (sampled), used to decide whether the filter pays.
double byteEntropy(const uint8_t* data, uint32_t length);
double deltaEntropy(const uint8_t* data, uint32_t length, uint32_t channels);

} // namespace lz
} // namespace zop
