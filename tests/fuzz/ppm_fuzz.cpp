// Fuzzer of the PPM model, in three modes chosen by the first byte (modulo
// 8: 0-4 mode 0, 5-6 mode 1, 7 mode 2, so that the cheap decoding runs most):
//   0: arbitrary bytes as the range-coded data of a PPM block (header from
//      bytes 1-2: flags with the PPM flag forced, and an arena of 1 to 4
//      MiB), decoded through the LZ decoder into at most 8 KiB - the
//      decoded symbols steer the model into arbitrary shapes, escape
//      commands included;
//   1: the input itself as a file's data, coded by zop's PPM stream (order
//      from byte 1, 1 MiB arena) and decoded again: the output must equal
//      the input;
//   2: the same round trip over 1 or 2 KiB generated from the input (its
//      bytes repeated, one byte in 32 changed in each copy), so that the
//      arena runs out and the model restarts on both sides.
// The fuzzers' build gives an arena 8 KiB for every MiB asked for
// (cmake/Native.cmake), which a KiB or two of data exhaust.
// A round trip that does not reproduce its data aborts (a finding).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "tests/fuzz/FuzzHost.h"
#include "tests/unit/LzHarness.h"
#include "writer/ppm/PpmStream.h"

namespace {

// One stream per order and match setting, made when first needed: a
// non-solid start resets everything of a stream that the coding depends on
// (model, escape byte, match history), and the stream's memory is allocated
// once.
zop::ppm::PpmStream& streamFor(uint32_t order, bool matches) {
  static std::map<std::pair<uint32_t, bool>, std::unique_ptr<zop::ppm::PpmStream>> streams;
  std::unique_ptr<zop::ppm::PpmStream>& stream = streams[{order, matches}];
  if (!stream) {
    zop::ppm::PpmSettings settings;
    settings.order = order;
    settings.memoryMb = 1;
    settings.matches = matches;
    stream.reset(new zop::ppm::PpmStream(settings));
  }
  return *stream;
}

void roundTrip(LzHarness& h, const std::vector<uint8_t>& data, uint32_t order, bool matches) {
  zop::ppm::PpmStream& stream = streamFor(order, matches);
  std::vector<uint8_t> packed;
  stream.startFile(false, data.data(), data.size(), packed);
  stream.encode(data.data(), data.size(), packed);
  stream.finishFile(packed);
  if (!stream.usable()) return; // the encoder refused: nothing to compare
  std::vector<uint8_t> out = h.decode(packed, data.size(), false);
  if (out != data) std::abort();
}

// Orders the block header can express, 2..64.
const uint8_t kOrders[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 22, 25, 28, 31, 34, 37, 40, 64};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static LzHarness& h = LzHarness::forProcess(1u << 20);
  static const uint8_t kModes[8] = {0, 0, 0, 0, 0, 1, 1, 2};
  uint8_t mode = kModes[data[0] % 8];
  if (mode == 2 && size < 4) return 0;
  uint32_t order = kOrders[data[1] % sizeof(kOrders)];
  try {
    if (mode == 0) {
      std::vector<uint8_t> packed;
      packed.push_back((uint8_t)(0x80 | data[1]));
      packed.push_back((uint8_t)(data[2] & 3));
      packed.insert(packed.end(), data + 3, data + size);
      h.decode(packed, 8u << 10, false);
    } else if (mode == 1) {
      roundTrip(h, std::vector<uint8_t>(data + 3, data + size), order, (data[2] & 1) != 0);
    } else {
      // Copies of the input with a few bytes changed in each copy.
      size_t want = ((size_t)(data[2] % 2) + 1) * 1024;
      std::vector<uint8_t> big;
      uint32_t x = data[1] * 2654435761u + data[2];
      while (big.size() < want) {
        size_t from = big.size();
        big.insert(big.end(), data + 3, data + size);
        for (size_t k = 0; k < (size - 3) / 32 + 3; k++) {
          x = x * 1103515245u + 12345u;
          big[from + (x >> 8) % (size - 3)] ^= (uint8_t)(x >> 24);
        }
      }
      roundTrip(h, big, order, true);
    }
  } catch (const FuzzExit&) {
    // An ended process (out of memory) is not a finding of the decoder.
  }
  return 0;
}
