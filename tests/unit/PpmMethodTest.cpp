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
  PpmBytes text = ppmdata::text(120000, 3), noise = ppmdata::random(100000, 8), code = ppmdata::source(60000, 4);
  zop::AutoMethod method(3, true, small());
  packAndCheck(method, {text, noise, code}, false);
  EXPECT_EQ(method.ppmBytes(), text.size() + code.size());
  EXPECT_EQ(method.lzBytes(), noise.size());
}

// The block kind changes within a file wherever the data changes: each
// unit of data is measured both ways.
TEST_F(PpmMethodTest, AutoSwitchesBlockKindWithinAFile) {
  PpmBytes file = ppmdata::text(300000, 5);
  PpmBytes noise = ppmdata::random(300000, 10), more = ppmdata::source(300000, 11);
  file.insert(file.end(), noise.begin(), noise.end());
  file.insert(file.end(), more.begin(), more.end());
  zop::CoderSettings settings = zop::AutoMethod(3, true, small()).coderSettings();
  settings.unitBytes = 64 << 10;
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid);
    zop::StreamMethod method(settings, "auto", 0x33);
    packAndCheck(method, {ppmdata::text(1000, 12), file, ppmdata::random(5000, 13)}, solid);
    // Units that hold random bytes go to LZ, the text and source around them to PPM.
    EXPECT_GE(method.ppmBytes(), 600000u - 2 * settings.unitBytes);
    EXPECT_GE(method.lzBytes(), 300000u - 2 * settings.unitBytes);
  }
}

// In a solid archive every file still gets the kind that suits it: the
// first file does not decide for the group.
TEST_F(PpmMethodTest, AutoInASolidArchiveChoosesPerFile) {
  PpmBytes pattern = ppmdata::random(60000, 9), text = ppmdata::text(100000, 6), more = ppmdata::text(50000, 7);
  zop::AutoMethod method(3, true, small());
  packAndCheck(method, {text, pattern, more}, true);
  EXPECT_EQ(method.ppmBytes(), text.size() + more.size());
  EXPECT_EQ(method.lzBytes(), pattern.size());
  zop::AutoMethod other(3, true, small());
  packAndCheck(other, {pattern, text}, true);
  EXPECT_EQ(other.lzBytes(), pattern.size());
  EXPECT_EQ(other.ppmBytes(), text.size());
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
