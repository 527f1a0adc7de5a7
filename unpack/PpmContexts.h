// The records of the PPM model as they lie in the arena - symbol states and
// context nodes - and the secondary escape estimator.
//
// A context node fills one 12-byte unit; two symbol states fill one unit.
// The records are packed (a state is 6 bytes, so every second state's
// successor sits at an odd multiple of 2) and references are 32-bit arena
// offsets, 0 for none.
#pragma once

#include "platform/Types.h"

struct __attribute__((packed)) SymbolState {
  uint8_t symbol;     // the byte this state predicts
  uint8_t freq;       // its frequency; at most 128 in a state array, 128 in a
                      // one-symbol context
  uint32_t successor; // a ContextNode one order higher, or a text position
                      // (at or below the text pointer) whose byte follows this
                      // symbol, or 0 for none
};

struct __attribute__((packed)) ContextNode {
  uint16_t numStats;   // symbols in this context, 1..256
  union __attribute__((packed)) {
    struct __attribute__((packed)) {
      uint16_t summFreq; // numStats > 1: total frequency of the states plus the
                         // escape share (kept below 2^16)
      uint32_t stats;    // numStats > 1: the state array, (numStats + 1) / 2 units
    };
    SymbolState oneState; // numStats == 1: the only state, kept in the node
  };
  uint32_t suffix; // the context one order shorter; 0 only for the order-0 root
};

static_assert(sizeof(SymbolState) == 6, "two states fill one unit");
static_assert(sizeof(ContextNode) == 12, "a context fills one unit");

// Secondary escape estimation: an adaptive mean of the escape frequencies
// seen in contexts of one class.
struct EscapeEstimator {
  // The escape frequency to use now; the sum keeps the rest (the mean
  // decays towards recent values).
  uint32_t mean() {
    uint32_t m = (uint32_t)(sum >> shift);
    sum = (uint16_t)(sum - m);
    return m + (m == 0);
  }
  // A symbol was found: halves the adaptation rate every few hits until it
  // reaches 1/128.
  void update() {
    if (shift < 7 && --count == 0) {
      sum = (uint16_t)(sum + sum);
      count = (uint8_t)(3 << shift++);
    }
  }
  void init(uint32_t initial) {
    shift = 3;
    sum = (uint16_t)(initial << shift);
    count = 4;
  }

  uint16_t sum;  // sum of frequencies, scaled by 2^shift (wraps at 2^16)
  uint8_t shift; // 3..7; 7 stops the adaptation (the fixed estimator)
  uint8_t count; // hits left until the next shift increase
};
