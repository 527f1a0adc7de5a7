// Differential fuzzer of zop's encoders against the core's decoder: the
// input's bytes are coded by zop's LZ encoder or its PPM stream, as one to
// three files (solid or not), and every file must come back exactly through
// the LZ decoder over a real PackedStream. A file that does not is a finding
// (abort).
//
// Input layout:
//   byte 0: bit 0 PPM instead of LZ; bits 1-3 the LZ level (1 to 5, value
//           modulo 5 plus 1); bit 4 the LZ filters; bit 5 solid; bits 6-7
//           the number of files less one (three at most)
//   byte 1: the PPM order (an order the block header can express, chosen
//           modulo their count)
//   byte 2: bits 0-1 the PPM memory less one (1 to 4 MiB); bit 2 PPM match
//           commands
//   bytes 3-4: where the data is cut into files (each file gets a share
//           of the data by these bytes)
//   the rest: the data
// An encoder that refuses its data (a PPM model that cannot code a symbol)
// is not a finding; nothing is compared then.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/fuzz/FuzzHost.h"
#include "tests/unit/LzHarness.h"
#include "writer/lz/LzEncoder.h"
#include "writer/ppm/PpmStream.h"

// Every input makes and frees many small buffers (the encoder's commands,
// blocks and tables): a stack of 30 frames per allocation, walked and kept
// for a report that rarely comes, cost a tenth of the time. Three frames
// name the allocating code; ASAN_OPTIONS=malloc_context_size=30 gives the
// whole stack when a finding is replayed.
extern "C" const char* __asan_default_options() { return "malloc_context_size=3"; }

namespace {

// Orders the block header can express, 2..64.
const uint8_t kOrders[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 22, 25, 28, 31, 34, 37, 40, 64};

struct Settings {
  bool ppm, filters, solid;
  int level;          // LZ 1..5
  uint32_t order;     // PPM
  uint32_t memoryMb;  // PPM 1..4
  bool matches;       // PPM match commands
};

// The data cut into `count` files at points taken from the two cut bytes.
std::vector<std::vector<uint8_t>> filesOf(const uint8_t* data, size_t size, size_t count, uint8_t a, uint8_t b) {
  std::vector<std::vector<uint8_t>> files;
  size_t cuts[2] = {size * a / 256, size * b / 256};
  if (cuts[0] > cuts[1]) std::swap(cuts[0], cuts[1]);
  size_t from = 0;
  for (size_t i = 0; i < count; i++) {
    size_t to = i + 1 == count ? size : cuts[count == 2 ? 1 : i];
    if (to < from) to = from;
    files.emplace_back(data + from, data + to);
    from = to;
  }
  return files;
}

void expectSame(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& file) {
  if (decoded != file) std::abort();
}

// One LZ encoder per setting, made when first needed: the first file of an
// input is non-solid and starts its segment afresh (match finder, prices,
// filter choice), so what an earlier input left in it changes nothing, and
// making a new one for every input cost a fifth of the time.
zop::lz::LzEncoder& encoderFor(const Settings& s) {
  static std::map<std::pair<int, bool>, std::unique_ptr<zop::lz::LzEncoder>> encoders;
  std::unique_ptr<zop::lz::LzEncoder>& encoder = encoders[std::make_pair(s.level, s.filters)];
  if (!encoder) encoder.reset(new zop::lz::LzEncoder(s.level, s.filters));
  return *encoder;
}

void lzRoundTrip(LzHarness& h, const Settings& s, const std::vector<std::vector<uint8_t>>& files) {
  zop::lz::LzEncoder& encoder = encoderFor(s);
  for (size_t i = 0; i < files.size(); i++) {
    bool solid = s.solid && i > 0;
    std::vector<uint8_t> packed;
    encoder.startFile(solid);
    encoder.write(files[i].data(), files[i].size(), packed);
    encoder.finishFile(packed);
    expectSame(h.decode(packed, files[i].size(), solid), files[i]);
  }
}

// One PPM stream per setting, made when first needed: the first file of an
// input starts non-solid, which resets everything of a stream that the
// coding depends on (model, escape byte, match history), and the stream's
// memory is allocated once.
zop::ppm::PpmStream& streamFor(const Settings& s) {
  static std::map<std::tuple<uint32_t, uint32_t, bool>, std::unique_ptr<zop::ppm::PpmStream>> streams;
  std::unique_ptr<zop::ppm::PpmStream>& stream = streams[std::make_tuple(s.order, s.memoryMb, s.matches)];
  if (!stream) {
    zop::ppm::PpmSettings settings;
    settings.order = s.order;
    settings.memoryMb = s.memoryMb;
    settings.matches = s.matches;
    stream.reset(new zop::ppm::PpmStream(settings));
  }
  return *stream;
}

void ppmRoundTrip(LzHarness& h, const Settings& s, const std::vector<std::vector<uint8_t>>& files) {
  zop::ppm::PpmStream& stream = streamFor(s);
  for (size_t i = 0; i < files.size(); i++) {
    bool solid = s.solid && i > 0;
    std::vector<uint8_t> packed;
    stream.startFile(solid, files[i].data(), files[i].size(), packed);
    stream.encode(files[i].data(), files[i].size(), packed);
    stream.finishFile(packed);
    if (!stream.usable()) return; // the encoder refused: nothing to compare
    expectSame(h.decode(packed, files[i].size(), solid), files[i]);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // One decoder for every input: each input starts with a non-solid file,
  // which resets everything the data may refer to.
  static LzHarness& h = LzHarness::forProcess(1u << 20);
  Settings s;
  s.ppm = (data[0] & 1) != 0;
  s.level = (int)((data[0] >> 1) & 7) % 5 + 1;
  s.filters = (data[0] & 0x10) != 0;
  s.solid = (data[0] & 0x20) != 0;
  size_t count = (size_t)(data[0] >> 6) % 3 + 1;
  s.order = kOrders[data[1] % sizeof(kOrders)];
  s.memoryMb = (uint32_t)(data[2] & 3) + 1;
  s.matches = (data[2] & 4) != 0;
  std::vector<std::vector<uint8_t>> files = filesOf(data + 5, size - 5, count, data[3], data[4]);
  try {
    if (s.ppm)
      ppmRoundTrip(h, s, files);
    else
      lzRoundTrip(h, s, files);
  } catch (const FuzzExit&) {
    // An ended process (out of memory) is not a finding of the codecs.
  }
  return 0;
}
