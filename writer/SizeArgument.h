// Size arguments of the command line, such as the volume size: a decimal
// number of bytes with an optional suffix k, M or G (either letter case),
// meaning KiB, MiB and GiB (1024, 1024^2, 1024^3 bytes).
#pragma once

#include <cstdint>
#include <string>

namespace zop {

// False when the text is not such a size, or it is 0 or too large.
bool parseSize(const std::string& text, uint64_t* bytes);

} // namespace zop
