// The LZ methods as the writer sees them (see LzMethod.h).
#include "writer/lz/LzMethod.h"

namespace zop {

namespace {

// One entry's view of the shared encoder.
class LzEntryEncoder : public MethodEncoder {
public:
  explicit LzEntryEncoder(std::shared_ptr<lz::LzEncoder> e) : encoder(std::move(e)) {}
  void encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override {
    encoder->write(data, size, out);
  }
  void finish(std::vector<uint8_t>& out) override { encoder->finishFile(out); }

private:
  std::shared_ptr<lz::LzEncoder> encoder;
};

} // namespace

LzMethod::LzMethod(int l, bool filters) : level(l), encoder(std::make_shared<lz::LzEncoder>(l, filters)) {}

std::unique_ptr<MethodEncoder> LzMethod::startEntry(bool solid) {
  encoder->startFile(solid);
  return std::make_unique<LzEntryEncoder>(encoder);
}

} // namespace zop
