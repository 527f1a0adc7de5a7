// Choosing and applying filters (see FilterSelect.h).
#include "writer/lz/FilterSelect.h"

#include <algorithm>
#include <cstring>

#include "format/FilterFormat.h"
#include "writer/lz/DeltaFilter.h"
#include "writer/lz/X86Filter.h"

namespace zop {
namespace lz {

namespace {

const size_t kHeaderLook = 64 * 1024;  // bytes looked at for the file type
const uint32_t kPiece = 64 * 1024;     // unit of the look at unknown files
const uint32_t kX86BlockMax = kVmWorkSize - 0x1000;          // below the decoder's bound
const uint32_t kDeltaBlockMax = kOutputFilterLimit - 0x1000; // likewise
const uint32_t kBlockMin = 64;         // shorter stretches stay plain

uint32_t get16(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }
uint64_t get64(const uint8_t* p) { return get32(p) | (uint64_t)get32(p + 4) << 32; }

} // namespace

// Must come before each file: the planned regions hold file offsets and `offset` counts from here,
// so leftovers of the last file would misplace blocks.
void FilterSelect::startFile() {
  planned = false;
  known = false;
  regions.clear();
  pending.clear();
  pendingStart = 0;
  offset = 0;
}

void FilterSelect::push(const uint8_t* data, size_t size, FilterSink& sink) {
  if (!enabled) {
    sink.emit(data, size, nullptr);
    return;
  }
  // Buffering lets plan() see the start of the file at once and lets a filtered block be handed
  // over in one piece, however the caller cuts its pushes. process() may pass on nothing yet.
  pending.insert(pending.end(), data, data + size);
  process(sink, false);
}

void FilterSelect::finish(FilterSink& sink) {
  if (enabled) process(sink, true);
  pending.clear();
  pendingStart = 0;
}

// ===========================================================================
// File types
// ===========================================================================
void FilterSelect::plan() {
  planned = true;
  // Nothing has been passed on yet, so pending[0] is the first byte of the file and header offsets
  // index the buffer directly. The first type that sets `known` ends the search; with none,
  // process() judges piece by piece.
  planPe();
  if (!known) planElf();
  if (!known) planWav();
  if (!known) planBmp();
  std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) { return a.begin < b.begin; });
  // Overlaps (damaged or odd headers): the later region starts where the
  // earlier ends.
  std::vector<Region> clean;
  for (Region r : regions) {
    if (!clean.empty() && r.begin < clean.back().end) r.begin = clean.back().end;
    // [100, 300) and [200, 400) become [100, 300) and [300, 400); a region inside the earlier one
    // ends up empty and is dropped. process() relies on this order, taking the first region that
    // ends beyond the offset.
    if (r.begin < r.end) clean.push_back(r);
  }
  regions.swap(clean);
}

void FilterSelect::planPe() {
  const uint8_t* d = pending.data();
  size_t n = pending.size();
  if (n < 0x40 || d[0] != 'M' || d[1] != 'Z') return;
  uint32_t pe = get32(d + 0x3C);
  if ((uint64_t)pe + 24 > n || std::memcmp(d + pe, "PE\0\0", 4) != 0) return;
  uint32_t machine = get16(d + pe + 4);
  if (machine != 0x14C && machine != 0x8664) return;
  known = true;
  uint32_t sections = get16(d + pe + 6);
  uint64_t table = (uint64_t)pe + 24 + get16(d + pe + 20);
  for (uint32_t s = 0; s < sections && table + 40 * (s + 1) <= n; s++) {
    const uint8_t* h = d + table + 40 * s;
    uint32_t rawSize = get32(h + 16), rawPointer = get32(h + 20), flags = get32(h + 36);
    // Either flag is enough: 0x20 marks code, 0x20000000 executable memory. The region may reach
    // beyond the data buffered so far; process() takes no more than is there.
    if ((flags & 0x20000020u) != 0 && rawSize != 0)
      regions.push_back({rawPointer, (uint64_t)rawPointer + rawSize, RegionKind::kX86, 0});
  }
}

void FilterSelect::planElf() {
  const uint8_t* d = pending.data();
  size_t n = pending.size();
  if (n < 64 || std::memcmp(d, "\x7F" "ELF", 4) != 0 || d[5] != 1) return;
  bool wide = d[4] == 2;
  uint32_t machine = get16(d + 18);
  if (machine != 3 && machine != 62) return;
  known = true;
  uint64_t phoff = wide ? get64(d + 32) : get32(d + 28);
  uint32_t entSize = get16(d + (wide ? 54 : 42));
  uint32_t count = get16(d + (wide ? 56 : 44));
  const uint64_t headerSize = wide ? 56 : 32;
  for (uint32_t k = 0; k < count; k++) {
    // phoff comes from the file: compared before it is added to, so that a
    // huge one cannot wrap round to an offset inside the buffer.
    if (phoff > n || (uint64_t)k * entSize > n - phoff) break;
    uint64_t at = phoff + (uint64_t)k * entSize;
    if (headerSize > n - at) break;
    const uint8_t* h = d + at;
    uint32_t type = get32(h);
    uint32_t flags = wide ? get32(h + 4) : get32(h + 24);
    uint64_t fileOffset = wide ? get64(h + 8) : get32(h + 4);
    uint64_t fileSize = wide ? get64(h + 32) : get32(h + 16);
    if (type == 1 && (flags & 1) != 0 && fileSize != 0)
      regions.push_back({fileOffset, fileOffset + fileSize, RegionKind::kX86, 0});
  }
}

void FilterSelect::planWav() {
  const uint8_t* d = pending.data();
  size_t n = pending.size();
  if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) return;
  uint32_t frame = 0;
  for (uint64_t at = 12; at + 8 <= n;) {
    uint32_t size = get32(d + at + 4);
    if (std::memcmp(d + at, "fmt ", 4) == 0 && at + 8 + 16 <= n) {
      uint32_t format = get16(d + at + 8);
      if (format == 1 || format == 0xFFFE) frame = get16(d + at + 8 + 12);
    } else if (std::memcmp(d + at, "data", 4) == 0) {
      known = true;
      // The frame size comes from a fmt chunk met earlier. Without one, or above 32 bytes, `known`
      // still holds and the samples stay plain.
      if (frame >= 1 && frame <= 32) regions.push_back({at + 8, at + 8 + size, RegionKind::kDelta, frame});
      return;
    }
    // Chunks are padded to even length: one of 17 bytes moves `at` by 8 + 17 + 1 = 26.
    at += 8 + (uint64_t)size + (size & 1);
  }
}

void FilterSelect::planBmp() {
  const uint8_t* d = pending.data();
  size_t n = pending.size();
  if (n < 54 || d[0] != 'B' || d[1] != 'M' || get32(d + 14) < 40) return;
  uint32_t bits = get16(d + 28), compression = get32(d + 30);
  if ((bits != 24 && bits != 32) || compression != 0) return;
  known = true;
  int32_t width = (int32_t)get32(d + 18), height = (int32_t)get32(d + 22);
  if (width <= 0) return;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16 bytes, 15 of
  // pixels and 1 of padding.
  uint64_t row = ((uint64_t)width * bits + 31) / 32 * 4;
  // A negative height means rows stored top down; widening before the negation keeps the lowest
  // int32 value in range.
  uint64_t rows = (uint64_t)(height < 0 ? -(int64_t)height : height);
  uint64_t begin = get32(d + 10);
  regions.push_back({begin, begin + row * rows, RegionKind::kDelta, bits / 8});
}

// ===========================================================================
// Passing the data on
// ===========================================================================
void FilterSelect::emitBlock(FilterSink& sink, const uint8_t* data, uint32_t size, RegionKind kind,
                             uint32_t channels) {
  if (size < kBlockMin) {
    sink.emit(data, size, nullptr);
    return;
  }
  scratch.resize(size);
  FilterBlock block{FilterKind::kDelta, size, channels};
  if (kind == RegionKind::kDelta) {
    deltaForward(data, size, channels, scratch.data());
  } else {
    // Calls alone, or jumps too when E9 operands look as near as calls do.
    X86Evidence e = x86Evidence(data, size);
    block.kind = e.jumps * 4 >= e.calls ? FilterKind::kX86CallJump : FilterKind::kX86Call;
    // x86Forward works in place, so it gets a copy; if it returns false, the untouched input still
    // goes out plain.
    std::memcpy(scratch.data(), data, size);
    if (!x86Forward(scratch.data(), size, (uint32_t)offset, block.kind == FilterKind::kX86CallJump)) {
      sink.emit(data, size, nullptr);
      return;
    }
  }
  // The next filtered block overwrites `scratch`, so the sink cannot rely on this pointer after
  // that.
  sink.emit(scratch.data(), size, &block);
}

void FilterSelect::emitPiece(FilterSink& sink, const uint8_t* data, uint32_t size) {
  // x86 code: many E8 bytes, most of them with near operands.
  X86Evidence e = x86Evidence(data, size);
  // A 64 KiB piece needs at least 256 near calls, and they must be two thirds or more of the E8
  // bytes.
  if (e.calls * 256 >= size && e.calls * 3 >= e.callBytes * 2) {
    emitBlock(sink, data, size, RegionKind::kX86, 0);
    return;
  }
  // Fixed-size records: bytes close to the bytes one record before.
  double plain = byteEntropy(data, size);
  // Pieces at or below 4 bits per byte are not tried. This also keeps out pieces of 16 bytes or
  // fewer, whose entropy cannot exceed 4 bits per byte, so deltaEntropy has at least one byte to
  // compare.
  if (plain > 4.0 * size) {
    uint32_t best = 0;
    // Delta must save more than a quarter of the plain estimate. A later count wins just by being
    // strictly better, so ties keep the smaller count.
    double bestBits = plain * 0.75;
    for (uint32_t channels : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u}) {
      double bits = deltaEntropy(data, size, channels);
      if (bits < bestBits) {
        best = channels;
        bestBits = bits;
      }
    }
    if (best != 0) {
      // Whole records only: with 3 channels a 65536-byte piece filters 65535 bytes and sends the
      // last one plain.
      uint32_t whole = size / best * best;
      emitBlock(sink, data, whole, RegionKind::kDelta, best);
      if (whole < size) sink.emit(data + whole, size - whole, nullptr);
      return;
    }
  }
  sink.emit(data, size, nullptr);
}

void FilterSelect::process(FilterSink& sink, bool final) {
  if (!planned) {
    if (pending.size() < kHeaderLook && !final) return;
    plan();
  }
  for (;;) {
    size_t avail = pending.size() - pendingStart;
    if (avail == 0) break;
    const uint8_t* here = pending.data() + pendingStart;
    size_t take = 0;
    if (!known) {
      if (avail < kPiece && !final) break;
      take = std::min<size_t>(avail, kPiece);
      emitPiece(sink, here, (uint32_t)take);
    } else {
      // The region at the current offset, or the next one.
      const Region* region = nullptr;
      for (const Region& r : regions)
        if (r.end > offset) {
          region = &r;
          break;
        }
      if (region == nullptr || region->begin > offset) {
        uint64_t plainEnd = region == nullptr ? UINT64_MAX : region->begin;
        take = (size_t)std::min<uint64_t>(avail, plainEnd - offset);
        sink.emit(here, take, nullptr);
      } else {
        // Cutting delta blocks at a multiple of the channel count starts each block of a region on
        // a record boundary, so byte k of a record stays in channel k.
        uint32_t most = region->kind == RegionKind::kX86 ? kX86BlockMax
                                                          : kDeltaBlockMax / region->channels * region->channels;
        uint64_t want = std::min<uint64_t>(region->end - offset, most);
        // Waits for the whole block, so that the cuts do not depend on push sizes; at the end, a
        // region that claims more than the file holds takes what is left.
        if (avail < want && !final) break;
        take = (size_t)std::min<uint64_t>(want, avail);
        emitBlock(sink, here, (uint32_t)take, region->kind, region->channels);
      }
    }
    pendingStart += take;
    offset += take;
  }
  // Drop what was passed on once it is a large part of the buffer.
  if (pendingStart > (1u << 20) && pendingStart * 2 > pending.size()) {
    // More than half the buffer is done here, so the move copies fewer bytes than it drops: 3 MiB
    // with 2 MiB passed on moves 1 MiB.
    pending.erase(pending.begin(), pending.begin() + (long)pendingStart);
    pendingStart = 0;
  }
}

} // namespace lz
} // namespace zop
