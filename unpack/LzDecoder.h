// LzDecoder: turns the packed data of one file, or of a solid group of files,
// into the file's bytes (unpack versions 29 and 36): LZ blocks with four
// canonical Huffman codes over a 4 MiB ring window, PPM blocks writing into
// the same window, and filters applied to regions before they are written.
// One decoder serves a whole extraction run so that solid groups continue.
#pragma once

#include "platform/Types.h"

class PackedStream;

class LzDecoder {
public:
  // Binds the decoder to `stream`; allocates and zero-fills the 4 MiB window
  // (a failed allocation ends the process as out of memory).
  explicit LzDecoder(PackedStream& stream);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // The file's unpacked size, set before each decode.
  void setUnpackedLimit(uint64_t size);
  // Decodes one file: versions 29 and 36 run the decoder, any other does
  // nothing. The outcome is judged by the CRC of the written data.
  void decode(uint32_t unpackVersion, bool solid);
  // The archive is done: frees the filter programs and pending filters (a
  // hostile stream's may hold up to 64 MiB) instead of keeping them until a
  // file starts afresh. A file that claims to continue them finds none.
  void releaseFilters();

private:
  struct State;
  State* state; // everything of the decoder, on the heap (the window is 4 MiB)
};
