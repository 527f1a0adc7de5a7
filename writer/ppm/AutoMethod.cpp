// The auto method (see AutoMethod.h).
#include "writer/ppm/AutoMethod.h"

#include "writer/lz/LzMethod.h"

namespace zop {

namespace {

// Builds coder settings that allow LZ and PPM blocks in one stream, and passes them to
// StreamMethod with a method number of kMethodStored plus the level.
CoderSettings mixed(int level, bool filters, const ppm::PpmSettings& ppm) {
  CoderSettings s = lzCoderSettings(level, filters);
  s.kinds = BlockKinds::kMixed;
  s.ppm = ppm;
  return s;
}

} // namespace

AutoMethod::AutoMethod(int level, bool filters, const ppm::PpmSettings& ppm)
    : StreamMethod(mixed(level, filters, ppm), "auto", (uint8_t)(kMethodStored + level)) {}

} // namespace zop
