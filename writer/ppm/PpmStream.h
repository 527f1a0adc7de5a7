// PpmStream: the packed data of files coded as PPM blocks - block headers,
// the escape byte and its commands (a literal escape byte, matches, runs,
// end of file), kept in step with the decoder's state across the files of a
// solid group.
//
// Matches: the model codes long repeats cheaply once it has seen them - on
// text about half a bit a byte, against some 30 bits for a match command -
// so a match command is used for a repeat of 128 bytes or more, or of 32 or
// more when its source lies before the model's last restart (measured on C
// headers: commands for every repeat of 32 bytes or more cost 2.5% of size,
// the 128-byte rule gained 0.5% over no matches at all).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "writer/ppm/PpmEncoder.h"

namespace zop {
namespace ppm {

struct PpmSettings {
  uint32_t order = 0;    // maximum order 2..64 (one the header can express); 0 = default
  uint32_t memoryMb = 0; // arena 1..256 MiB; 0 = default
  bool matches = true;   // use match commands where they pay
};

class MatchIndex;

class PpmStream {
public:
  explicit PpmStream(const PpmSettings& settings);
  ~PpmStream();

  // Starts a file. `solid`: the file continues the decoder's state of the
  // previous file (model, escape byte, window); otherwise everything starts
  // afresh. `sample`: the file's first bytes (the escape byte is chosen
  // from them).
  void startFile(bool solid, const uint8_t* sample, size_t sampleSize, std::vector<uint8_t>& out);
  // Codes the file's next bytes.
  void encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  // Ends the file's data (escape, 2) and closes the block.
  void finishFile(std::vector<uint8_t>& out);
  // Ends the current PPM block so that a block of another kind can follow
  // in the same file (escape, 0); the next encode starts a new PPM block.
  void endBlock(std::vector<uint8_t>& out);
  // Bytes that reached the decoder's window through other blocks (LZ) of a
  // solid stream: matches may refer to them.
  void appendHistory(const uint8_t* data, size_t size);

  // False once the model met a symbol it cannot code; the file's stream is
  // unusable and the caller must code it another way (a fresh non-solid
  // start resets this).
  bool usable() const { return !failed; }

  // The settings after defaults were applied.
  uint32_t order() const { return settings.order; }
  uint32_t memoryMb() const { return settings.memoryMb; }

private:
  void startBlock(std::vector<uint8_t>& out, bool reset, int escape);
  void codeSymbol(uint8_t symbol, std::vector<uint8_t>& out);
  void codeLiteral(uint8_t byte, std::vector<uint8_t>& out);
  void remember(const uint8_t* data, size_t size);
  // Notes a restart of the model that happened before stream position `pos`.
  void noteRestart(uint64_t pos);

  PpmSettings settings;
  PpmEncoder encoder;
  std::unique_ptr<MatchIndex> matches; // null when matches are off
  bool failed = false;       // a symbol could not be coded
  bool inBlock = false;      // a PPM block is open (header written, not closed)
  bool modelExists = false;  // the decoder holds a model (a reset block was written)
  uint8_t escape = 2;        // the decoder's escape byte
  uint32_t restartsSeen = 0;  // the model's restart count when last looked at
  uint64_t restartPos = 0;    // stream position where the model last started over (a
                              // reset block or a restart); it knows nothing before
};

} // namespace ppm
} // namespace zop
