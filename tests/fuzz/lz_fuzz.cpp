// Fuzzer of the LZ decoder: arbitrary bytes as the packed data of one file,
// or of two files where the second may continue the first as a solid file,
// each with its own unpacked size, read through a real PackedStream from a
// file. One decoder serves all inputs (a fresh 4 MiB window per input would
// cost more than the decoding); every input starts with a non-solid file,
// which resets all decoder state but the window bytes and the filter
// machine's memory. Those stale bytes can change decoded values and what an
// interpreted filter program computes from its memory, but not how the
// stream is parsed.
//
// Input layout: byte 0 = mode (bit 0: two files; bit 1: the second is
// solid; bit 2: the first is version 36 instead of 29), bytes 1-2 and 3-4 =
// the two unpacked sizes in units of 64 bytes (little-endian), bytes 5-6 =
// where the first file's packed data ends (modulo the data length); the
// packed data follows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/FuzzHost.h"
#include "tests/unit/LzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  uint8_t mode = data[0];
  uint64_t limit1 = (uint64_t)(data[1] | data[2] << 8) * 64;
  uint64_t limit2 = (uint64_t)(data[3] | data[4] << 8) * 64;
  size_t split = (size_t)(data[5] | data[6] << 8);
  std::vector<uint8_t> packed(data + 7, data + size);
  split %= packed.size() + 1;

  // Output beyond 2 MiB per file is dropped by the stream, as memory output
  // that does not fit always is.
  static LzHarness& h = LzHarness::forProcess(2u << 20);
  try {
    if (mode & 1) {
      std::vector<uint8_t> first(packed.begin(), packed.begin() + (long)split);
      std::vector<uint8_t> second(packed.begin() + (long)split, packed.end());
      h.decode(first, limit1, false, (mode & 4) ? 36 : 29);
      h.decode(second, limit2, (mode & 2) != 0, 29);
    } else {
      h.decode(packed, limit1, false, (mode & 4) ? 36 : 29);
    }
  } catch (const FuzzExit&) {
    // An ended process (out of memory) is not a finding of the decoder.
  }
  return 0;
}
