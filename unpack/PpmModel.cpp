// PpmModel placeholder: every PPM block is rejected, so a file that contains
// one stops decoding at that block (and fails its CRC check). The PPM model
// with its range decoder and memory arena replaces this file; the interface
// in PpmModel.h and the LZ decoder's handling of escape commands stay.
#include "unpack/PpmModel.h"

PpmModel::PpmModel() {}

PpmModel::~PpmModel() {}

bool PpmModel::startPpmBlock(InputWindow&, uint8_t&) { return false; }

int32_t PpmModel::decodePpmByte(InputWindow&) { return -1; }

void PpmModel::resetPpmAfterError() {}
