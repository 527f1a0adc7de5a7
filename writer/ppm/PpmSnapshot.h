// PpmSnapshot: a copy of a PPM encoder's whole state - the model's tables,
// its arena and the range encoder - so that a block can be coded on trial
// and taken back when another coding of it turns out smaller.
//
// Only the parts of the arena that the model can read are copied: the text
// below the text pointer and the allocated units (below the free gap and
// above it). The model never reads a byte it has not written since its
// last restart (the decoder, whose arena comes uncleared from the heap,
// depends on that too), so the gap and the free text keep whatever the
// trial left there.
#pragma once

#include <cstdint>
#include <vector>

#include "writer/ppm/PpmEncoder.h"

namespace zop {
namespace ppm {

class PpmSnapshot {
public:
  // Copies the encoder's state (its arena must exist).
  void save(const PpmEncoder& encoder);
  // Puts the saved state back into the same encoder, whose arena has the
  // same size and place as when it was saved.
  void restore(PpmEncoder& encoder) const;

private:
  std::vector<uint8_t> text;   // arena bytes [0, text pointer)
  std::vector<uint8_t> low;    // [units start, low unit)
  std::vector<uint8_t> high;   // [high unit, heap end + one unit)
  // Arena bookkeeping.
  uint32_t textPtr = 0, textEnd = 0, unitsStart = 0, lowUnit = 0, highUnit = 0;
  uint32_t freeHeads[ModelArena::kClassCount] = {0};
  uint8_t glueCount = 0;
  // Model state.
  CodeInterval interval{};
  uint32_t minContext = 0, maxContext = 0;
  SymbolState* foundState = nullptr; // points into the arena, which stays in place
  uint32_t numMasked = 0, initEsc = 0, orderFall = 0, maxOrder = 0;
  int32_t runLength = 0, initRL = 0;
  uint8_t escCount = 0;
  uint32_t prevSuccess = 0, hiBitsFlag = 0, restarts = 0;
  bool damaged = false;
  uint8_t charMask[256] = {0};
  uint16_t binSumm[128][64] = {{0}};
  EscapeEstimator see2Cont[25][16] = {};
  EscapeEstimator fixedEstimator{};
  // Range encoder.
  uint32_t low32 = 0, range = 0;
};

} // namespace ppm
} // namespace zop
