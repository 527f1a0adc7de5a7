// The fuzzers' host side of the platform seam.
#pragma once

#include <cstdint>

struct FuzzExit {
  uint32_t code;
};
