// FilterSelect: decides which stretches of a file get a filter before the
// LZ stage sees them, transforms them, and hands the data on in pieces, each
// either plain or exactly one filter block.
//
// What is filtered:
//   - executables: the code sections of PE images and the executable
//     segments of ELF files (x86 and x86-64) get x86Call or x86CallJump,
//     chosen per block by how many E8 and E9 operands look like near
//     displacements;
//   - other files are looked at in pieces of 64 KiB: pieces that look like
//     x86 code get the x86 filters, pieces whose bytes differ little from the
//     bytes a few places before (fixed-size numeric records) get delta;
//   - PCM audio in WAV files and uncompressed 24/32-bit BMP pixels get
//     delta with their frame or pixel size.
// Blocks stay below the decoder's limits (0x3C000 bytes for x86, 0x1E000 for
// delta) and never cross the end of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zop {
namespace lz {

enum class FilterKind : uint8_t { kX86Call, kX86CallJump, kDelta };

struct FilterBlock {
  FilterKind kind;
  uint32_t length;   // bytes of the block
  uint32_t channels; // delta: bytes per record
};

// Receives the file's data after filtering.
class FilterSink {
public:
  virtual ~FilterSink() = default;
  // `block` is null for plain data; else the data is that whole block, filtered.
  virtual void emit(const uint8_t* data, size_t size, const FilterBlock* block) = 0;
};

class FilterSelect {
public:
  explicit FilterSelect(bool enabled) : enabled(enabled) {}

  void startFile();
  // More of the file's data; passes on what can be decided.
  void push(const uint8_t* data, size_t size, FilterSink& sink);
  // The file is complete; passes on the rest.
  void finish(FilterSink& sink);

private:
  enum class RegionKind : uint8_t { kX86, kDelta };
  struct Region {
    uint64_t begin, end; // file offsets
    RegionKind kind;
    uint32_t channels;
  };

  void process(FilterSink& sink, bool final);
  void plan(); // reads the headers at the start of the file
  void planPe();
  void planElf();
  void planWav();
  void planBmp();
  void emitBlock(FilterSink& sink, const uint8_t* data, uint32_t size, RegionKind kind, uint32_t channels);
  void emitPiece(FilterSink& sink, const uint8_t* data, uint32_t size); // a 64 KiB piece of an unknown file

  bool enabled;
  bool planned = false;        // the file's headers have been looked at
  bool known = false;          // the file's type was recognised (regions come from its headers)
  std::vector<Region> regions; // known files: sorted, not overlapping
  std::vector<uint8_t> pending; // data not yet passed on, from pendingStart on
  size_t pendingStart = 0;
  uint64_t offset = 0;          // file offset of pending[pendingStart]
  std::vector<uint8_t> scratch; // a filtered block
};

} // namespace lz
} // namespace zop
