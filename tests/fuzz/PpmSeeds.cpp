// Writes seed inputs of ppm_fuzz into a folder: for mode 0, PPM blocks coded
// by zop's PPM stream from generated text, source, binary data and escape
// bytes (so that the decoder starts on real model paths); for the round
// trips (modes 1 and 2), short pieces of the same data. Built against the native libraries:
//   c++ -std=c++17 -O1 -I. tests/fuzz/PpmSeeds.cpp tests/fuzz/FuzzHost.cpp \
//     -Lbuild/native -lostrelwriter -lostrelcore -o build/fuzz/ppm_seeds
//   build/fuzz/ppm_seeds tests/fuzz/corpus/ppm
#include <cstdio>
#include <string>

#include "tests/unit/PpmTestData.h"
#include "writer/ppm/PpmStream.h"

namespace {

void save(const std::string& dir, const std::string& name, const PpmBytes& bytes) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Mode 0: the header bytes are made by the fuzzer from bytes 1 and 2, so the
// seed carries the flags (order code) and memory there and the coded bytes
// after them.
PpmBytes modeZero(const PpmBytes& data, uint32_t order) {
  zop::ppm::PpmSettings s;
  s.order = order;
  s.memoryMb = 1;
  zop::ppm::PpmStream stream(s);
  PpmBytes packed;
  stream.startFile(false, nullptr, 0, packed); // escape byte stays 2: no escape byte in the header
  stream.encode(data.data(), data.size(), packed);
  stream.finishFile(packed);
  PpmBytes seed = {0, packed[0], 0};
  seed.insert(seed.end(), packed.begin() + 2, packed.end());
  return seed;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  const uint32_t orders[] = {2, 4, 6, 8, 16, 64};
  for (uint32_t order : orders) {
    std::string o = std::to_string(order);
    save(dir, "decode_text_o" + o, modeZero(ppmdata::text(3000, order), order));
    save(dir, "decode_source_o" + o, modeZero(ppmdata::source(3000, order), order));
    save(dir, "decode_binary_o" + o, modeZero(ppmdata::binary(2000, order), order));
  }
  // Escape bytes in the data: literal escapes and, with repeats, matches.
  PpmBytes escapes = ppmdata::binary(1500, 9);
  for (size_t i = 0; i < escapes.size(); i += 7) escapes[i] = 2;
  PpmBytes repeated = ppmdata::text(600, 10);
  repeated.insert(repeated.end(), repeated.begin(), repeated.end());
  save(dir, "decode_escapes", modeZero(escapes, 6));
  save(dir, "decode_repeats", modeZero(repeated, 6));

  PpmBytes text = ppmdata::text(1500, 11), source = ppmdata::source(1500, 12);
  for (uint8_t mode : {5, 7}) { // the first bytes that select modes 1 and 2
    for (uint8_t orderIndex : {0, 6, 14, 23}) {
      PpmBytes a = {mode, orderIndex, 1};
      a.insert(a.end(), text.begin(), text.end());
      save(dir, "mode" + std::to_string(mode) + "_text_" + std::to_string(orderIndex), a);
      PpmBytes b = {mode, orderIndex, 3};
      b.insert(b.end(), source.begin(), source.end());
      save(dir, "mode" + std::to_string(mode) + "_source_" + std::to_string(orderIndex), b);
    }
  }
  return 0;
}
