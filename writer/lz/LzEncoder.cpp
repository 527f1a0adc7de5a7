// The LZ encoder's simple interface over the stream encoder (see LzEncoder.h).
#include "writer/lz/LzEncoder.h"

#include "writer/StreamEncoder.h"

namespace zop {
namespace lz {

namespace {

CoderSettings lzOnly(const LevelSettings& level, bool useFilters) {
  CoderSettings s;
  s.lz = level;
  s.filters = useFilters;
  s.kinds = BlockKinds::kLz;
  return s;
}

} // namespace

LzEncoder::LzEncoder(int level, bool useFilters) : LzEncoder(settingsForLevel(level), useFilters) {}

LzEncoder::LzEncoder(const LevelSettings& s, bool useFilters) : stream(new StreamEncoder(lzOnly(s, useFilters), 0)) {}

// Defined here because the header only forward-declares StreamEncoder, and the unique_ptr needs
// the complete type to delete it.
LzEncoder::~LzEncoder() = default;

void LzEncoder::startFile(bool solid) { stream->startEntry(solid); }

void LzEncoder::write(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  stream->write(data, size);
  takeReady(out);
}

void LzEncoder::finishFile(std::vector<uint8_t>& out) {
  stream->endEntry();
  takeReady(out);
}

// Drains every output the stream has ready and appends the bytes in the order they are taken, so
// `out` keeps what it already held. Both write and finishFile end here; a call may append nothing.
void LzEncoder::takeReady(std::vector<uint8_t>& out) {
  StreamEncoder::Output o;
  while (stream->take(o)) out.insert(out.end(), o.bytes.begin(), o.bytes.end());
}

} // namespace lz
} // namespace zop
