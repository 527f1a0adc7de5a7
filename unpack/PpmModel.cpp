// PpmModel: the PPM block header and the decoding of one byte.
//
// Why the hot loop is fast:
// - One context lookup per byte in the common case: after a byte the model
//   usually moves straight to the found state's successor (no search), and
//   the next byte is usually found in that context.
// - One-symbol contexts, the most frequent kind at higher orders, decode
//   without a division: the range is shifted by 14 and the count compared
//   against a product (RangeDecoder::countBelow14).
// - In a context with several symbols the first state is tested before any
//   walk, and the walk adds frequencies until the count is passed; only
//   after an escape are the excluded symbols skipped.
// - Every structure is one arena: offsets are added to one base, and the
//   validity checks are two comparisons against the text pointer and the
//   end of the arena.
#include "unpack/PpmModel.h"

#include "unpack/InputWindow.h"

// ===========================================================================
// Block header
// ===========================================================================

bool PpmModel::startPpmBlock(InputWindow& input, uint8_t& escapeByte) {
  failed = false;
  uint32_t flags = (uint32_t)input.nextByte();
  uint32_t megabytes = 0, order = 0;
  if (flags & kFlagReset) megabytes = (uint32_t)input.nextByte() + 1;
  else if (model.arena.size == 0) goto bad; // nothing to continue
  if (flags & kFlagEscape) escapeByte = (uint8_t)input.nextByte();
  coder.start(input);
  if (flags & kFlagReset) {
    order = orderForCode(flags & kOrderCodeMask);
    if (order == 1) {
      model.arena.stopArena();
      model.dropModel();
      goto bad;
    }
    model.arena.startArena(megabytes);
    model.startModel(order);
  }
  if (!model.hasContext()) goto bad;
  return true;

bad: // no model to continue, or order 1
  return false;
}

void PpmModel::resetPpmAfterError() {
  failed = false;
  model.arena.stopArena();
  model.arena.startArena(1);
  model.startModel(2);
}

// ===========================================================================
// One byte
// ===========================================================================

int32_t PpmModel::decodePpmByte(InputWindow& input) {
  PpmContextModel& m = model;
  ContextNode* c;
  uint32_t offset = m.minContext;
  int32_t symbol;

  if (!m.inUnits(offset)) goto bad;
  c = m.context(offset);
  if (c->numStats != 1) {
    if (!m.inUnits(c->stats) || !decodeFirstContext(c)) goto bad;
    coder.removeInterval(m.interval.lowCount, m.interval.highCount);
  } else {
    uint16_t* b = m.binaryProbability(c);
    if (coder.countBelow14(*b)) m.binaryHit(c, b);
    else m.binaryEscape(c, b);
    coder.removeInterval(m.interval.lowCount, m.interval.highCount);
  }

  while (m.foundState == nullptr) {
    // Escaped: down the suffix chain to a context with symbols not yet
    // excluded.
    coder.normalize(input);
    do {
      m.orderFall++;
      offset = c->suffix;
      if (!m.inUnits(offset)) goto bad;
      c = m.context(offset);
    } while (c->numStats == m.numMasked);
    m.minContext = offset;
    if (!decodeMaskedContext(c)) goto bad;
    coder.removeInterval(m.interval.lowCount, m.interval.highCount);
  }

  symbol = m.foundState->symbol;
  m.afterSymbol();
  coder.normalize(input);
  return symbol;

bad: // a context outside the arena or a count beyond the scale
  failed = true;
  return -1;
}

// The first context tried for a byte, nothing excluded yet.
bool PpmModel::decodeFirstContext(ContextNode* c) {
  PpmContextModel& m = model;
  uint32_t scale = c->summFreq;
  m.interval.scale = scale;
  uint32_t count = coder.count(scale);
  SymbolState* p = m.states(c->stats);
  uint32_t sum = p->freq;
  if (count >= scale) goto bad;
  if (count < sum) {
    m.firstHit(c, p);
    return true;
  }
  if (m.foundState == nullptr) goto bad; // no previous symbol: never after a byte
  for (uint32_t left = c->numStats - 1u; left != 0; left--) {
    p++;
    sum += p->freq;
    if (sum > count) {
      m.interval.lowCount = sum - p->freq;
      m.interval.highCount = sum;
      m.laterHit(c, p);
      return true;
    }
  }
  m.firstEscape(c, sum);
  return true;

bad: // a count the encoder cannot have produced
  return false;
}

// A context after an escape: the symbols of the longer contexts are
// excluded, the escape frequency comes from the escape estimator.
bool PpmModel::decodeMaskedContext(ContextNode* c) {
  PpmContextModel& m = model;
  SymbolState* collected[256];
  uint32_t diff, escFreq, total, scale, count;
  EscapeEstimator* e;
  if (!m.inUnits(c->stats) || c->numStats < m.numMasked) goto bad;
  diff = c->numStats - m.numMasked;
  e = m.escapeEstimator(c, diff, &escFreq);
  if (!m.collectUnmasked(c, diff, collected, &total)) goto bad;

  scale = escFreq + total;
  m.interval.scale = scale;
  count = coder.count(scale);
  if (count >= scale) goto bad;
  if (count < total) {
    uint32_t sum = 0, i = 0;
    SymbolState* p;
    for (;; i++) {
      p = collected[i];
      sum += p->freq;
      if (sum > count) break;
    }
    m.interval.lowCount = sum - p->freq;
    m.interval.highCount = sum;
    m.maskedHit(c, e, p);
  } else {
    m.maskedEscape(c, e, collected, diff, total);
  }
  return true;

bad: // a state array outside the arena, a damaged model or a count beyond the scale
  return false;
}
