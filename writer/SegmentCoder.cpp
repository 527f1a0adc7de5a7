// Coding a segment: history, chunks, passes, units and the choice between
// LZ and PPM (see SegmentCoder.h).
#include "writer/SegmentCoder.h"

#include <algorithm>
#include <cstring>

namespace zop {

using namespace lz;

namespace {

// The last bytes of a segment's history that the short matches (2 and 3
// bytes, which reach at most a few thousand bytes back) may need.
const uint32_t kShortHistory = 1u << 16;

// Mixed blocks: where LZ codes a unit at about the rate it coded the unit
// of the last trial (within kSameData of it), the data is taken to be of
// the same kind and the trial's outcome to hold: the unit goes to LZ
// without a trial when the model took more than kSureLz times LZ's bits
// then, and to an open PPM piece when it took less than LZ's bits divided
// by kSurePpm. After kRetryAfter units so decided, a unit is tried again.
const double kSameData = 0.15;
const double kSureLz = 1.3;
const double kSurePpm = 1.2;
const uint32_t kRetryAfter = 4;

} // namespace

SegmentCoder::SegmentCoder(const CoderSettings& s)
    : settings(s), finder(s.lz.finder, s.lz.depth, s.lz.parser.niceLength), parser(s.lz.parser, finder) {
  if (settings.kinds != BlockKinds::kLz) ppm.reset(new ppm::PpmStream(settings.ppm));
  std::memset(lastLengths, 0, sizeof(lastLengths));
}

SegmentCoder::~SegmentCoder() = default;

// ===========================================================================
// Segments and parts
// ===========================================================================
void SegmentCoder::startSegment(const StreamSegment& s) {
  segment = &s;
  data = s.data.data();
  finder.forget(data);
  // The history is only searched from later positions: a shallow walk
  // indexes it well enough at a fraction of the cost of a search. Its last
  // bytes are indexed as if nothing followed them, so that the result does
  // not depend on how much of the segment has arrived.
  // The 2- and 3-byte lookups serve short distances: only the history's
  // last stretch needs them.
  if (settings.kinds != BlockKinds::kPpm)
    for (uint32_t p = 0; p < s.begin; p++)
      finder.skipShallow(p, s.begin - p, std::min<uint32_t>(p, kMaxDistance), settings.lz.historyLinks,
                         s.begin - p <= kShortHistory);
  parser.restart(s.begin);
  pos = s.begin;
  nextFilter = 0;
  state = MatchState();
  prices = Prices();
  std::memset(lastLengths, 0, sizeof(lastLengths));
  inPpmPiece = false;
  ppmFailure = false;
  ppmGaveUp = false;
  trialRatio = -1;
  untried = 0;
  if (ppm) {
    ppm->forgetDecoder();
    ppm->appendHistory(data, s.begin);
  }
}

void SegmentCoder::codePart(const StreamSegment& s, size_t k, std::vector<CodedPiece>& out) {
  segment = &s;
  data = s.data.data();
  finder.setData(data);
  const SegmentPart& part = s.parts[k];
  partFirst = out.size();
  if (part.end > pos) {
    if (settings.kinds == BlockKinds::kPpm) codePpmPart(part.end, out);
    else codeLzPart(part.end, out);
  }
  closePpmPiece(out, part.endsFile);
  if (out.size() == partFirst) out.emplace_back(); // an empty file: an LZ piece without commands
  out[partFirst].startsFile = part.startsFile;
  out[partFirst].startsStream = k == 0 && s.startsStream;
  out.back().endsFile = part.endsFile;
}

// ===========================================================================
// LZ
// ===========================================================================
void SegmentCoder::codeLzPart(uint32_t end, std::vector<CodedPiece>& out) {
  const uint32_t passes = settings.lz.parser.optimal ? std::max<uint32_t>(settings.lz.parser.passes, 1) : 1;
  const bool mixed = settings.kinds == BlockKinds::kMixed;
  while (pos < end) {
    uint32_t chunkEnd = end - pos > settings.lz.chunk ? pos + settings.lz.chunk : end;
    parser.releaseBefore(pos);
    plan.clear();
    plan.push_back({UINT32_MAX, prices});
    // The earlier passes only plan the tables the next one prices with.
    for (uint32_t pass = 1; pass < passes; pass++) {
      commands.clear();
      MatchState st = state;
      parseWithPlan(pos, chunkEnd, end, plan, st, commands);
      planBlocks(commands.data(), commands.size(), blocks);
      pricePlan(pos, commands, blocks, plan);
    }

    // The last pass, unit by unit.
    uint32_t at = pos;
    while (at < chunkEnd) {
      uint32_t unitEnd = mixed && chunkEnd - at > settings.unitBytes ? at + settings.unitBytes : chunkEnd;
      unit.clear();
      MatchState st = state;
      uint32_t reached = parseWithPlan(at, unitEnd, end, plan, st, unit);
      CodedPiece woven;
      weaveFilters(at, unit, woven);
      planBlocks(woven.commands.data(), woven.commands.size(), blocks);

      bool takePpm = false, tried = false;
      if (mixed && woven.filters.empty() && !ppmGaveUp) {
        uint64_t lzBits = 0;
        const uint8_t* previous = lastLengths;
        size_t c = 0;
        for (const PlannedBlock& b : blocks) {
          lzBits += blockBits(b, woven.commands.data() + c, previous);
          previous = b.lengths;
          c += b.commands;
        }
        takePpm = tryPpm(at, reached, lzBits, out);
        tried = true;
      }
      if (!takePpm) {
        closePpmPiece(out, false);
        // The model's match history has the unit's bytes when it tried them.
        if (ppm && !tried) ppm->appendHistory(data + at, reached - at);
        CodedPiece& piece = lzPiece(out);
        uint32_t filterBase = (uint32_t)piece.filters.size();
        for (Command c : woven.commands) {
          if (c.kind == kCmdFilter) c.distance += filterBase;
          piece.commands.push_back(c);
        }
        piece.filters.insert(piece.filters.end(), woven.filters.begin(), woven.filters.end());
        for (const PlannedBlock& b : blocks) piece.blocks.push_back(b.commands);
        piece.dataBytes += reached - at;
        state = st;
        std::memcpy(lastLengths, blocks.back().lengths, sizeof(lastLengths));
        SymbolCounts all;
        for (const PlannedBlock& b : blocks) all.add(b.counts);
        prices.setFrom(all);
      }
      at = reached;
    }
    pos = at;
  }
}

uint32_t SegmentCoder::parseWithPlan(uint32_t from, uint32_t to, uint32_t limit, const std::vector<PlanPrice>& p,
                                     MatchState& st, std::vector<Command>& out) {
  uint32_t at = from;
  for (const PlanPrice& b : p) {
    if (at >= to) break;
    if (b.end <= at) continue;
    at = parser.parse(data, at, std::min(b.end, to), limit, 0, b.prices, st, out);
  }
  return at;
}

void SegmentCoder::pricePlan(uint32_t from, const std::vector<Command>& cmds, const std::vector<PlannedBlock>& b,
                             std::vector<PlanPrice>& out) const {
  out.clear();
  uint32_t at = from;
  size_t c = 0;
  for (const PlannedBlock& block : b) {
    for (uint32_t k = 0; k < block.commands; k++) at += cmds[c++].length;
    out.push_back({at, Prices()});
    out.back().prices.setFromLengths(block.lengths, block.counts);
  }
  // The last block's tables go on to the end of the chunk, wherever the
  // next pass's commands end.
  out.back().end = UINT32_MAX;
}

void SegmentCoder::weaveFilters(uint32_t from, const std::vector<Command>& in, CodedPiece& piece) {
  const std::vector<SegmentFilter>& filters = segment->filters;
  uint32_t at = from;
  for (const Command& c : in) {
    while (nextFilter < filters.size() && filters[nextFilter].start < at + c.length) {
      piece.commands.push_back({kCmdFilter, 0, 0, (uint32_t)piece.filters.size()});
      piece.filters.push_back({(uint32_t)nextFilter, filters[nextFilter].start - at});
      nextFilter++;
    }
    piece.commands.push_back(c);
    at += c.length;
  }
}

CodedPiece& SegmentCoder::lzPiece(std::vector<CodedPiece>& out) {
  if (out.size() == partFirst || out.back().ppm) out.emplace_back();
  return out.back();
}

// ===========================================================================
// PPM
// ===========================================================================
void SegmentCoder::codePpmPart(uint32_t end, std::vector<CodedPiece>& out) {
  out.emplace_back();
  out.back().ppm = true;
  out.back().dataBytes = end - pos;
  inPpmPiece = true;
  std::vector<uint8_t>& bytes = out.back().bytes;
  ppm->openBlock(data + pos, end - pos, bytes);
  ppm->encode(data + pos, end - pos, bytes);
  if (!ppm->usable()) ppmFailure = true;
  pos = end;
}

bool SegmentCoder::tryPpm(uint32_t from, uint32_t to, uint64_t lzBits, std::vector<CodedPiece>& out) {
  const uint32_t n = to - from;
  if (n == 0) return false;
  const bool wasOpen = inPpmPiece;
  // Where the last trial says clearly which kind wins, the unit is not
  // tried both ways: the copy of the model that a trial needs costs about
  // as much as coding a unit once the model has grown.
  const double lzRate = (double)lzBits / n;
  bool sure = false;
  if (trialRatio >= 0 && untried < kRetryAfter && lzRate <= trialLzRate * (1 + kSameData) &&
      lzRate >= trialLzRate * (1 - kSameData)) {
    if (trialRatio > kSureLz) {
      // Not coded, so the model's match history takes the bytes here.
      untried++;
      ppm->appendHistory(data + from, n);
      return false;
    }
    sure = wasOpen && trialRatio * kSurePpm < 1;
  }
  untried = sure ? untried + 1 : 0;
  if (!sure) ppm->save(saved);
  if (!wasOpen) {
    out.emplace_back();
    out.back().ppm = true;
  }
  std::vector<uint8_t>& bytes = out.back().bytes;
  size_t before = bytes.size();
  ppm->openBlock(data + from, n, bytes);
  ppm->encode(data + from, n, bytes);
  uint64_t coded = 8 * (uint64_t)(bytes.size() - before);
  if (!sure) {
    trialRatio = lzBits == 0 ? kSureLz * 2 : (double)coded / lzBits;
    trialLzRate = lzRate;
  }
  // A new PPM piece also pays for its closing bytes and the hand-over.
  uint64_t ppmBits = coded + (wasOpen ? 0 : 8 * 6);
  if (ppm->usable() && (sure || ppmBits < lzBits)) {
    inPpmPiece = true;
    out.back().dataBytes += n;
    return true;
  }
  if (!ppm->usable()) {
    // After a trial the unit goes to LZ and so does the rest of the
    // segment. Without a copy there is no way back: the packed data is
    // not usable.
    ppmGaveUp = true;
    if (sure) {
      ppmFailure = true;
      return true;
    }
  }
  ppm->restore(saved);
  if (wasOpen) bytes.resize(before);
  else out.pop_back();
  return false;
}

void SegmentCoder::closePpmPiece(std::vector<CodedPiece>& out, bool endsFile) {
  if (!inPpmPiece) return;
  std::vector<uint8_t>& bytes = out.back().bytes;
  if (endsFile) ppm->finishFile(bytes);
  else ppm->endBlock(bytes);
  inPpmPiece = false;
}

} // namespace zop
