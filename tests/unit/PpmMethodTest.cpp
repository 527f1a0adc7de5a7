// zop's "ppm" and "auto" methods as the archive writer drives them: entry
// by entry, data in pieces, solid or not; every entry's packed data goes
// through the LZ decoder.
#include <gtest/gtest.h>

#include "tests/unit/LzHarness.h"
#include "tests/unit/PpmTestData.h"
#include "tests/unit/TestHost.h"
#include "writer/ppm/AutoMethod.h"
#include "writer/ppm/MethodChoice.h"
#include "writer/ppm/PpmMethod.h"

namespace {

class PpmMethodTest : public ::testing::Test {
protected:
  void SetUp() override { resetTestHost(); }

  // Packs the entries with `method` (solid after the first when `solid`),
  // feeding each in pieces of 70,000 bytes, and decodes them.
  void packAndCheck(zop::Method& method, const std::vector<PpmBytes>& entries, bool solid) {
    for (size_t i = 0; i < entries.size(); i++) {
      bool continues = solid && i > 0;
      std::unique_ptr<zop::MethodEncoder> encoder = method.startEntry(continues);
      PpmBytes packed, piece;
      const PpmBytes& data = entries[i];
      for (size_t at = 0; at < data.size(); at += 70000) {
        piece.clear();
        encoder->encode(data.data() + at, std::min<size_t>(70000, data.size() - at), piece);
        packed.insert(packed.end(), piece.begin(), piece.end());
      }
      encoder->finish(packed);
      sizes.push_back(packed.size());
      EXPECT_TRUE(h.decode(packed, data.size(), continues) == data) << "entry " << i;
    }
  }

  zop::ppm::PpmSettings small() {
    zop::ppm::PpmSettings s;
    s.order = 6;
    s.memoryMb = 8;
    return s;
  }

  LzHarness h{4u << 20};
  std::vector<size_t> sizes; // packed size of each entry
};

TEST_F(PpmMethodTest, PpmMethodSolidAndNot) {
  std::vector<PpmBytes> entries = {ppmdata::text(150000, 1), PpmBytes(), ppmdata::source(90000, 2),
                                   ppmdata::text(150000, 1)};
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid);
    sizes.clear();
    zop::PpmMethod method(small());
    packAndCheck(method, entries, solid);
    // The repeated entry costs almost nothing only in a solid archive.
    EXPECT_EQ(sizes[3] * 20 < sizes[0], solid);
  }
}

TEST_F(PpmMethodTest, AutoTakesTheSmallerCodingPerFile) {
  // Text goes to PPM; random bytes go to LZ (PPM pays for escaping to
  // order 0 at every byte, LZ's literal code is nearly flat).
  zop::AutoMethod method(3, true, small());
  packAndCheck(method, {ppmdata::text(120000, 3), ppmdata::random(100000, 8), ppmdata::source(60000, 4)}, false);
  EXPECT_EQ(method.ppmFiles(), 2u);
  EXPECT_EQ(method.lzFiles(), 1u);
}

TEST_F(PpmMethodTest, AutoMeasuresLargeFilesOnASample) {
  // Larger than the sample: the winner codes the file again from the start.
  PpmBytes big = ppmdata::text(300000, 5);
  zop::AutoMethod method(1, false, small(), 100000);
  packAndCheck(method, {big}, false);
  EXPECT_EQ(method.ppmFiles(), 1u);
}

TEST_F(PpmMethodTest, AutoInASolidArchiveFollowsTheFirstFile) {
  PpmBytes pattern = ppmdata::random(60000, 9);
  zop::AutoMethod method(3, true, small());
  packAndCheck(method, {ppmdata::text(100000, 6), pattern, ppmdata::text(50000, 7)}, true);
  EXPECT_EQ(method.ppmFiles(), 3u);
  zop::AutoMethod other(3, true, small());
  packAndCheck(other, {pattern, ppmdata::text(100000, 6)}, true);
  EXPECT_EQ(other.lzFiles(), 2u);
}

TEST_F(PpmMethodTest, OptionValues) {
  struct Case {
    const char* text;
    bool order, memory;
  } cases[] = {{"2", true, true},   {"16", true, true}, {"19", true, true},  {"64", true, true},
               {"1", false, true},  {"17", false, true}, {"65", false, true}, {"256", false, true},
               {"257", false, false}, {"0", false, false}, {"x", false, false}, {"", false, false}};
  for (const Case& c : cases) {
    uint32_t value;
    std::string error;
    EXPECT_EQ(zop::parsePpmOrder(c.text, &value, &error), c.order) << c.text;
    EXPECT_EQ(zop::parsePpmMemory(c.text, &value, &error), c.memory) << c.text;
  }
  std::string error;
  EXPECT_EQ(zop::methodForName("zip", 3, true, small(), &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_STREQ(zop::methodForName("ppm", 3, true, small(), &error)->name(), "ppm");
  EXPECT_STREQ(zop::methodForName("auto", 3, true, small(), &error)->name(), "auto");
  EXPECT_STREQ(zop::methodForName("ppm", 0, true, small(), &error)->name(), "stored");
}

} // namespace
