// PpmEncoder: block headers and the coding of one symbol, the mirror of
// PpmModel's decoding.
#include "writer/ppm/PpmEncoder.h"

#include "unpack/PpmModel.h"

namespace zop {
namespace ppm {

// Codes bytes as range coder intervals taken from the context model, and writes block headers. A
// symbol is tried in the current context first; each escape moves on to a suffix context, where
// symbols already ruled out are masked, until one holds it. The model's methods update the
// statistics, and the coder narrows by the interval left in the model. A block has to be started
// before symbols are coded, and a false result can leave model and coder partway through a symbol.
bool PpmEncoder::orderCode(uint32_t order, uint32_t* code) {
  for (uint32_t c = 1; c < 32; c++)
    if (PpmModel::orderForCode(c) == order) {
      *code = c;
      return true;
    }
  return false;
}

void PpmEncoder::startBlock(std::vector<uint8_t>& out, bool reset, uint32_t order, uint32_t megabytes,
                            int escape) {
  uint32_t flags = PpmModel::kFlagPpmBlock;
  uint32_t code = 0;
  if (reset) {
    orderCode(order, &code);
    flags |= PpmModel::kFlagReset | code;
  }
  if (escape >= 0) flags |= PpmModel::kFlagEscape;
  out.push_back((uint8_t)flags);
  // Stored less one so that the whole range fits a byte: 256 MiB becomes 255.
  if (reset) out.push_back((uint8_t)(megabytes - 1));
  if (escape >= 0) out.push_back((uint8_t)escape);
  coder.start();
  if (reset) {
    model.arena.startArena(megabytes);
    model.startModel(order);
  }
}

// ===========================================================================
// One symbol
// ===========================================================================

bool PpmEncoder::encodeSymbol(uint8_t symbol, std::vector<uint8_t>& out) {
  PpmContextModel& m = model;
  uint32_t offset = m.minContext;
  if (!m.inUnits(offset)) return false;
  ContextNode* c = m.context(offset);
  // A context with a single symbol keeps it inline in oneState and codes a yes or no on a fixed
  // scale of 2^14; larger ones use a frequency table.
  if (c->numStats != 1) {
    if (!m.inUnits(c->stats) || !encodeFirstContext(c, symbol)) return false;
  } else {
    uint16_t* b = m.binaryProbability(c);
    if (c->oneState.symbol == symbol) m.binaryHit(c, b);
    else m.binaryEscape(c, b);
    coder.encodeShift14(m.interval.lowCount, m.interval.highCount);
  }

  // A null foundState means that an escape was coded, so the search goes on.
  while (m.foundState == nullptr) {
    coder.normalize(out);
    do {
      m.orderFall++;
      offset = c->suffix;
      if (!m.inUnits(offset)) return false;
      c = m.context(offset);
    } while (c->numStats == m.numMasked);
    m.minContext = offset;
    if (!encodeMaskedContext(c, symbol)) return false;
  }

  m.afterSymbol();
  coder.normalize(out);
  return true;
}

bool PpmEncoder::encodeFirstContext(ContextNode* c, uint8_t symbol) {
  PpmContextModel& m = model;
  m.interval.scale = c->summFreq;
  SymbolState* p = m.states(c->stats);
  if (p->symbol == symbol) {
    m.firstHit(c, p);
  } else {
    if (m.foundState == nullptr) return false;
    // The symbol's interval starts at the sum of the frequencies before it: with 5, 3 and 2, the
    // third symbol gets [8, 10).
    uint32_t sum = p->freq;
    bool found = false;
    for (uint32_t left = c->numStats - 1u; left != 0; left--) {
      p++;
      if (p->symbol == symbol) {
        m.interval.lowCount = sum;
        m.interval.highCount = sum + p->freq;
        m.laterHit(c, p);
        found = true;
        break;
      }
      sum += p->freq;
    }
    if (!found) m.firstEscape(c, sum);
  }
  return coder.encode(m.interval.lowCount, m.interval.highCount, m.interval.scale);
}

bool PpmEncoder::encodeMaskedContext(ContextNode* c, uint8_t symbol) {
  PpmContextModel& m = model;
  // Fewer symbols than masked ones would make the subtraction below wrap around.
  if (!m.inUnits(c->stats) || c->numStats < m.numMasked) return false;
  uint32_t diff = c->numStats - m.numMasked;
  uint32_t escFreq, total;
  EscapeEstimator* e = m.escapeEstimator(c, diff, &escFreq);
  SymbolState* collected[256];
  if (!m.collectUnmasked(c, diff, collected, &total)) return false;
  // The scale covers only unmasked symbols plus the escape: a total of 10 and an escape frequency
  // of 3 give 13.
  m.interval.scale = escFreq + total;

  uint32_t sum = 0;
  SymbolState* hit = nullptr;
  for (uint32_t i = 0; i < diff; i++) {
    if (collected[i]->symbol == symbol) {
      hit = collected[i];
      break;
    }
    sum += collected[i]->freq;
  }
  if (hit != nullptr) {
    m.interval.lowCount = sum;
    m.interval.highCount = sum + hit->freq;
    m.maskedHit(c, e, hit);
  } else {
    m.maskedEscape(c, e, collected, diff, total);
  }
  return coder.encode(m.interval.lowCount, m.interval.highCount, m.interval.scale);
}

} // namespace ppm
} // namespace zop
