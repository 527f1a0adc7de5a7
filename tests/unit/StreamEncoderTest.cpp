// The stream encoder against the core's decoder: files cut into segments
// that are coded apart - on the caller's thread or by workers - give the
// same bytes whatever the number of threads; matches reach back into the
// history before a segment; LZ and PPM blocks take turns within files and
// across the files of a solid group, also where filters are in play; and
// file and segment ends fall on every kind of boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tests/unit/LzHarness.h"
#include "tests/unit/PpmTestData.h"
#include "tests/unit/TestHost.h"
#include "writer/StreamEncoder.h"
#include "writer/lz/LzMethod.h"

namespace {

using zop::BlockKinds;
using zop::CoderSettings;
using zop::EntryPacker;
using zop::StreamEncoder;
typedef std::vector<uint8_t> Bytes;

Bytes fileBytes(const std::string& path, size_t most) {
  std::ifstream in(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() > most) b.resize(most);
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Small segments and a small model, so that short data crosses many
// segment boundaries quickly.
CoderSettings smallSettings(BlockKinds kinds, int level = 3) {
  CoderSettings s = zop::lzCoderSettings(level, true);
  s.kinds = kinds;
  s.lz.segment = 96 << 10;
  s.lz.history = 256 << 10;
  s.lz.chunk = 40 << 10;
  s.unitBytes = 24 << 10;
  s.ppm.order = 6;
  s.ppm.memoryMb = 8;
  return s;
}

// Bytes of data coded in blocks of each kind.
struct KindBytes {
  uint64_t ppm = 0, lz = 0;
};

// Packs the files through the packer interface as the archive writer does
// (pieces of `piece` bytes, outputs taken whenever some are ready) and
// returns each file's packed bytes; `kinds` receives the bytes per kind.
std::vector<Bytes> pack(const CoderSettings& settings, uint32_t threads, const std::vector<Bytes>& files, bool solid,
                        size_t piece = 50000, KindBytes* kinds = nullptr) {
  StreamEncoder stream(settings, threads);
  std::vector<Bytes> packed(files.size());
  size_t complete = 0;
  auto takeReady = [&] {
    EntryPacker::Output o;
    while (stream.take(o)) {
      EXPECT_EQ(o.entry, complete);
      if (o.entry >= files.size()) continue;
      packed[o.entry].insert(packed[o.entry].end(), o.bytes.begin(), o.bytes.end());
      if (o.last) complete++;
    }
  };
  for (size_t i = 0; i < files.size(); i++) {
    stream.startEntry(solid && i > 0);
    for (size_t at = 0; at < files[i].size(); at += piece) {
      stream.write(files[i].data() + at, std::min(piece, files[i].size() - at));
      takeReady();
    }
    stream.endEntry();
    takeReady();
  }
  stream.flush();
  takeReady();
  EXPECT_EQ(complete, files.size());
  EXPECT_FALSE(stream.ppmFailed());
  if (kinds != nullptr) *kinds = {stream.ppmBytes(), stream.lzBytes()};
  return packed;
}

class StreamEncoderTest : public ::testing::Test {
protected:
  void SetUp() override { resetTestHost(); }

  // Decodes the files with one decoder (a solid group when `solid`).
  void roundTrip(const std::vector<Bytes>& files, const std::vector<Bytes>& packed, bool solid,
                 const std::string& what) {
    LzHarness h(4u << 20);
    for (size_t i = 0; i < files.size(); i++) {
      Bytes out = h.decode(packed[i], files[i].size(), solid && i > 0);
      EXPECT_TRUE(out == files[i]) << what << ": file " << i << " (" << files[i].size() << " bytes, decoded "
                                   << out.size() << ")";
    }
  }

  // Files of every kind: text and source (PPM's), code (LZ's, with the
  // x86 filter), random bytes, empty files, and one file long enough to
  // span several segments with a repeat of its start far back.
  std::vector<Bytes> someFiles() {
    Bytes code = fileBytes("/bin/ls", 120000);
    Bytes text = ppmdata::text(70000, 21);
    Bytes longFile = concat({ppmdata::source(150000, 22), code, ppmdata::random(40000, 23), ppmdata::text(90000, 24)});
    longFile.insert(longFile.end(), longFile.begin(), longFile.begin() + 100000);
    return {text, {}, code, longFile, ppmdata::random(3000, 25), {}, {'x'}, ppmdata::text(200000, 26), text};
  }
};

size_t total(const std::vector<Bytes>& v) {
  size_t n = 0;
  for (const Bytes& b : v) n += b.size();
  return n;
}

// ===========================================================================
// Threads
// ===========================================================================

TEST_F(StreamEncoderTest, TheBytesDoNotDependOnTheThreads) {
  std::vector<Bytes> files = someFiles();
  for (BlockKinds kinds : {BlockKinds::kLz, BlockKinds::kMixed, BlockKinds::kPpm}) {
    for (bool solid : {true, false}) {
      std::string what = std::string(kinds == BlockKinds::kLz ? "LZ" : kinds == BlockKinds::kPpm ? "PPM" : "mixed") +
                         (solid ? " solid" : " separate");
      CoderSettings settings = smallSettings(kinds);
      std::vector<Bytes> inline0 = pack(settings, 0, files, solid);
      roundTrip(files, inline0, solid, what);
      for (uint32_t threads : {1u, 2u, 3u}) {
        // Other piece sizes too: when data arrives does not matter either.
        std::vector<Bytes> other = pack(settings, threads, files, solid, threads == 2 ? 7777 : 65536);
        EXPECT_TRUE(other == inline0) << what << " with " << threads << " threads";
      }
    }
  }
}

// Non-solid files smaller than a segment go to the workers several at a
// time; many of them, of every size around the segment's, come back in
// order.
TEST_F(StreamEncoderTest, ManySeparateFilesComeBackInOrder) {
  std::mt19937 rng(27);
  std::vector<Bytes> files;
  for (int i = 0; i < 60; i++) {
    size_t size = i % 10 == 0 ? 96 << 10 : rng() % 30000;
    files.push_back(i % 3 == 0 ? ppmdata::random(size, i) : ppmdata::text(size, i));
  }
  CoderSettings settings = smallSettings(BlockKinds::kMixed);
  std::vector<Bytes> one = pack(settings, 0, files, false);
  roundTrip(files, one, false, "separate");
  EXPECT_TRUE(pack(settings, 4, files, false) == one);
}

// ===========================================================================
// Segments
// ===========================================================================

// A segment's matches reach into the history before it: a repeat of data
// two segments back costs next to nothing.
TEST_F(StreamEncoderTest, MatchesReachIntoTheHistoryOfASegment) {
  Bytes noise = ppmdata::random(200000, 28);
  Bytes file = concat({noise, ppmdata::random(5000, 29), noise});
  CoderSettings settings = smallSettings(BlockKinds::kLz);
  std::vector<Bytes> packed = pack(settings, 2, {file}, false);
  roundTrip({file}, packed, false, "repeat");
  EXPECT_LT(packed[0].size(), noise.size() + 20000);
  // Without history every segment would code its noise anew.
  settings.lz.history = 0;
  std::vector<Bytes> without = pack(settings, 2, {file}, false);
  roundTrip({file}, without, false, "repeat without history");
  EXPECT_GT(without[0].size(), 2 * noise.size());
}

// File ends on a segment's end, files that fill a segment exactly, empty
// files between segments, a file that starts a segment.
TEST_F(StreamEncoderTest, FileEndsOnSegmentBoundaries) {
  CoderSettings settings = smallSettings(BlockKinds::kMixed);
  const size_t segment = settings.lz.segment;
  std::vector<Bytes> files = {ppmdata::text(segment, 30),     {}, ppmdata::source(segment / 2, 31),
                              ppmdata::text(segment / 2, 32), {}, {},
                              ppmdata::random(segment + 1, 33), ppmdata::text(segment - 1, 34), {'a'}};
  for (bool solid : {true, false}) {
    std::vector<Bytes> packed = pack(settings, 0, files, solid, segment / 3);
    roundTrip(files, packed, solid, solid ? "solid" : "separate");
    EXPECT_TRUE(pack(settings, 2, files, solid) == packed) << solid;
  }
}

// ===========================================================================
// Block kinds
// ===========================================================================

// In one solid group, LZ blocks take the code (with its filter records) and
// the random bytes, PPM blocks the text; the kinds alternate within files
// and from file to file, and every file decodes.
TEST_F(StreamEncoderTest, LzAndPpmBlocksTakeTurns) {
  Bytes code = fileBytes("/bin/ls", 200000);
  ASSERT_GT(code.size(), 100000u);
  std::vector<Bytes> files = {concat({ppmdata::text(60000, 35), code, ppmdata::text(60000, 36)}),
                              ppmdata::random(30000, 37), ppmdata::source(50000, 38), code, ppmdata::text(40000, 39)};
  CoderSettings settings = smallSettings(BlockKinds::kMixed);
  for (bool solid : {true, false}) {
    std::vector<Bytes> packed = pack(settings, 0, files, solid);
    roundTrip(files, packed, solid, solid ? "solid" : "separate");
    // Both kinds were used, and the mix is smaller than either alone.
    CoderSettings lz = settings, ppm = settings;
    lz.kinds = BlockKinds::kLz;
    ppm.kinds = BlockKinds::kPpm;
    size_t mixed = total(packed), lzOnly = total(pack(lz, 0, files, solid)), ppmOnly = total(pack(ppm, 0, files, solid));
    EXPECT_LT(mixed, lzOnly) << solid;
    EXPECT_LT(mixed, ppmOnly) << solid;
  }
}

// The byte counts per kind follow the data: a stream of text and random
// bytes in turn puts each where it belongs.
TEST_F(StreamEncoderTest, EachUnitGoesToTheSmallerKind) {
  CoderSettings settings = smallSettings(BlockKinds::kMixed);
  settings.lz.segment = 1 << 20;
  std::vector<Bytes> files = {ppmdata::text(100000, 40), ppmdata::random(80000, 41), ppmdata::text(120000, 42)};
  KindBytes kinds;
  pack(settings, 0, files, true, 50000, &kinds);
  EXPECT_EQ(kinds.ppm, files[0].size() + files[2].size());
  EXPECT_EQ(kinds.lz, files[1].size());
}

// Units whose kind the last trial settles go that way untried; their bytes
// still reach the model's match history, so that later PPM matches into
// them and beyond them have the decoder's distances: text (PPM's), then
// picks from a pool of random 40-byte strings (LZ's by far: a match each;
// the units after the first untried), then text that repeats stretches of
// the first text and of an untried unit.
TEST_F(StreamEncoderTest, UntriedUnitsReachTheModelsHistory) {
  CoderSettings settings = smallSettings(BlockKinds::kMixed);
  settings.lz.segment = 1 << 20;
  Bytes text = ppmdata::text(72000, 43);
  Bytes pool = ppmdata::random(2000 * 40, 44);
  Bytes picks = pool;
  std::mt19937 rng(45);
  while (picks.size() < pool.size() + 5 * settings.unitBytes) {
    size_t at = rng() % 2000 * 40;
    picks.insert(picks.end(), pool.begin() + at, pool.begin() + at + 40);
  }
  const size_t late = pool.size() + 4 * settings.unitBytes;
  Bytes repeats = concat({ppmdata::text(20000, 46), Bytes(text.begin() + 30000, text.begin() + 32000),
                          ppmdata::text(20000, 47), Bytes(picks.begin() + late, picks.begin() + late + 3000),
                          ppmdata::text(20000, 48)});
  std::vector<Bytes> files = {text, picks, repeats};
  for (uint32_t threads : {0u, 2u}) {
    KindBytes kinds;
    std::vector<Bytes> packed = pack(settings, threads, files, true, 50000, &kinds);
    roundTrip(files, packed, true, "threads " + std::to_string(threads));
    EXPECT_GE(kinds.ppm, text.size() + repeats.size());
    EXPECT_GE(kinds.lz, picks.size() - pool.size());
  }
}

} // namespace
