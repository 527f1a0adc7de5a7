// The compressed methods over the stream encoder (see StreamMethod.h).
#include "writer/StreamMethod.h"

#include "writer/StreamEncoder.h"
#include "writer/WriterError.h"

namespace zop {

namespace {

// Puts the stream encoder behind two interfaces and turns its PPM failure flag into an exception.
// Entry by entry, the encoders made by startEntry share one StreamEncoder, so a solid entry
// continues the stream of the one before; entries must therefore be finished one after the other.
// A packer instead owns a StreamEncoder of its own, whose work the method's byte counts don't
// include.
void checkModel(const StreamEncoder& stream) {
  if (stream.ppmFailed())
    throw WriterError(kExitFatal, "the PPM model could not code this data; use --method lz");
}

// One entry's view of the shared encoder.
class StreamEntryEncoder : public MethodEncoder {
public:
  StreamEntryEncoder(std::shared_ptr<StreamEncoder> s, bool solid) : stream(std::move(s)) { stream->startEntry(solid); }
  void encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) override {
    stream->write(data, size);
    takeReady(out);
  }
  void finish(std::vector<uint8_t>& out) override {
    stream->endEntry();
    // With the 0 threads that startEntry asks for, this returns at once: endEntry has already
    // coded the entry.
    stream->flush();
    takeReady(out);
  }

private:
  void takeReady(std::vector<uint8_t>& out) {
    // Checked before any output is taken, so bytes of a failed model never reach `out`.
    checkModel(*stream);
    EntryPacker::Output o;
    while (stream->take(o)) out.insert(out.end(), o.bytes.begin(), o.bytes.end());
  }

  std::shared_ptr<StreamEncoder> stream;
};

// The archive writer's packer: the encoder itself, with the model check.
class CheckedPacker : public EntryPacker {
public:
  CheckedPacker(const CoderSettings& settings, uint32_t threads) : stream(settings, threads) {}
  void startEntry(bool solid) override { stream.startEntry(solid); }
  void write(const uint8_t* data, size_t size) override { stream.write(data, size); }
  void endEntry() override { stream.endEntry(); }
  void flush() override { stream.flush(); }
  bool take(Output& out) override {
    bool got = stream.take(out);
    // Comes after take, which may assemble a finished job and only then learn that its model
    // failed.
    checkModel(stream);
    return got;
  }

private:
  StreamEncoder stream;
};

} // namespace

StreamMethod::StreamMethod(const CoderSettings& s, const char* name, uint8_t methodCode)
    : settings(s), methodName(name), code(methodCode) {}

StreamMethod::~StreamMethod() = default;

std::unique_ptr<MethodEncoder> StreamMethod::startEntry(bool solid) {
  // Created by the first entry and kept, so later entries find its stream open.
  if (!shared) shared = std::make_shared<StreamEncoder>(settings, 0);
  return std::make_unique<StreamEntryEncoder>(shared, solid);
}

std::unique_ptr<EntryPacker> StreamMethod::packer(uint32_t threads) {
  return std::make_unique<CheckedPacker>(settings, threads);
}

uint64_t StreamMethod::ppmBytes() const { return shared ? shared->ppmBytes() : 0; }
uint64_t StreamMethod::lzBytes() const { return shared ? shared->lzBytes() : 0; }

} // namespace zop
