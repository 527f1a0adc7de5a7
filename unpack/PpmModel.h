// PpmModel: decodes the PPM blocks of the compressed stream one byte at a
// time - the context model of PpmContextModel driven by a range decoder
// over the LZ decoder's input. Decoded bytes go into the LZ window; the
// escape byte introduces the commands (new block, end of file, filter
// record, match, run) that the LZ decoder's main loop carries out.
//
// The model lives from block to block and from file to file of a solid
// group until a block header asks for a reset.
#pragma once

#include "platform/Types.h"
#include "unpack/PpmContextModel.h"
#include "unpack/RangeDecoder.h"

class InputWindow;

class PpmModel {
public:
  // The flags byte that opens a PPM block.
  enum : uint32_t {
    kFlagPpmBlock = 0x80, // the block is a PPM block (the LZ decoder's test)
    kFlagEscape = 0x40,   // a new escape byte follows
    kFlagReset = 0x20,    // a new model: the memory byte follows
    kOrderCodeMask = 0x1F,
  };

  PpmModel() {}
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads the block parameters with the input at a byte boundary (the PPM
  // flag bit of the first byte not consumed), starts the range decoder and
  // (re)starts the model if asked; may replace `escapeByte`. False when the
  // block cannot be decoded: no model to continue, or maximum order 1.
  bool startPpmBlock(InputWindow& input, uint8_t& escapeByte);
  // The next decoded byte (0..255), or -1 when the data cannot be decoded.
  int32_t decodePpmByte(InputWindow& input);
  // After a -1: a fresh model of order 2 in a 1 MiB arena, so that a later
  // block without the reset flag still finds a model.
  void resetPpmAfterError();

  // Maximum order for the order code of a block header (flags & 0x1F):
  // codes 0..15 give 1..16, codes 16..31 give 19, 22, ..., 64.
  static uint32_t orderForCode(uint32_t code) {
    uint32_t order = code + 1;
    return order > 16 ? order * 3 - 32 : order;
  }

  PpmContextModel model; // contexts, tables and arena; no model until the
                         // first block with the reset flag
  RangeDecoder coder;    // started by every PPM block header
  bool failed = false;   // decodePpmByte returned -1 since the last block start
                         // or reset (lets the LZ decoder tell a model failure
                         // inside a filter record from a bad record)

private:
  bool decodeFirstContext(ContextNode* c);
  bool decodeMaskedContext(ContextNode* c);
};
