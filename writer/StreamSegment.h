// StreamSegment: the unit of work of the block stream encoder. The data of
// a stream (one file, or a solid group's files one after the other, after
// filtering) is cut into segments of a fixed size; each segment is coded
// on its own - on any thread - from its bytes and the history before it, and
// what comes out is a list of pieces that the stream assembler turns into
// packed bytes in stream order.
//
// Why segments can be coded apart while the decoder's window runs on: the
// history (the stream's bytes before the segment, up to a window) is in the
// segment's buffer, so matches reach back into it; the recent distances the
// decoder holds at the segment's start are treated as unknown, so the
// commands use only distances the segment has sent itself; and everything
// that depends on the order of the whole stream - table sets, filter
// program numbers, the hand-over between block kinds - is left to the
// assembler. A PPM model starts afresh in each segment, with a block header
// that also sets the escape byte.
//
// A segment never depends on what follows it, nor a file's part of it on
// what follows that file: so the packed bytes depend only on the data and
// the settings, never on the number of threads or on when data arrived.
#pragma once

#include <cstdint>
#include <vector>

#include "writer/lz/FilterSelect.h"
#include "writer/lz/LzParser.h"

namespace zop {

// A filter block that begins in the segment.
struct SegmentFilter {
  uint32_t start;          // buffer index of its first byte
  lz::FilterBlock block;
};

// A file's part of the segment: from the end of the part before it (or the
// segment's start) to `end`.
struct SegmentPart {
  uint32_t end;            // buffer index after its last byte
  bool startsFile;         // the file begins here
  bool endsFile;           // the file ends here
};

struct StreamSegment {
  std::vector<uint8_t> data;          // the history, then the segment's bytes
  uint32_t begin = 0;                 // buffer index of the segment's first byte (the history's length)
  bool startsStream = false;          // the first part begins a stream: the decoder starts over
  std::vector<SegmentPart> parts;     // in order; the last ends at data.size()
  std::vector<SegmentFilter> filters; // sorted by start
};

// A filter record to write before a command: which of the segment's filters
// and where its block starts, counted from the decoder's position at the
// record.
struct FilterRef {
  uint32_t filter;         // index into StreamSegment::filters
  uint32_t startOffset;
};

// Packed data in the making: LZ commands planned into blocks, or a finished
// run of PPM blocks.
struct CodedPiece {
  bool ppm = false;
  bool startsStream = false; // the file it starts begins a stream (the decoder starts over)
  bool startsFile = false;
  uint32_t dataBytes = 0;  // bytes of data the piece codes
  bool endsFile = false;   // the file's data ends with this piece (for PPM: the
                           // bytes end with the end-of-file escape)
  // LZ: the commands (a kCmdFilter command's distance indexes `filters`)
  // and the number of commands of each block.
  std::vector<lz::Command> commands;
  std::vector<uint32_t> blocks;
  std::vector<FilterRef> filters;
  // PPM: the blocks' bytes, each block's header included; the last block
  // ends with the end-of-file escape or with the escape to a new block.
  std::vector<uint8_t> bytes;
};

} // namespace zop
