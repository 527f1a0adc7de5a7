// The LZ methods (see LzMethod.h).
#include "writer/lz/LzMethod.h"

namespace zop {

CoderSettings lzCoderSettings(int level, bool filters) {
  CoderSettings s;
  s.lz = lz::settingsForLevel(level);
  s.filters = filters;
  s.kinds = BlockKinds::kLz;
  return s;
}

// The level is added to kMethodStored to form the method byte, so 1 gives 0x31 and 5 gives 0x35.
LzMethod::LzMethod(int level, bool filters)
    : StreamMethod(lzCoderSettings(level, filters), "LZ", (uint8_t)(kMethodStored + level)) {}

} // namespace zop
