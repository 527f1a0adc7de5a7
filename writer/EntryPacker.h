// EntryPacker: packs the data of an archive's entries, in order, and hands
// their packed bytes out in the same order. It may work on several entries
// at once, so an entry's packed bytes can come well after its data went in;
// the archive writer writes each entry when its bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zop {

class EntryPacker {
public:
  virtual ~EntryPacker() = default;

  // An entry's data starts; `solid`: it continues the state of the entry
  // before (in a solid archive, every entry after the first).
  virtual void startEntry(bool solid) = 0;
  virtual void write(const uint8_t* data, size_t size) = 0;
  // The entry's data is complete.
  virtual void endEntry() = 0;
  // Packs everything given so far; afterwards every ended entry's packed
  // bytes can be taken.
  virtual void flush() = 0;

  // Packed bytes, in entry order; an entry's bytes may come in several
  // outputs, the last one marked.
  struct Output {
    uint64_t entry = 0;  // 0 for the first entry started, then counting up
    std::vector<uint8_t> bytes;
    bool last = false;   // the entry's packed data is complete
  };
  // Moves the oldest output that is ready into `out`; false when none is.
  virtual bool take(Output& out) = 0;
};

} // namespace zop
