// PPM blocks end to end: files coded by zop's PPM stream (or hand-built
// from its parts) go through the LZ decoder over a real packed stream.
#include <gtest/gtest.h>

#include "tests/unit/LzHarness.h"
#include "tests/unit/PpmTestData.h"
#include "tests/unit/TestHost.h"
#include "tools/zop/writer/ppm/PpmStream.h"

using zop::ppm::PpmSettings;
using zop::ppm::PpmStream;

namespace {

class PpmTest : public ::testing::Test {
protected:
  void SetUp() override { resetTestHost(); }

  // Codes `files` as one group (solid after the first when `solid`) and
  // checks that each decodes to itself.
  void roundTrip(const std::vector<PpmBytes>& files, const PpmSettings& settings, bool solid = true) {
    PpmStream stream(settings);
    for (size_t f = 0; f < files.size(); f++) {
      const PpmBytes& data = files[f];
      bool continues = solid && f > 0;
      PpmBytes packed;
      stream.startFile(continues, data.data(), std::min<size_t>(data.size(), 65536), packed);
      for (size_t at = 0; at < data.size(); at += 100000)
        stream.encode(data.data() + at, std::min<size_t>(100000, data.size() - at), packed);
      stream.finishFile(packed);
      ASSERT_TRUE(stream.usable());
      PpmBytes out = h.decode(packed, data.size(), continues);
      ASSERT_EQ(out.size(), data.size()) << "file " << f;
      ASSERT_TRUE(out == data) << "file " << f;
      packedTotal += packed.size();
    }
  }

  LzHarness h{64u << 20};
  size_t packedTotal = 0;
};

TEST_F(PpmTest, RoundTripsOfEachKindOfData) {
  struct Case {
    const char* name;
    PpmBytes data;
  } cases[] = {
      {"text", ppmdata::text(300000, 1)},
      {"source", ppmdata::source(300000, 2)},
      {"binary", ppmdata::binary(300000, 3)},
      {"random", ppmdata::random(100000, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PpmSettings s;
    s.order = 6;
    s.memoryMb = 16;
    packedTotal = 0;
    roundTrip({c.data}, s);
  }
}

} // namespace
