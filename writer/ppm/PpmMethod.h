// PpmMethod: the "ppm" compression method of zop - every file coded as PPM
// blocks (unpack version 29), with match commands where long repeats pay.
// A solid archive continues the model, the escape byte and the match
// history from file to file (within a segment of the stream, see
// writer/StreamSegment.h).
//
// Defaults: order 16, 128 MiB. Measured on the benchmark's text set (C
// headers, 53.6 MB as one solid stream; bench/ppm_rows.sh, bench/README.md)
// the packed size falls with the order - 0.123 of the input at order 4,
// 0.103 at 8, 0.098 at 12, 0.097 at 16, 0.096 at 22 - while decoding slows
// from order 4 to order 8 and hardly after that. Order 16 is the first at
// which the set packs smaller than xz -9 by more than 5% (0.93 times its
// size). At order 16, 256 MiB packs no smaller than 128 MiB (5,213,640
// against 5,213,622 bytes), and the extractor has to allocate the arena,
// so 128 MiB it is.
#pragma once

#include "writer/StreamMethod.h"

namespace zop {

class PpmMethod : public StreamMethod {
public:
  explicit PpmMethod(const ppm::PpmSettings& settings);
};

} // namespace zop
