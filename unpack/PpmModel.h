// PpmModel: the context model that decodes PPM blocks one byte at a time
// through a range decoder over the LZ decoder's input (InputWindow::nextByte).
// Decoded bytes go into the LZ window; the escape byte introduces the
// commands that the LZ decoder's main loop carries out.
//
// This header is the seam between the LZ decoder and the PPM model: the LZ
// decoder calls exactly these three operations. The implementation in
// PpmModel.cpp is a placeholder that rejects every PPM block; the PPM model
// and its memory arena replace it.
#pragma once

#include "platform/Types.h"

class InputWindow;

class PpmModel {
public:
  PpmModel();
  ~PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads the block parameters with the input at a byte boundary (the PPM
  // flag bit of the first byte not consumed), starts the range decoder and
  // (re)starts the model if asked; may replace `escapeByte`. False when the
  // block cannot be decoded.
  bool startPpmBlock(InputWindow& input, uint8_t& escapeByte);
  // The next decoded byte (0..255), or -1 on an error.
  int32_t decodePpmByte(InputWindow& input);
  // After a -1: a fresh small model, so that a later block can continue.
  void resetPpmAfterError();
};
