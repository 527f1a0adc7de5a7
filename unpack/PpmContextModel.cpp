// PpmContextModel: starting and restarting the model, and the update rules
// that run after a symbol - the suffix's share, new successor contexts, new
// states in the contexts that escaped, and rescaling.
#include "unpack/PpmContextModel.h"

#include "platform/Memory.h"

const uint8_t PpmContextModel::kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

namespace {

// Initial escape probabilities of one-symbol contexts, by the column's
// position modulo 8.
const uint16_t kInitBinEsc[8] = {15581, 7999, 22975, 18675, 25761, 23228, 26162, 24657};

} // namespace

// ===========================================================================
// Starting and restarting
// ===========================================================================

PpmContextModel::PpmContextModel()
    : interval{0, 0, 1}, minContext(0), maxContext(0), foundState(nullptr), numMasked(0), initEsc(0),
      orderFall(0), maxOrder(0), runLength(0), initRL(0), escCount(0), prevSuccess(0), hiBitsFlag(0),
      restarts(0), damaged(false) {}

void PpmContextModel::startModel(uint32_t order) {
  escCount = 1;
  maxOrder = order;
  damaged = false;
  restartModel();
  restarts = 0;

  ns2BSIndx[0] = 0;
  ns2BSIndx[1] = 2;
  memFill(ns2BSIndx + 2, 4, 9);
  memFill(ns2BSIndx + 11, 6, 256 - 11);
  uint32_t i = 0;
  for (; i < 3; i++) ns2Indx[i] = (uint8_t)i;
  for (uint32_t m = i, k = 1, step = 1; i < 256; i++) {
    ns2Indx[i] = (uint8_t)m;
    if (--k == 0) {
      k = ++step;
      m++;
    }
  }
  memFill(hb2Flag, 0, 0x40);
  memFill(hb2Flag + 0x40, 8, 0x100 - 0x40);
  fixedEstimator.shift = kPeriodBits;
  fixedEstimator.sum = 0;
  fixedEstimator.count = 0;
}

void PpmContextModel::restartModel() {
  memFill(charMask, 0, sizeof(charMask));
  arena.resetArena();
  restarts++;
  initRL = -(int32_t)(maxOrder < 12 ? maxOrder : 12) - 1;

  // The root: all 256 symbols with frequency 1. A fresh arena always has
  // room for it.
  minContext = maxContext = arena.allocContext();
  ContextNode* root = context(minContext);
  root->suffix = 0;
  root->numStats = 256;
  root->summFreq = 257;
  root->stats = arena.allocUnits(256 / 2);
  SymbolState* s = states(root->stats);
  for (uint32_t i = 0; i < 256; i++) {
    s[i].symbol = (uint8_t)i;
    s[i].freq = 1;
    s[i].successor = 0;
  }
  foundState = s;
  orderFall = maxOrder;
  runLength = (uint32_t)initRL;
  prevSuccess = 0;

  for (uint32_t i = 0; i < 128; i++)
    for (uint32_t k = 0; k < 8; k++)
      for (uint32_t m = 0; m < 64; m += 8) binSumm[i][k + m] = (uint16_t)(kBinScale - kInitBinEsc[k] / (i + 2));
  for (uint32_t i = 0; i < 25; i++)
    for (uint32_t k = 0; k < 16; k++) see2Cont[i][k].init(5 * i + 10);
}

void PpmContextModel::clearMask() {
  escCount = 1;
  memFill(charMask, 0, sizeof(charMask));
}

SymbolState* PpmContextModel::findState(ContextNode* c, uint8_t symbol) {
  SymbolState* p = states(c->stats);
  for (uint32_t n = c->numStats; n != 0; n--, p++)
    if (p->symbol == symbol) return p;
  damaged = true;
  return nullptr;
}

// ===========================================================================
// Updating after a symbol
// ===========================================================================

void PpmContextModel::updateModel() {
  SymbolState fs = *foundState;
  SymbolState* parent = nullptr;
  ContextNode* mc = context(minContext);
  uint32_t successor, ns, s0;

  // The suffix learns the symbol too (information inheritance runs the
  // other way: new states below take their frequency from it).
  if (fs.freq < kMaxFreq / 4 && mc->suffix != 0) {
    ContextNode* pc = context(mc->suffix);
    if (pc->numStats != 1) {
      SymbolState* p = states(pc->stats);
      if (p->symbol != fs.symbol) {
        p = findState(pc, fs.symbol);
        if (p != nullptr && p[0].freq >= p[-1].freq) {
          SymbolState t = p[0];
          p[0] = p[-1];
          p[-1] = t;
          p--;
        }
      }
      if (p != nullptr && p->freq < kMaxFreq - 9) {
        p->freq = (uint8_t)(p->freq + 2);
        pc->summFreq = (uint16_t)(pc->summFreq + 2);
      }
      parent = p;
    } else {
      parent = &pc->oneState;
      parent->freq = (uint8_t)(parent->freq + (parent->freq < 32));
    }
  }

  if (orderFall == 0) {
    // At full order: the successor is the context one symbol further along.
    minContext = maxContext = foundState->successor = createSuccessors(true, parent);
    if (minContext == 0) goto restart;
    return;
  }

  arena.heapStart[arena.textPtr++] = fs.symbol;
  successor = arena.textPtr;
  if (arena.textPtr >= arena.textEnd) goto restart;

  if (fs.successor != 0) {
    if (fs.successor <= arena.textPtr && (fs.successor = createSuccessors(false, parent)) == 0) goto restart;
    if (--orderFall == 0) {
      successor = fs.successor;
      arena.textPtr -= (maxContext != minContext);
    }
  } else {
    foundState->successor = successor;
    fs.successor = minContext;
  }

  // Every context from the longest one down to (not including) the one that
  // held the symbol gets a new state for it. For a one-symbol minContext the
  // total reads the node's state bytes, as the context layout makes it.
  ns = mc->numStats;
  s0 = (uint32_t)mc->summFreq - ns - (fs.freq - 1u);
  for (uint32_t pcOffset = maxContext; pcOffset != minContext; pcOffset = context(pcOffset)->suffix) {
    ContextNode* pc = context(pcOffset);
    uint32_t ns1 = pc->numStats;
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        uint32_t grown = arena.growUnits(pc->stats, ns1 >> 1);
        if (grown == 0) goto restart;
        pc->stats = grown;
      }
      pc->summFreq = (uint16_t)(pc->summFreq + (2 * ns1 < ns) +
                                2 * ((4 * ns1 <= ns) & (pc->summFreq <= 8 * ns1)));
    } else {
      uint32_t array = arena.allocUnits(1);
      if (array == 0) goto restart;
      SymbolState* p = states(array);
      *p = pc->oneState;
      pc->stats = array;
      if (p->freq < kMaxFreq / 4 - 1) p->freq = (uint8_t)(p->freq + p->freq);
      else p->freq = kMaxFreq - 4;
      pc->summFreq = (uint16_t)(p->freq + initEsc + (ns > 3));
    }
    uint32_t cf = 2 * fs.freq * (pc->summFreq + 6u);
    uint32_t sf = s0 + pc->summFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      pc->summFreq = (uint16_t)(pc->summFreq + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      pc->summFreq = (uint16_t)(pc->summFreq + cf);
    }
    SymbolState* p = states(pc->stats) + ns1;
    p->successor = successor;
    p->symbol = fs.symbol;
    p->freq = (uint8_t)cf;
    pc->numStats = (uint16_t)(ns1 + 1);
  }
  maxContext = minContext = fs.successor;
  return;

restart: // the arena is exhausted (or the model damaged): start over
  restartModel();
  escCount = 0;
}

// Builds the contexts that follow the found symbol in the chain below the
// current context, up to the first suffix whose state for the symbol
// already leads elsewhere; returns the longest one (or the reached context
// when nothing needs building), 0 when the arena is exhausted.
uint32_t PpmContextModel::createSuccessors(bool skip, SymbolState* parent) {
  uint32_t pc = minContext;
  uint32_t upBranch = foundState->successor;
  uint8_t symbol = foundState->symbol;
  SymbolState* chain[kMaxOrder]; // states that get a new successor, nearest first
  uint32_t count = 0;
  SymbolState* p;

  if (!skip) {
    chain[count++] = foundState;
    if (context(pc)->suffix == 0) goto built;
  }
  if (parent != nullptr) {
    p = parent;
    pc = context(pc)->suffix;
    goto check;
  }
  do {
    pc = context(pc)->suffix;
    {
      ContextNode* c = context(pc);
      if (c->numStats != 1) {
        p = findState(c, symbol);
        if (p == nullptr) return 0;
      } else {
        p = &c->oneState;
      }
    }
  check:
    if (p->successor != upBranch) {
      pc = p->successor;
      break;
    }
    if (count == kMaxOrder) return 0;
    chain[count++] = p;
  } while (context(pc)->suffix != 0);

built:
  if (count == 0) return pc;
  {
    SymbolState up;
    up.symbol = arena.heapStart[upBranch];
    up.successor = upBranch + 1;
    ContextNode* c = context(pc);
    if (c->numStats != 1) {
      if (pc <= arena.textPtr) return 0;
      p = findState(c, up.symbol);
      if (p == nullptr) return 0;
      uint32_t cf = p->freq - 1u;
      uint32_t s0 = c->summFreq - c->numStats - cf;
      up.freq = (uint8_t)(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    } else {
      up.freq = c->oneState.freq;
    }
    do {
      uint32_t child = arena.allocContext();
      if (child == 0) return 0;
      ContextNode* n = context(child);
      n->numStats = 1;
      n->oneState = up;
      n->suffix = pc;
      chain[--count]->successor = child;
      pc = child;
    } while (count != 0);
  }
  return pc;
}

// Halves the frequencies of a context whose found state passed kMaxFreq,
// keeps the states sorted, drops states that reach 0 (not at lower orders,
// where 1 stays 1) and turns a context left with one state into a
// one-symbol context.
void PpmContextModel::rescale(ContextNode* c) {
  uint32_t oldNs = c->numStats, i = oldNs - 1;
  SymbolState* first = states(c->stats);
  for (SymbolState* p = foundState; p != first; p--) {
    SymbolState t = p[0];
    p[0] = p[-1];
    p[-1] = t;
  }
  first->freq = (uint8_t)(first->freq + 4);
  c->summFreq = (uint16_t)(c->summFreq + 4);
  int32_t escFreq = (int32_t)c->summFreq - first->freq;
  uint32_t adder = orderFall != 0;
  first->freq = (uint8_t)((first->freq + adder) >> 1);
  c->summFreq = first->freq;
  SymbolState* p = first;
  do {
    p++;
    escFreq -= p->freq;
    p->freq = (uint8_t)((p->freq + adder) >> 1);
    c->summFreq = (uint16_t)(c->summFreq + p->freq);
    if (p[0].freq > p[-1].freq) {
      SymbolState t = *p;
      SymbolState* q = p;
      do {
        q[0] = q[-1];
      } while (--q != first && t.freq > q[-1].freq);
      *q = t;
    }
  } while (--i != 0);

  if (p->freq == 0) {
    do {
      i++;
    } while ((--p)->freq == 0);
    escFreq += (int32_t)i;
    c->numStats = (uint16_t)(c->numStats - i);
    if (c->numStats == 1) {
      SymbolState t = *first;
      do {
        t.freq = (uint8_t)(t.freq - (t.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      arena.releaseUnits(c->stats, (oldNs + 1) >> 1);
      c->oneState = t;
      foundState = &c->oneState;
      return;
    }
  }
  escFreq -= escFreq >> 1;
  c->summFreq = (uint16_t)(c->summFreq + escFreq);
  uint32_t n0 = (oldNs + 1) >> 1, n1 = (c->numStats + 1u) >> 1;
  if (n0 != n1) c->stats = arena.shrinkUnits(c->stats, n0, n1);
  foundState = states(c->stats);
}
