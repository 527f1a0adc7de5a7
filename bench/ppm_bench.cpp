// ppm_bench: PPM figures for one input file - packed size and the speed of
// coding and of decoding through the LZ decoder over a real packed stream
// into memory (what extraction does, without the output file).
// Usage: ppm_bench FILE [ORDER [MEMORY_MIB [matches 0/1]]]
// Prints one line: order, memory, packed bytes, ratio, encode and decode MB/s
// (of processor time).
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/unit/LzHarness.h"
#include "writer/ppm/PpmStream.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ppm_bench FILE [ORDER [MEMORY_MIB [MATCHES]]]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  zop::ppm::PpmSettings settings;
  settings.order = argc > 2 ? (uint32_t)std::atoi(argv[2]) : 0;
  settings.memoryMb = argc > 3 ? (uint32_t)std::atoi(argv[3]) : 0;
  settings.matches = argc > 4 ? std::atoi(argv[4]) != 0 : true;

  // Processor time, not wall time: the figures stay comparable on a busy
  // machine (compare with the processor time of bzip2 -d, e.g. from time).
  auto cpu = [] { return (double)std::clock() / CLOCKS_PER_SEC; };
  double t0 = cpu();
  zop::ppm::PpmStream stream(settings);
  std::vector<uint8_t> packed;
  stream.startFile(false, data.data(), std::min<size_t>(data.size(), 1 << 20), packed);
  stream.encode(data.data(), data.size(), packed);
  stream.finishFile(packed);
  double t1 = cpu();
  if (!stream.usable()) {
    std::fprintf(stderr, "the model could not code the data\n");
    return 1;
  }

  LzHarness h(data.size() + 1024);
  double t2 = cpu();
  std::vector<uint8_t> out = h.decode(packed, data.size(), false);
  double t3 = cpu();
  bool same = out == data;
  double mb = (double)data.size() / 1e6;
  std::printf("order %u memory %u packed %zu ratio %.4f encode %.2f MB/s decode %.2f MB/s %s\n",
              stream.order(), stream.memoryMb(), packed.size(), (double)packed.size() / (double)data.size(),
              mb / (t1 - t0), mb / (t3 - t2), same ? "ok" : "MISMATCH");
  return same ? 0 : 1;
}
