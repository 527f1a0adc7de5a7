// SegmentCoder: codes one segment of a stream (StreamSegment.h) into
// pieces - LZ commands planned into blocks, PPM blocks, or both, block by
// block the smaller. One coder serves segment after segment; it holds the
// match finder, the parser and a PPM model, none of which carries anything
// from one segment into the next.
//
// LZ: a part is parsed in chunks. The first pass prices commands with the
// tables of the chunk before (fresh, typical prices at a segment's start);
// every further pass prices each stretch with the tables that the block
// plan of the pass before gave the block around it, so the choice of
// commands and the tables they are coded with converge. The finder runs
// once; later passes take its matches from the parser's store.
//
// Mixed: the last pass goes unit by unit (a few hundred KiB of data); each
// unit is coded with LZ, then on trial with the PPM model, and the smaller
// coding is kept - the model is put back when LZ wins. Where LZ codes a
// unit about as well as the last unit tried and that trial was won by a
// wide margin, the unit goes the winner's way without a trial (now and
// then LZ's units are tried again).
// Units where a filter block starts stay LZ (filter records are numbered in
// stream order, which only the assembler knows), and so do units once the
// model has failed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "writer/StreamSegment.h"
#include "writer/lz/BlockPlanner.h"
#include "writer/lz/LevelSettings.h"
#include "writer/ppm/PpmStream.h"

namespace zop {

enum class BlockKinds : uint8_t {
  kLz,    // LZ blocks only
  kPpm,   // PPM blocks only
  kMixed, // each unit the smaller of the two
};

struct CoderSettings {
  lz::LevelSettings lz;
  bool filters = true;                 // filter executable code and records (the stream encoder applies them)
  BlockKinds kinds = BlockKinds::kLz;
  ppm::PpmSettings ppm;                // the model of PPM blocks
  uint32_t unitBytes = 256u << 10;     // mixed: data decided on as one
};

class SegmentCoder {
public:
  explicit SegmentCoder(const CoderSettings& settings);
  ~SegmentCoder();

  // A new segment: forgets the last one and indexes the history.
  void startSegment(const StreamSegment& segment);
  // Codes part `part` of the segment (parts in order, each once); appends
  // its pieces. The segment's buffer may have grown since the last call
  // (never changed before its end).
  void codePart(const StreamSegment& segment, size_t part, std::vector<CodedPiece>& out);

  // The PPM model could not code data that it was given without a way
  // back (PPM blocks only, or a unit taken without a trial; only possible
  // for a damaged model): the stream is then unusable.
  bool ppmFailed() const { return ppmFailure; }

private:
  struct PlanPrice {
    uint32_t end;      // buffer index where the block ends
    lz::Prices prices; // its tables' prices
  };

  void codeLzPart(uint32_t end, std::vector<CodedPiece>& out);
  void codePpmPart(uint32_t end, std::vector<CodedPiece>& out);
  // Parses [from, to) with the prices of `plan` (the first block whose end
  // lies beyond a position prices it); returns where the commands end.
  uint32_t parseWithPlan(uint32_t from, uint32_t to, uint32_t limit, const std::vector<PlanPrice>& plan,
                         lz::MatchState& st, std::vector<lz::Command>& out);
  void pricePlan(uint32_t from, const std::vector<lz::Command>& commands,
                 const std::vector<lz::PlannedBlock>& blocks, std::vector<PlanPrice>& plan) const;
  // Puts filter placeholders before the commands in which their blocks start.
  void weaveFilters(uint32_t from, const std::vector<lz::Command>& in, CodedPiece& piece);
  // Mixed: codes the unit [from, to) whose LZ coding is `lz` as PPM on
  // trial; true (and the PPM bytes in the current PPM piece) when smaller.
  bool tryPpm(uint32_t from, uint32_t to, uint64_t lzBits, std::vector<CodedPiece>& out);
  void closePpmPiece(std::vector<CodedPiece>& out, bool endsFile);
  CodedPiece& lzPiece(std::vector<CodedPiece>& out);

  CoderSettings settings;
  lz::MatchFinder finder;
  lz::LzParser parser;
  std::unique_ptr<ppm::PpmStream> ppm; // null for LZ blocks only

  const StreamSegment* segment = nullptr;
  const uint8_t* data = nullptr;
  uint32_t pos = 0;          // next buffer index to code
  size_t partFirst = 0;      // index in `out` of the current part's first piece
  size_t nextFilter = 0;     // first filter of the segment not yet woven in
  lz::MatchState state;      // the decoder's recent distances (0: not known here)
  lz::Prices prices;         // prices for the next chunk's first pass
  uint8_t lastLengths[kTableLengths]; // table set of the last planned LZ block (the delta base)
  bool ppmFailure = false;   // some packed bytes of the segment are not usable
  bool ppmGaveUp = false;    // mixed: the model failed; the segment's units go to LZ
  bool inPpmPiece = false;   // the last piece in `out` is an open PPM piece
  double trialRatio = -1;    // mixed: PPM's bits over LZ's on the last unit tried (-1: none yet)
  double trialLzRate = 0;    // mixed: LZ's bits per byte on that unit
  uint32_t untried = 0;      // mixed: units decided without a trial since the last trial

  // Scratch.
  std::vector<lz::Command> commands, unit;
  std::vector<lz::PlannedBlock> blocks;
  std::vector<PlanPrice> plan;
  ppm::PpmStream::Saved saved;
};

} // namespace zop
