// AutoMethod: measuring a file both ways and coding it with the winner.
#include "writer/ppm/AutoMethod.h"

#include "writer/WriterError.h"

namespace zop {

enum class Choice { kNone, kPpm, kLz };

struct AutoMethod::Shared {
  Shared(int level, bool filters, const ppm::PpmSettings& settings, size_t sample)
      : ppm(settings), lz(level, filters), sample(sample) {}

  ppm::PpmStream ppm;
  lz::LzEncoder lz;
  size_t sample;                // bytes a file is measured on
  Choice group = Choice::kNone; // the choice of the current solid group
  uint64_t ppmFiles = 0, lzFiles = 0;
};

namespace {

class AutoEntryEncoder : public MethodEncoder {
public:
  AutoEntryEncoder(AutoMethod::Shared& shared, bool solid) : s(shared), solid(solid) {
    if (!solid) s.group = Choice::kNone;
  }

  void encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override {
    if (size == 0) return;
    if (s.group == Choice::kNone) {
      sample.insert(sample.end(), data, data + size);
      if (sample.size() >= s.sample) decide(false, out);
      return;
    }
    forward(data, size, out);
  }

  void finish(std::vector<uint8_t>& out) override {
    if (s.group == Choice::kNone) {
      decide(true, out);
      return;
    }
    if (!started) begin(nullptr, 0, out);
    if (s.group == Choice::kPpm) {
      s.ppm.finishFile(out);
      check();
    } else {
      s.lz.finishFile(out);
    }
  }

private:
  // Codes the sample both ways as a whole file and keeps the smaller; when
  // the sample is the whole file its coding is the output, otherwise the
  // winner starts the file again and goes on with the rest.
  void decide(bool complete, std::vector<uint8_t>& out) {
    std::vector<uint8_t> viaPpm, viaLz;
    measured = true;
    s.ppm.startFile(false, sample.data(), sample.size(), viaPpm);
    s.ppm.encode(sample.data(), sample.size(), viaPpm);
    s.ppm.finishFile(viaPpm);
    bool ppmUsable = s.ppm.usable();
    s.lz.startFile(false);
    s.lz.write(sample.data(), sample.size(), viaLz);
    s.lz.finishFile(viaLz);
    s.group = ppmUsable && viaPpm.size() < viaLz.size() ? Choice::kPpm : Choice::kLz;
    if (s.group == Choice::kPpm) s.ppmFiles++;
    else s.lzFiles++;
    if (complete) {
      const std::vector<uint8_t>& best = s.group == Choice::kPpm ? viaPpm : viaLz;
      out.insert(out.end(), best.begin(), best.end());
      started = true;
      return;
    }
    begin(sample.data(), sample.size(), out);
    forward(sample.data(), sample.size(), out);
    sample.clear();
    sample.shrink_to_fit();
  }

  // Starts the file in the chosen encoder (which continues the group's
  // state when the entry is solid).
  void begin(const uint8_t* first, size_t size, std::vector<uint8_t>& out) {
    started = true;
    // A measured file starts afresh (it is the first of its group).
    bool continues = solid && !measured;
    if (s.group == Choice::kPpm) s.ppm.startFile(continues, first, size, out);
    else s.lz.startFile(continues);
    if (!measured) {
      if (s.group == Choice::kPpm) s.ppmFiles++;
      else s.lzFiles++;
    }
  }

  void forward(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    if (!started) begin(data, size, out);
    if (s.group == Choice::kPpm) {
      s.ppm.encode(data, size, out);
      check();
    } else {
      s.lz.write(data, size, out);
    }
  }

  void check() {
    if (!s.ppm.usable())
      throw WriterError(kExitFatal, "the PPM model could not code this data; use --method lz");
  }

  AutoMethod::Shared& s;
  bool solid;                  // the entry continues the previous one
  bool started = false;        // the chosen encoder has started this file
  bool measured = false;       // this entry was measured (and so starts its group)
  std::vector<uint8_t> sample; // data held until the choice is made
};

} // namespace

AutoMethod::AutoMethod(int l, bool filters, const ppm::PpmSettings& ppm, size_t sample)
    : level(l), shared(std::make_shared<Shared>(l, filters, ppm, sample)) {}

AutoMethod::~AutoMethod() = default;

std::unique_ptr<MethodEncoder> AutoMethod::startEntry(bool solid) {
  return std::make_unique<AutoEntryEncoder>(*shared, solid);
}

uint64_t AutoMethod::ppmFiles() const { return shared->ppmFiles; }
uint64_t AutoMethod::lzFiles() const { return shared->lzFiles; }

} // namespace zop
