// AutoMethod: the "auto" compression method of zop - every stretch of data
// coded as LZ blocks or as PPM blocks, whichever comes out smaller. The
// stream switches block kind wherever that pays, also within a file and
// across the files of a solid archive: code goes to LZ (with its filters),
// text-like data to PPM. See writer/SegmentCoder.h for how a stretch is
// measured both ways.
#pragma once

#include "writer/StreamMethod.h"

namespace zop {

class AutoMethod : public StreamMethod {
public:
  // `level` 1..5 and `filters` for the LZ blocks; `ppm` for the PPM ones.
  AutoMethod(int level, bool filters, const ppm::PpmSettings& ppm);
};

} // namespace zop
