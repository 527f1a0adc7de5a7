// PpmContextModel: the prediction-by-partial-matching context model (the
// PPMd variant H kind: binary contexts with their own probability tables,
// information inheritance for new symbols, secondary escape estimation) -
// its contexts in the arena, its adaptive tables and its update rules.
//
// The decoder (PpmModel) and the encoder of zop share this class: each asks
// the model for the interval of a symbol or an escape in the current
// context through the inline operations below, codes that interval with its
// own range coder, and lets the model update itself. Since both run the
// same update code, they restart the model at the same symbol.
//
// Why the common case is cheap: after a symbol the next context is usually
// the found state's successor, reached without a lookup (afterSymbol), and
// most symbols are found in the first context tried: a one-symbol context
// costs a table lookup and a multiplication, a larger one a walk that
// usually stops at the first state.
#pragma once

#include "platform/Types.h"
#include "unpack/PpmArena.h"
#include "unpack/PpmContexts.h"

// The interval of the symbol or escape just coded, within `scale`.
struct CodeInterval {
  uint32_t lowCount;
  uint32_t highCount;
  uint32_t scale; // 2^14 for one-symbol contexts (coded with a shift)
};

class PpmContextModel {
public:
  enum : uint32_t {
    kMaxFreq = 124,       // a state above this makes its context rescale
    kTotalBits = 14,      // one-symbol contexts code against 2^14
    kBinScale = 1u << kTotalBits,
    kInterval = 128,
    kPeriodBits = 7,
    kMaxOrder = 64,
  };

  PpmContextModel();

  // A new model of the given maximum order (2..64) in the started arena.
  void startModel(uint32_t order);
  // Empties the arena and builds the order-0 root again (also when the
  // arena is exhausted in the middle of an update).
  void restartModel();
  // No model any more (the arena was freed).
  void dropModel() { minContext = maxContext = 0; }
  bool hasContext() const { return minContext != 0; }

  ContextNode* context(uint32_t offset) const {
    return reinterpret_cast<ContextNode*>(arena.heapStart + offset);
  }
  SymbolState* states(uint32_t offset) const {
    return reinterpret_cast<SymbolState*>(arena.heapStart + offset);
  }
  // True for an offset that can hold a context or a state array: above the
  // text pointer and not beyond the last unit.
  bool inUnits(uint32_t offset) const { return offset > arena.textPtr && offset <= arena.heapEnd; }

  // ===========================================================================
  // One-symbol contexts
  // ===========================================================================

  // The probability (in 2^14) that the context's only symbol comes next;
  // also sets the high-bits flag from the previous symbol.
  uint16_t* binaryProbability(ContextNode* c) {
    const SymbolState& s = c->oneState;
    hiBitsFlag = hb2Flag[foundState->symbol];
    uint32_t column = prevSuccess + ns2BSIndx[(context(c->suffix)->numStats - 1) & 0xFF] + hiBitsFlag +
                      2 * hb2Flag[s.symbol] + ((runLength >> 26) & 0x20);
    return &binSumm[(s.freq - 1) & 127][column];
  }
  // The only symbol came: interval [0, b).
  void binaryHit(ContextNode* c, uint16_t* b) {
    SymbolState& s = c->oneState;
    foundState = &s;
    s.freq = (uint8_t)(s.freq + (s.freq < 128));
    interval.lowCount = 0;
    interval.highCount = *b;
    *b = (uint16_t)(*b + kInterval - ((*b + 32) >> 7));
    prevSuccess = 1;
    runLength++;
  }
  // An escape: interval [b, 2^14).
  void binaryEscape(ContextNode* c, uint16_t* b) {
    interval.lowCount = *b;
    interval.highCount = kBinScale;
    *b = (uint16_t)(*b - ((*b + 32) >> 7));
    initEsc = kExpEscape[*b >> 10];
    numMasked = 1;
    charMask[c->oneState.symbol] = escCount;
    prevSuccess = 0;
    foundState = nullptr;
  }

  // ===========================================================================
  // Contexts with several symbols, nothing excluded
  // ===========================================================================

  // The first (most probable) state came: interval [0, its old frequency).
  void firstHit(ContextNode* c, SymbolState* p) {
    uint32_t h = p->freq;
    interval.lowCount = 0;
    interval.highCount = h;
    prevSuccess = 2 * h > interval.scale;
    runLength += prevSuccess;
    foundState = p;
    p->freq = (uint8_t)(h + 4);
    c->summFreq = (uint16_t)(c->summFreq + 4);
    if (h + 4 > kMaxFreq) rescale(c);
  }
  // Another state came, its interval already set: it gains 4 and moves in
  // front of a less frequent neighbour.
  void laterHit(ContextNode* c, SymbolState* p) {
    prevSuccess = 0;
    foundState = p;
    p->freq = (uint8_t)(p->freq + 4);
    c->summFreq = (uint16_t)(c->summFreq + 4);
    if (p[0].freq > p[-1].freq) {
      SymbolState t = p[0];
      p[0] = p[-1];
      p[-1] = t;
      foundState = --p;
      if (p->freq > kMaxFreq) rescale(c);
    }
  }
  // No state came: every symbol of the context is excluded from here on;
  // interval [sum of all frequencies, scale).
  void firstEscape(ContextNode* c, uint32_t total) {
    hiBitsFlag = hb2Flag[foundState->symbol];
    interval.lowCount = total;
    interval.highCount = interval.scale;
    SymbolState* p = states(c->stats);
    for (uint32_t i = 0; i < c->numStats; i++) charMask[p[i].symbol] = escCount;
    numMasked = c->numStats;
    prevSuccess = 0;
    foundState = nullptr;
  }

  // ===========================================================================
  // Contexts after an escape (some symbols excluded)
  // ===========================================================================

  // The escape estimator for the context and the escape frequency it gives
  // (`diff` symbols are not excluded).
  EscapeEstimator* escapeEstimator(ContextNode* c, uint32_t diff, uint32_t* escFreq) {
    if (c->numStats == 256) {
      *escFreq = 1;
      return &fixedEstimator;
    }
    int32_t suffixSurplus = (int32_t)context(c->suffix)->numStats - (int32_t)c->numStats;
    EscapeEstimator* e = &see2Cont[ns2Indx[(diff - 1) & 0xFF]][0] + ((int32_t)diff < suffixSurplus) +
                         2 * (c->summFreq < 11 * c->numStats) + 4 * (numMasked > diff) + hiBitsFlag;
    *escFreq = e->mean();
    return e;
  }
  // Collects the states that are not excluded into `out`, in order; false
  // when the context holds fewer than `diff` of them (only a damaged model).
  bool collectUnmasked(ContextNode* c, uint32_t diff, SymbolState** out, uint32_t* total) {
    SymbolState* p = states(c->stats);
    SymbolState* end = p + c->numStats;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < diff; i++, p++) {
      while (p != end && charMask[p->symbol] == escCount) p++;
      if (p == end) return false;
      sum += p->freq;
      out[i] = p;
    }
    *total = sum;
    return true;
  }
  // A state came after an escape, its interval already set.
  void maskedHit(ContextNode* c, EscapeEstimator* e, SymbolState* p) {
    e->update();
    foundState = p;
    p->freq = (uint8_t)(p->freq + 4);
    c->summFreq = (uint16_t)(c->summFreq + 4);
    if (p->freq > kMaxFreq) rescale(c);
    escCount++;
    runLength = (uint32_t)initRL;
  }
  // An escape again: the collected states are excluded too.
  void maskedEscape(ContextNode* c, EscapeEstimator* e, SymbolState** collected, uint32_t diff,
                    uint32_t total) {
    interval.lowCount = total;
    interval.highCount = interval.scale;
    for (uint32_t i = 0; i < diff; i++) charMask[collected[i]->symbol] = escCount;
    e->sum = (uint16_t)(e->sum + interval.scale);
    numMasked = c->numStats;
  }

  // ===========================================================================
  // After a symbol
  // ===========================================================================

  // The symbol's state is `foundState`: move up to its successor when the
  // model is at full order and the successor exists, otherwise update the
  // model (which may restart it).
  void afterSymbol() {
    if (orderFall == 0 && foundState->successor > arena.textPtr) {
      minContext = maxContext = foundState->successor;
      return;
    }
    updateModel();
    if (escCount == 0) clearMask();
  }

  // ---- state ----------------------------------------------------------------
  ModelArena arena;
  CodeInterval interval;   // the interval of the last symbol or escape
  uint32_t minContext;     // the context for the next symbol; a unit above the text
                           // pointer while a model exists, 0 when none exists
  uint32_t maxContext;     // the longest context of the previous step (minContext
                           // or a context above it in the same chain)
  SymbolState* foundState; // the last symbol's state; null after an escape
  uint32_t numMasked;      // symbols excluded in the current escape chain
  uint32_t initEsc;        // escape share given to a context that gets its second symbol
  uint32_t orderFall;      // how far minContext is below the maximum order (0 at full order)
  uint32_t maxOrder;       // 2..64
  uint32_t runLength;      // run of most-probable hits, a 32-bit two's complement count:
                           // starts at initRL (negative) and wraps modulo 2^32 on a run
                           // of 2^31 hits or more; its sign (bit 31) is what counts
  int32_t initRL;          // -(min(maxOrder, 12)) - 1
  uint8_t escCount;        // escape stamp: charMask[s] == escCount excludes s; 0 only
                           // right after a restart, until the mask is cleared
  uint32_t prevSuccess;    // 1 when the last symbol was the most probable one
  uint32_t hiBitsFlag;     // 0 or 8: the previous symbol was 0x40 or above
  uint32_t restarts;       // restarts since startModel (the arena ran out); lets the
                           // encoder and tests see where the model started over
  bool damaged;            // since startModel, a search missed a symbol that the model
                           // must hold (never in a model built by this code: the
                           // update then restarts the model instead of reading
                           // past an array)

  uint8_t charMask[256];          // symbol mask: s is excluded while charMask[s] == escCount
  uint16_t binSumm[128][64];      // one-symbol probabilities in 2^14, by the state's
                                  // frequency - 1 and the situation column; each stays
                                  // between 0 and 2^14 (exclusive)
  EscapeEstimator see2Cont[25][16]; // by count-to-class and situation column
  EscapeEstimator fixedEstimator; // contexts with all 256 symbols: escape frequency 1,
                                  // shift 7 (never adapts)
  uint8_t ns2Indx[256];           // count-to-class: 0, 1, 2, 3, 4, 4, 5, 5, 5, ... 24
  uint8_t ns2BSIndx[256];         // count-to-suffix-class: 0, 2, then 4 (2..10), 6 (11..)
  uint8_t hb2Flag[256];           // high-bit flag of a symbol: 0 below 0x40, else 8

  static const uint8_t kExpEscape[16];

private:
  void clearMask();
  void updateModel();
  uint32_t createSuccessors(bool skip, SymbolState* parent);
  void rescale(ContextNode* c);
  // The state of `symbol` in a context with several symbols, or null.
  SymbolState* findState(ContextNode* c, uint8_t symbol);
};
