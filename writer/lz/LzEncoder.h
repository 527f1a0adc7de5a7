// LzEncoder: the LZ compressor of unpack version 29 streams with the simple
// interface of one file at a time - data in, packed bytes out as they are
// ready, the rest when the file is finished. It is the stream encoder
// (writer/StreamEncoder.h) with LZ blocks only, coding on the caller's
// thread.
//
// Files of a solid group continue the decoder's whole state: window,
// recent distances, tables and filter programs. Each file's packed data
// ends with the end-of-block symbol and the bits 00 (tables stay valid), is
// padded to a byte, and the next file starts on a fresh byte.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "writer/lz/LevelSettings.h"

namespace zop {

class StreamEncoder;

namespace lz {

class LzEncoder {
public:
  LzEncoder(int level, bool useFilters);
  LzEncoder(const LevelSettings& settings, bool useFilters);
  ~LzEncoder();

  // A file starts; `solid`: it continues the state of the previous file.
  void startFile(bool solid);
  // More of the file's data; appends the packed bytes ready so far.
  void write(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  // The file is complete; appends the rest of its packed bytes.
  void finishFile(std::vector<uint8_t>& out);

private:
  void takeReady(std::vector<uint8_t>& out);

  std::unique_ptr<StreamEncoder> stream;
};

} // namespace lz
} // namespace zop
