// LzEncoder: the compressor of unpack version 29 streams. It takes a file's
// data (or a solid group's, file after file), runs it through the filter
// selection, keeps it in a buffer with the 4 MiB of history the decoder's
// window holds, parses it into commands in chunks, inserts the filter
// records where their blocks begin, and writes the blocks.
//
// Files of a solid group continue the decoder's whole state: window,
// recent distances, tables and filter programs. Each file's packed data
// ends with the end-of-block symbol and the bits 00 (tables stay valid), is
// padded to a byte, and the next file starts on a fresh byte.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "writer/lz/BitWriter.h"
#include "writer/lz/BlockCoder.h"
#include "writer/lz/FilterSelect.h"
#include "writer/lz/LzParser.h"
#include "writer/lz/MatchFinder.h"

namespace zop {
namespace lz {

// What a compression level does.
struct LevelSettings {
  MatchFinder::Kind finder;
  uint32_t depth;        // match finder links per search
  ParserSettings parser;
  uint32_t chunk;        // bytes parsed between price updates
  uint32_t room = 4u << 20; // buffer room beyond the window's history (more than chunk + 300)
};
LevelSettings settingsForLevel(int level); // 1..5

class LzEncoder : private FilterSink {
public:
  LzEncoder(int level, bool useFilters);
  LzEncoder(const LevelSettings& settings, bool useFilters);

  // A file starts; `solid`: it continues the state of the previous file.
  void startFile(bool solid);
  // More of the file's data; appends the packed bytes ready so far.
  void write(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  // The file is complete; appends the rest of its packed bytes.
  void finishFile(std::vector<uint8_t>& out);

private:
  struct PendingBlock {
    uint32_t start; // buffer index of the block's first byte
    FilterBlock block;
  };
  struct Program {
    FilterKind kind;
    uint32_t lastLength; // block length of its last record (the decoder's memory of it)
  };

  void emit(const uint8_t* data, size_t size, const FilterBlock* block) override;
  void parseReady(bool final);
  void makeRoom();
  std::vector<uint8_t> filterRecord(const PendingBlock& pending, uint32_t startOffset);

  LevelSettings settings;
  std::vector<uint8_t> buffer; // history and data to parse; grows with the data up to window + room
  uint32_t dataEnd = 0;        // buffer index where the data ends
  uint32_t parsePos = 0;       // everything before it is coded
  uint32_t historyBegin = 0;   // first index the decoder knows (the non-solid file's start)

  MatchFinder finder;
  LzParser parser;
  MatchState state;            // the decoder's recent distances and last length
  Prices prices;
  BlockCoder coder;
  BitWriter bits;
  FilterSelect filters;

  std::deque<PendingBlock> pendingBlocks; // filter blocks whose record is not written yet
  std::vector<Program> programs;          // the decoder's filter programs, by number
  uint32_t lastProgram = 0;               // program number of the last record

  std::vector<Command> commands, woven;   // a chunk's commands, and with the filter records
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t>* output = nullptr; // where packed bytes go during write / finishFile
};

} // namespace lz
} // namespace zop
