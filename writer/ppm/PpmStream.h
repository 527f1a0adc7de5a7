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
#include "writer/ppm/PpmSnapshot.h"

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

  // Starts a PPM block in the middle of a file, unless one is open: a new
  // model when there is none, the escape byte chosen from `sample` (the
  // data the block is about to code).
  void openBlock(const uint8_t* sample, size_t sampleSize, std::vector<uint8_t>& out);
  bool blockOpen() const { return inBlock; }
  // Forgets everything the decoder is known to hold - model, escape byte,
  // history - as at a point whose past is not known here (the start of a
  // piece of a stream coded on its own). The next block header resets the
  // model and names the escape byte.
  void forgetDecoder();

  // The whole state (model, escape byte, open block), to code data on
  // trial and take it back. The history of matches is not part of it: the
  // data of a block taken back reaches the decoder's window another way.
  class Saved {
    friend class PpmStream;
    PpmSnapshot model;
    bool hadModel = false, failed = false, inBlock = false, modelExists = false, escapeKnown = false;
    uint8_t escape = 2;
    uint32_t restartsSeen = 0;
    uint64_t restartPos = 0;
  };
  void save(Saved& saved) const;
  void restore(const Saved& saved);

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
  bool escapeKnown = true;   // `escape` is what the decoder holds (else the next header sets it)
  uint32_t restartsSeen = 0;  // the model's restart count when last looked at
  uint64_t restartPos = 0;    // stream position where the model last started over (a
                              // reset block or a restart); it knows nothing before
};

} // namespace ppm
} // namespace zop
