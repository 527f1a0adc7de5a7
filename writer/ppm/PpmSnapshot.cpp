// Saving and restoring a PPM encoder's state (see PpmSnapshot.h).
#include "writer/ppm/PpmSnapshot.h"

#include <cstring>

namespace zop {
namespace ppm {

namespace {

// Copies an encoder's state out and back, so that trial coding can be undone. The arena is saved
// as three byte ranges, leaving out the gaps between them, along with its bookkeeping, the model's
// fields and the range coder's two values. A save has to come before a restore, and both must see
// the same arena, because offsets and a raw pointer into it are kept.
void copyOut(const uint8_t* heap, uint32_t from, uint32_t to, std::vector<uint8_t>& into) {
  into.assign(heap + from, heap + to);
}

void copyIn(uint8_t* heap, uint32_t from, const std::vector<uint8_t>& bytes) {
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(heap + from, bytes.data(), bytes.size());
}

} // namespace

void PpmSnapshot::save(const PpmEncoder& encoder) {
  const PpmContextModel& m = encoder.model;
  const ModelArena& a = m.arena;
  copyOut(a.heapStart, 0, a.textPtr, text);
  copyOut(a.heapStart, a.unitsStart, a.lowUnit, low);
  // The range runs one unit past heapEnd, so that last unit is saved too.
  copyOut(a.heapStart, a.highUnit, a.heapEnd + ModelArena::kUnitSize, high);
  textPtr = a.textPtr;
  textEnd = a.textEnd;
  unitsStart = a.unitsStart;
  lowUnit = a.lowUnit;
  highUnit = a.highUnit;
  std::memcpy(freeHeads, a.freeHeads, sizeof(freeHeads));
  glueCount = a.glueCount;

  interval = m.interval;
  minContext = m.minContext;
  maxContext = m.maxContext;
  foundState = m.foundState;
  numMasked = m.numMasked;
  initEsc = m.initEsc;
  orderFall = m.orderFall;
  maxOrder = m.maxOrder;
  runLength = m.runLength;
  initRL = m.initRL;
  escCount = m.escCount;
  prevSuccess = m.prevSuccess;
  hiBitsFlag = m.hiBitsFlag;
  // PpmStream compares this count with its own restartsSeen, which it saves and restores
  // alongside.
  restarts = m.restarts;
  damaged = m.damaged;
  std::memcpy(charMask, m.charMask, sizeof(charMask));
  std::memcpy(binSumm, m.binSumm, sizeof(binSumm));
  std::memcpy(see2Cont, m.see2Cont, sizeof(see2Cont));
  fixedEstimator = m.fixedEstimator;

  // Bytes already written to the output are not part of the snapshot; dropping those of a trial is
  // left to the caller.
  low32 = encoder.coder.low;
  range = encoder.coder.range;
}

void PpmSnapshot::restore(PpmEncoder& encoder) const {
  PpmContextModel& m = encoder.model;
  ModelArena& a = m.arena;
  copyIn(a.heapStart, 0, text);
  copyIn(a.heapStart, unitsStart, low);
  // Uses the saved highUnit, since the trial may have moved the one in the arena.
  copyIn(a.heapStart, highUnit, high);
  a.textPtr = textPtr;
  a.textEnd = textEnd;
  a.unitsStart = unitsStart;
  a.lowUnit = lowUnit;
  a.highUnit = highUnit;
  std::memcpy(a.freeHeads, freeHeads, sizeof(freeHeads));
  a.glueCount = glueCount;

  m.interval = interval;
  m.minContext = minContext;
  m.maxContext = maxContext;
  m.foundState = foundState;
  m.numMasked = numMasked;
  m.initEsc = initEsc;
  m.orderFall = orderFall;
  m.maxOrder = maxOrder;
  m.runLength = runLength;
  m.initRL = initRL;
  m.escCount = escCount;
  m.prevSuccess = prevSuccess;
  m.hiBitsFlag = hiBitsFlag;
  m.restarts = restarts;
  m.damaged = damaged;
  std::memcpy(m.charMask, charMask, sizeof(charMask));
  std::memcpy(m.binSumm, binSumm, sizeof(binSumm));
  std::memcpy(m.see2Cont, see2Cont, sizeof(see2Cont));
  m.fixedEstimator = fixedEstimator;

  encoder.coder.low = low32;
  encoder.coder.range = range;
}

} // namespace ppm
} // namespace zop
