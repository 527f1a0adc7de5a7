// The PPM method (see PpmMethod.h).
#include "writer/ppm/PpmMethod.h"

namespace zop {

namespace {

CoderSettings ppmOnly(const ppm::PpmSettings& ppm) {
  CoderSettings s;
  s.lz = lz::settingsForLevel(5);
  s.filters = false;
  s.kinds = BlockKinds::kPpm;
  s.ppm = ppm;
  return s;
}

} // namespace

PpmMethod::PpmMethod(const ppm::PpmSettings& settings)
    : StreamMethod(ppmOnly(settings), "ppm", kMethodBest) {}

} // namespace zop
