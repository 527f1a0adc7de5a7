// LzMethod: the compressed methods 0x31 to 0x35 (levels 1 to 5) with LZ
// blocks only.
#pragma once

#include "writer/StreamMethod.h"

namespace zop {

class LzMethod : public StreamMethod {
public:
  // `level` 1..5; `filters`: apply the x86 and delta filters where they pay.
  LzMethod(int level, bool filters);
};

// The coder settings of LZ blocks at `level` (1..5).
CoderSettings lzCoderSettings(int level, bool filters);

} // namespace zop
