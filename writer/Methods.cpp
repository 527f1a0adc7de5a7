// The stored method and the choice of a method for a compression level.
#include "writer/Methods.h"

#include "writer/lz/LzMethod.h"

namespace zop {

namespace {

class StoredEncoder : public MethodEncoder {
public:
  void encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override {
    out.insert(out.end(), data, data + size);
  }
  void finish(std::vector<uint8_t>&) override {}
};

} // namespace

std::unique_ptr<MethodEncoder> StoredMethod::startEntry(bool) {
  return std::make_unique<StoredEncoder>();
}

std::unique_ptr<Method> methodForLevel(int level, bool filters, std::string* note) {
  note->clear();
  if (level >= 1 && level <= 5) return std::make_unique<LzMethod>(level, filters);
  return std::make_unique<StoredMethod>();
}

} // namespace zop
