// PpmMethod: each entry's data as PPM blocks through the shared PpmStream.
#include "writer/ppm/PpmMethod.h"

#include "writer/WriterError.h"

namespace zop {

namespace {

class PpmEntryEncoder : public MethodEncoder {
public:
  PpmEntryEncoder(ppm::PpmStream& stream, bool solid) : stream(stream), solid(solid) {}

  void encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override {
    if (size == 0) return;
    if (!started) {
      stream.startFile(solid, data, size, out);
      started = true;
    }
    stream.encode(data, size, out);
    check();
  }
  void finish(std::vector<uint8_t>& out) override {
    if (!started) stream.startFile(solid, nullptr, 0, out);
    stream.finishFile(out);
    check();
  }

private:
  void check() {
    if (!stream.usable())
      throw WriterError(kExitFatal, "the PPM model could not code this data; use --method lz");
  }

  ppm::PpmStream& stream;
  bool solid;           // the entry continues the previous one
  bool started = false; // startFile was called
};

} // namespace

PpmMethod::PpmMethod(const ppm::PpmSettings& settings) : coder(settings) {}

std::unique_ptr<MethodEncoder> PpmMethod::startEntry(bool solid) {
  return std::make_unique<PpmEntryEncoder>(coder, solid);
}

} // namespace zop
