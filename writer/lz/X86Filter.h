// X86Filter: the encoder's side of the x86Call and x86CallJump filters. The
// operand of every E8 (call) byte - and for x86CallJump every E9 (jump) byte
// - is a displacement relative to the next instruction; turning it into an
// absolute target makes calls of the same function identical wherever they
// are, which the LZ stage then finds as repeats. The decoder's filter turns
// the targets back; this is its exact inverse.
#pragma once

#include <cstdint>

namespace zop {
namespace lz {

// Converts the operands of a block of `length` bytes in place; `fileOffset`
// is the position of the block in its file (the decoder's written count).
// Returns false (and leaves the block unchanged) if an operand has no
// converted form, which cannot happen below 2 GiB.
bool x86Forward(uint8_t* block, uint32_t length, uint32_t fileOffset, bool jumpsToo);

// The decoder's conversion, for checks: the value the filter restores from
// stored value `a` at operand position `offset`.
uint32_t x86Restore(uint32_t a, uint32_t offset);

// How much the block looks like x86 code: counts E8 and E9 bytes whose
// operands are short displacements (top byte 00 or FF).
struct X86Evidence {
  uint32_t calls = 0;     // E8 with a short displacement
  uint32_t jumps = 0;     // E9 with a short displacement
  uint32_t callBytes = 0; // all E8 bytes
};
X86Evidence x86Evidence(const uint8_t* data, uint32_t length);

} // namespace lz
} // namespace zop
