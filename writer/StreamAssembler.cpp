// Assembling the packed bytes of the pieces (see StreamAssembler.h).
#include "writer/StreamAssembler.h"

#include "format/FilterFormat.h"
#include "writer/lz/StandardFilterCode.h"

namespace zop {

using namespace lz;

void StreamAssembler::startFile(bool reset) {
  if (reset) {
    // The decoder starts over: no tables, no programs.
    coder.reset();
    programs.clear();
    lastProgram = 0;
  }
  coder.startFile();
}

void StreamAssembler::add(const StreamSegment& segment, const CodedPiece& piece, std::vector<uint8_t>& out) {
  if (piece.ppm) {
    coder.leaveForOtherBlock(bits);
    bits.alignToByte();
    bits.takeBytes(out);
    out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
    coder.afterOtherBlock();
    return;
  }
  records.clear();
  for (const FilterRef& f : piece.filters)
    records.push_back(filterRecord(segment.filters[f.filter].block, f.startOffset));
  coder.writeBlocks(piece.commands.data(), piece.blocks, records, bits);
  if (piece.endsFile) {
    coder.endFile(bits);
    bits.alignToByte();
  }
  bits.takeBytes(out);
}

// A filter record: flags, body length, then the body - the program number
// (when it changes), the start of the block relative to the decoder's
// position, the block length (when it changes), the channel count of delta
// in R0, and for a program's first use its code.
std::vector<uint8_t> StreamAssembler::filterRecord(const FilterBlock& b, uint32_t startOffset) {
  uint32_t n = 0;
  while (n < programs.size() && programs[n].kind != b.kind) n++;
  bool isNew = n == programs.size();
  if (isNew) programs.push_back({b.kind, 0});

  BitWriter body;
  uint8_t flags = 0;
  if (isNew || n != lastProgram) {
    flags |= kFlagProgramNumber;
    putFilterNumber(body, n + 1);
  }
  putFilterNumber(body, startOffset);
  if (isNew || programs[n].lastLength != b.length) {
    flags |= kFlagBlockLength;
    putFilterNumber(body, b.length);
    programs[n].lastLength = b.length;
  }
  if (b.kind == FilterKind::kDelta) {
    flags |= kFlagRegisters;
    body.put(1, 7); // R0 follows
    putFilterNumber(body, b.channels);
  }
  if (isNew) {
    const std::vector<uint8_t>& code = standardFilterCode(b.kind);
    putFilterNumber(body, (uint32_t)code.size());
    for (uint8_t byte : code) body.put(byte, 8);
  }
  lastProgram = n;
  body.alignToByte();
  std::vector<uint8_t> bytes;
  body.takeBytes(bytes);

  std::vector<uint8_t> record;
  uint32_t length = (uint32_t)bytes.size();
  if (length <= 6) {
    record.push_back((uint8_t)(flags | (length - 1)));
  } else if (length - 7 <= 255) {
    record.push_back((uint8_t)(flags | 6));
    record.push_back((uint8_t)(length - 7));
  } else {
    record.push_back((uint8_t)(flags | 7));
    record.push_back((uint8_t)(length >> 8));
    record.push_back((uint8_t)length);
  }
  record.insert(record.end(), bytes.begin(), bytes.end());
  return record;
}

} // namespace zop
