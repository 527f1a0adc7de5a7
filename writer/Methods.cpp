// The stored method and the choice of a method for a compression level.
#include "writer/Methods.h"

#include <deque>

#include "writer/lz/LzMethod.h"

namespace zop {

namespace {

// Supplies the copying encoder, a packer that handles entries one at a time within the caller's
// own calls, and the choice of method by level. Each entry needs startEntry, then its writes, then
// endEntry, because the encoder exists only between the first and the last. Packed bytes pass
// through scratch into a queue that take empties from the front.
class StoredEncoder : public MethodEncoder {
public:
  void encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override {
    out.insert(out.end(), data, data + size);
  }
  void finish(std::vector<uint8_t>&) override {}
};

// Entries one after the other, each through the method's own encoder.
class SequentialPacker : public EntryPacker {
public:
  explicit SequentialPacker(Method& method) : method(method) {}
  void startEntry(bool solid) override { encoder = method.startEntry(solid); }
  void write(const uint8_t* data, size_t size) override {
    scratch.clear();
    encoder->encode(data, size, scratch);
    put(false);
  }
  void endEntry() override {
    scratch.clear();
    encoder->finish(scratch);
    put(true);
    encoder.reset();
  }
  void flush() override {}
  bool take(Output& out) override {
    if (ready.empty()) return false;
    out = std::move(ready.front());
    ready.pop_front();
    return true;
  }

private:
  void put(bool last) {
    // Empty pieces are dropped unless they end the entry: a stored entry's finish adds nothing,
    // yet its end must still be reported.
    if (!scratch.empty() || last) ready.push_back({entries, scratch, last});
    if (last) entries++;
  }

  // Held by reference: the method must outlive the packer.
  Method& method;
  std::unique_ptr<MethodEncoder> encoder; // the current entry's
  std::vector<uint8_t> scratch;
  std::deque<Output> ready;
  uint64_t entries = 0; // entries ended so far
};

} // namespace

std::unique_ptr<EntryPacker> Method::packer(uint32_t) { return std::make_unique<SequentialPacker>(*this); }

std::unique_ptr<MethodEncoder> StoredMethod::startEntry(bool) {
  return std::make_unique<StoredEncoder>();
}

std::unique_ptr<Method> methodForLevel(int level, bool filters, std::string* note) {
  note->clear();
  if (level >= 1 && level <= 5) return std::make_unique<LzMethod>(level, filters);
  return std::make_unique<StoredMethod>();
}

} // namespace zop
