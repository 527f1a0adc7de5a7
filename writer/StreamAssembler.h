// StreamAssembler: turns the coded pieces of the segments, in stream order,
// into each file's packed bytes. It mirrors the part of the decoder's state
// that runs through the whole stream - the current table set and whether
// it is valid, the kind of block being read, the filter programs and their
// numbers - which a segment coded on its own cannot know:
//   - LZ pieces are written as their planned blocks, each with a new table
//     set or the current one, whichever is smaller; their filter
//     placeholders become records with the program numbers of the stream;
//   - PPM pieces are copied as they are; before one, the LZ side hands the
//     decoder over with the end-of-block symbol and a new-header bit when it
//     was reading LZ symbols, and after one the next LZ block sends tables;
//   - a file whose last piece is LZ ends with the end-of-block symbol and
//     the bits 00 (tables stay valid); every file's packed data is padded
//     to a whole byte.
#pragma once

#include <cstdint>
#include <vector>

#include "writer/StreamSegment.h"
#include "writer/lz/BitWriter.h"
#include "writer/lz/BlockCoder.h"

namespace zop {

class StreamAssembler {
public:
  // A file starts; `reset`: it starts a stream (the decoder starts over).
  void startFile(bool reset);
  // Appends the packed bytes of `piece` (a piece of `segment`) to `out`.
  // Pieces come in stream order; a piece that ends a file completes the
  // file's packed data.
  void add(const StreamSegment& segment, const CodedPiece& piece, std::vector<uint8_t>& out);

private:
  struct Program {
    lz::FilterKind kind;
    uint32_t lastLength; // block length of its last record (the decoder's memory of it)
  };
  std::vector<uint8_t> filterRecord(const lz::FilterBlock& block, uint32_t startOffset);

  lz::BlockCoder coder;
  lz::BitWriter bits;
  std::vector<Program> programs; // the decoder's filter programs, by number
  uint32_t lastProgram = 0;      // program number of the last record
  std::vector<std::vector<uint8_t>> records; // scratch: the records of one piece
};

} // namespace zop
