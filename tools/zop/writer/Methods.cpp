// The stored method and the choice of a method for a compression level.
#include "tools/zop/writer/Methods.h"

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

std::unique_ptr<Method> methodForLevel(int level, std::string* note) {
  note->clear();
  if (level != 0)
    *note = "compression level " + std::to_string(level) +
            " is not available yet; the files are stored (level 0)";
  return std::make_unique<StoredMethod>();
}

} // namespace zop
