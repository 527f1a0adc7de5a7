// PpmEncoder: codes bytes with the decoder's own context model
// (PpmContextModel) and a range encoder, and writes the header of a PPM
// block. It mirrors PpmModel::decodePpmByte step by step: the same context
// walk, the same intervals, the same model updates - so the model restarts
// at the same symbol on both sides.
#pragma once

#include <cstdint>
#include <vector>

#include "unpack/PpmContextModel.h"
#include "writer/ppm/RangeEncoder.h"

namespace zop {
namespace ppm {

class PpmEncoder {
public:
  // The order code of a block header for a maximum order (2..16, or 19, 22,
  // ..., 64); false for an order the header cannot express.
  static bool orderCode(uint32_t order, uint32_t* code);

  // Writes a block header and starts the range encoder. `reset`: a new model
  // of `order` in an arena of `megabytes` (1..256) MiB; otherwise the model
  // goes on. `escape`: a new escape byte, or -1 to keep the current one.
  void startBlock(std::vector<uint8_t>& out, bool reset, uint32_t order, uint32_t megabytes,
                  int escape);
  // Codes one symbol. False when the model cannot code it (only a damaged
  // model or an interval finer than the range could do that); the stream
  // is then unusable.
  bool encodeSymbol(uint8_t symbol, std::vector<uint8_t>& out);
  // The four closing bytes of a block.
  void endBlock(std::vector<uint8_t>& out) { coder.flush(out); }

  bool hasModel() const { return model.hasContext(); }

  PpmContextModel model; // the decoder's model, kept in step
  RangeEncoder coder;

private:
  bool encodeFirstContext(ContextNode* c, uint8_t symbol);
  bool encodeMaskedContext(ContextNode* c, uint8_t symbol);
};

} // namespace ppm
} // namespace zop
