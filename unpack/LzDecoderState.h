// LzDecoder::State: everything the LZ decoder keeps between blocks and
// between the files of a solid group - the input window, the 4 MiB ring, the
// five code tables with the code lengths they were built from, the repeat
// distances, the PPM model and the filter state. Internal to unpack/.
#pragma once

#include "format/LzFormat.h"
#include "unpack/Filters.h"
#include "unpack/HuffmanTable.h"
#include "unpack/InputWindow.h"
#include "unpack/LzDecoder.h"
#include "unpack/PpmModel.h"
#include "unpack/RingWindow.h"

enum class BlockKind : uint8_t { kLz, kPpm };

struct LzDecoder::State {
  explicit State(PackedStream& stream) : input(stream), window(stream) { resetSolidState(); }

  // What a non-solid file starts with (and a new decoder has): no tables, no
  // history of distances, an empty ring position, no filters.
  void resetSolidState();

  // One file: the reset of a non-solid start, the first tables, the main loop.
  void decodeFile(bool solid);
  // Reads the header of the next block: a PPM block start or an LZ table set.
  bool readCodeTables();
  // Decodes symbols until the end of the file's data, an error, or the
  // unpacked size being passed at a nearly-full write-out.
  void runMainLoop();
  // A run of a PPM block: plain bytes until a check of the main loop is due
  // or an escape byte comes, and then its command; false to finish.
  bool decodePpmRun();
  // Writes the window out, through the filters when any are pending.
  void flushWindow();

  InputWindow input;   // packed bytes and bit position
  RingWindow window;   // the ring, write and flushed positions, output counts

  uint32_t recentDistances[4]; // the last four match distances, most recent first
  uint32_t lastLength;         // length of the last match; 0 at a non-solid start
  uint32_t lastLowDistance;    // 0..15: the last explicitly coded low distance
  int32_t lowDistanceRepeat;   // 0..15: further long matches that reuse lastLowDistance
  uint8_t previousLengths[kTableLengths]; // lengths of the current tables (delta base)
  bool tablesValid;            // the code tables are usable by a following solid file
  BlockKind blockKind;         // kind of the current block
  uint8_t escapeByte;          // PPM escape value; 2 at a non-solid start

  HuffmanTable mainCode;
  HuffmanTable distanceCode;
  HuffmanTable lowDistanceCode;
  HuffmanTable repeatLengthCode;
  HuffmanTable preCode;

  PpmModel ppm;
  FilterSet filters;
};
