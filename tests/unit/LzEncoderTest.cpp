// The LZ encoder against the core's decoder: every level over text, code,
// random data, runs, records and files beyond the window; solid groups;
// filters on and off; and the encoder's parts on their own - length-limited
// Huffman codes, the block coder with every kind of command, the x86 and
// delta transforms, and the standard filter programs (their length, CRC and
// check byte, and the genuine ones run on the filter machine).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <queue>
#include <random>
#include <string>

#include "crypt/Crc32.h"
#include "tests/unit/LzHarness.h"
#include "tests/unit/TestHost.h"
#include "unpack/FilterVm.h"
#include "unpack/Filters.h"
#include "unpack/StandardFilters.h"
#include "unpack/VmMemory.h"
#include "writer/lz/BlockCoder.h"
#include "writer/lz/BlockPlanner.h"
#include "writer/lz/DeltaFilter.h"
#include "writer/lz/HuffmanBuilder.h"
#include "writer/lz/LzEncoder.h"
#include "writer/lz/StandardFilterCode.h"
#include "writer/lz/X86Filter.h"

namespace {

using namespace zop::lz;
typedef std::vector<uint8_t> Bytes;

// ===========================================================================
// Test data
// ===========================================================================

Bytes randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (uint8_t& x : b) x = (uint8_t)rng();
  return b;
}

// Words of a small vocabulary, the frequent ones far more often, in lines.
Bytes textBytes(size_t size, uint32_t seed) {
  static const char* words[] = {"the", "of", "and", "a", "to", "in", "is", "you", "that", "it", "he", "was",
                                "for", "on", "are", "as", "with", "his", "they", "at", "be", "this", "have",
                                "from", "or", "one", "had", "by", "word", "but", "not", "what", "all",
                                "were", "we", "when", "your", "can", "said", "there", "use", "an", "each",
                                "which", "she", "do", "how", "their", "if", "will", "up", "other", "about"};
  const size_t count = sizeof(words) / sizeof(words[0]);
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    size_t w = (size_t)(count * std::pow((rng() % 10000) / 10000.0, 3));
    s += words[w];
    s += rng() % 12 == 0 ? ".\n" : " ";
  }
  return Bytes(s.begin(), s.begin() + (long)size);
}

// Runs of one byte, of 1 to 5,000 bytes each.
Bytes runBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < size) b.insert(b.end(), std::min<size_t>(1 + rng() % 5000, size - b.size()), (uint8_t)rng());
  return b;
}

// 12-byte records of slowly changing numbers.
Bytes recordBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  uint32_t a = 1000, c = 70000;
  while (b.size() < size) {
    a += rng() % 7;
    c += rng() % 300 - 150;
    uint32_t fields[3] = {a, c, a ^ (c >> 3)};
    for (uint32_t f : fields)
      for (int k = 0; k < 4; k++) b.push_back((uint8_t)(f >> (8 * k)));
  }
  b.resize(size);
  return b;
}

Bytes readFile(const std::string& path, size_t most = SIZE_MAX) {
  std::ifstream in(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() > most) b.resize(most);
  return b;
}

uint32_t get32(const Bytes& b, size_t at) {
  return at + 4 <= b.size() ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24 : 0;
}

// A PE image of 100 KiB to 600 KiB from the machine's Wine whose code
// sections make up at least 40% of it, or empty.
Bytes somePeImage() {
  const char* dirs[] = {"/usr/lib/wine/x86_64-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                        "/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/wine/i386-windows"};
  for (const char* dir : dirs) {
    DIR* d = opendir(dir);
    if (d == nullptr) continue;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::string path = std::string(dir) + "/" + n;
      struct stat st;
      if (n.size() < 5 || n.substr(n.size() - 4) != ".dll" || stat(path.c_str(), &st) != 0) continue;
      if (st.st_size < 100000 || st.st_size > 600000) continue;
      Bytes b = readFile(path, 4096);
      if (b[0] != 'M' || b[1] != 'Z') continue;
      uint32_t pe = get32(b, 0x3C), sections = get32(b, pe + 6) & 0xFFFF;
      size_t table = pe + 24 + (get32(b, pe + 20) & 0xFFFF);
      uint64_t code = 0;
      for (uint32_t s = 0; s < sections; s++)
        if (get32(b, table + 40 * s + 36) & 0x20000020u) code += get32(b, table + 40 * s + 16);
      if (code * 10 >= (uint64_t)st.st_size * 4) return readFile(path);
    }
  }
  return Bytes();
}

// A 16-bit stereo PCM WAV file with two tones.
Bytes wavFile(uint32_t frames) {
  Bytes b;
  auto put32 = [&](uint32_t v) {
    for (int k = 0; k < 4; k++) b.push_back((uint8_t)(v >> (8 * k)));
  };
  auto put16 = [&](uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put32(36 + frames * 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  put16(1);
  put16(2);
  put32(44100);
  put32(44100 * 4);
  put16(4);
  put16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(frames * 4);
  std::mt19937 rng(5);
  for (uint32_t i = 0; i < frames; i++) {
    double t = i / 44100.0;
    put16((uint16_t)(int16_t)(9000 * std::sin(2 * M_PI * 440 * t) + (int)(rng() % 64)));
    put16((uint16_t)(int16_t)(7000 * std::sin(2 * M_PI * 660 * t) + (int)(rng() % 64)));
  }
  return b;
}

// ===========================================================================
// Encoding and decoding
// ===========================================================================

// Packs the files one after the other (solid: one stream), feeding each in
// pieces of `piece` bytes.
std::vector<Bytes> encodeFiles(LzEncoder& encoder, const std::vector<Bytes>& files, bool solid,
                               size_t piece = 100000) {
  std::vector<Bytes> packed;
  for (size_t i = 0; i < files.size(); i++) {
    encoder.startFile(solid && i > 0);
    Bytes out;
    for (size_t at = 0; at < files[i].size(); at += piece)
      encoder.write(files[i].data() + at, std::min(piece, files[i].size() - at), out);
    encoder.finishFile(out);
    packed.push_back(out);
  }
  return packed;
}

std::vector<Bytes> encodeFiles(int level, bool filters, const std::vector<Bytes>& files, bool solid) {
  LzEncoder encoder(level, filters);
  return encodeFiles(encoder, files, solid);
}

size_t totalSize(const std::vector<Bytes>& files) {
  size_t n = 0;
  for (const Bytes& f : files) n += f.size();
  return n;
}

class LzEncoderTest : public ::testing::Test {
protected:
  void SetUp() override { resetTestHost(); }

  // Decodes every packed file with one decoder (solid: as one group) and
  // compares it with the original; returns the total packed size.
  size_t roundTrip(const std::vector<Bytes>& files, const std::vector<Bytes>& packed, bool solid,
                   const std::string& what) {
    LzHarness h(totalSize(files) + 1024);
    for (size_t i = 0; i < files.size(); i++) {
      Bytes out = h.decode(packed[i], files[i].size(), solid && i > 0);
      EXPECT_TRUE(out == files[i]) << what << ": file " << i << " of " << files.size() << " (" << files[i].size()
                                   << " bytes, decoded " << out.size() << ")";
    }
    return totalSize(packed);
  }
  size_t roundTrip(int level, bool filters, const std::vector<Bytes>& files, bool solid, const std::string& what) {
    return roundTrip(files, encodeFiles(level, filters, files, solid), solid,
                     what + " at level " + std::to_string(level));
  }
};

// ===========================================================================
// Round trips
// ===========================================================================

TEST_F(LzEncoderTest, EveryLevelRoundTripsEveryKindOfData) {
  struct Case {
    const char* name;
    Bytes data;
    double mostRatio; // packed / original at every level (a bound that real compression meets)
  };
  Bytes mixed = textBytes(40000, 3);
  Bytes noise = randomBytes(20000, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 30000); // a far repeat
  const Case cases[] = {
      {"empty", {}, 0},
      {"one byte", {'x'}, 0},
      {"three bytes", {1, 2, 3}, 0},
      {"text", textBytes(150000, 1), 0.40},
      {"random", randomBytes(50000, 2), 1.01},
      {"runs", runBytes(200000, 3), 0.05},
      {"records", recordBytes(60000, 4), 0.75},
      {"mixed", mixed, 0.60},
      {"ELF executable", readFile("/bin/ls", 150000), 0.60},
  };
  for (int level = 1; level <= 5; level++) {
    for (const Case& c : cases) {
      size_t packed = roundTrip(level, true, {c.data}, false, c.name);
      if (c.mostRatio > 0) {
        EXPECT_LE(packed, c.data.size() * c.mostRatio) << c.name << " at level " << level;
      }
    }
  }
}

TEST_F(LzEncoderTest, HigherLevelsPackSmaller) {
  std::vector<Bytes> files = {textBytes(200000, 7), readFile("/bin/ls", 200000)};
  size_t size1 = totalSize(encodeFiles(1, true, files, true));
  size_t size3 = totalSize(encodeFiles(3, true, files, true));
  size_t size5 = totalSize(encodeFiles(5, true, files, true));
  EXPECT_LT(size3, size1);
  EXPECT_LT(size5, size3);
}

// More than the 4 MiB window: the decoder's ring wraps while matches reach
// back across its end, and matches farther back than the window are not
// possible any more.
TEST_F(LzEncoderTest, DataBeyondTheWindowWrapsTheRing) {
  Bytes base = randomBytes(1 << 20, 9);
  Bytes data;
  std::mt19937 rng(10);
  while (data.size() < (4u << 20) + 300000) {
    // Stretches of the 1 MiB base at random places: every one is a match
    // up to 1 MiB back or more, across the ring's end around 4 MiB.
    size_t from = rng() % (base.size() - 70000), n = 1000 + rng() % 60000;
    data.insert(data.end(), base.begin() + (long)from, base.begin() + (long)(from + n));
    data.push_back((uint8_t)rng());
  }
  for (int level : {1, 5}) {
    // Small segments: every 512 KiB a new one starts, with the 4 MiB before
    // it as history. Few links per search keep the binary tree of level 5
    // fast.
    LevelSettings settings = settingsForLevel(level);
    settings.segment = 512 << 10;
    settings.chunk = 128 << 10;
    settings.depth = 8;
    LzEncoder encoder(settings, false);
    size_t packed = roundTrip({data}, encodeFiles(encoder, {data}, false), false, "4.3 MiB at level " + std::to_string(level));
    EXPECT_LT(packed, base.size() * 1.1 + data.size() / 100) << "level " << level;
  }
}

// Later files of a solid group are packed as continuations of the earlier
// ones: a copy costs almost nothing. Empty and tiny files keep the group in
// step.
TEST_F(LzEncoderTest, SolidGroupsMatchEarlierFiles) {
  Bytes a = textBytes(80000, 11), b = randomBytes(30000, 12);
  Bytes c = a;
  c[40000] ^= 0x55; // a copy with one byte changed
  Bytes d = b;
  std::vector<Bytes> files = {a, b, {}, c, {'z'}, d, {}, a};
  for (int level = 1; level <= 5; level++) {
    std::vector<Bytes> solid = encodeFiles(level, true, files, true);
    roundTrip(files, solid, true, "solid group at level " + std::to_string(level));
    // Level 1 looks at few candidates and finds the long match a little later.
    for (size_t i : {3, 5, 7})
      EXPECT_LT(solid[i].size(), level == 1 ? files[i].size() / 100 : 100u) << "file " << i << " at level " << level;
    // Without solid mode the same files start over.
    std::vector<Bytes> separate = encodeFiles(level, true, files, false);
    roundTrip(files, separate, false, "separate files at level " + std::to_string(level));
    EXPECT_GT(separate[3].size(), a.size() / 5);
  }
}

// Many short files: each file's last bytes are searched with little data
// after them, and the next file's data then follows them in the window.
TEST_F(LzEncoderTest, ManyShortFilesInOneSolidGroup) {
  Bytes text = textBytes(400000, 20);
  std::mt19937 rng(21);
  std::vector<Bytes> files;
  for (size_t at = 0; at < text.size();) {
    size_t n = std::min<size_t>(text.size() - at, 1 + rng() % 3000);
    files.emplace_back(text.begin() + (long)at, text.begin() + (long)(at + n));
    at += n;
  }
  for (int level : {1, 3, 5}) roundTrip(level, true, files, true, "short files");
}

// The packed bytes do not depend on how the data is handed over.
TEST_F(LzEncoderTest, PieceSizesDoNotChangeTheOutput) {
  std::vector<Bytes> files = {readFile("/bin/ls", 300000), textBytes(100000, 13)};
  for (int level : {2, 5}) {
    LzEncoder big(level, true), small(level, true);
    EXPECT_EQ(encodeFiles(big, files, true, 1 << 20), encodeFiles(small, files, true, 777)) << "level " << level;
  }
}

// ===========================================================================
// Filters
// ===========================================================================

TEST_F(LzEncoderTest, ExecutablesPackSmallerWithTheX86Filters) {
  struct Case {
    const char* name;
    Bytes data;
    double mostRatio; // filtered / unfiltered
  };
  std::vector<Case> cases = {{"ELF /bin/ls", readFile("/bin/ls"), 0.98}};
  Bytes pe = somePeImage();
  if (!pe.empty()) cases.push_back({"PE image", pe, 0.99});
  for (const Case& c : cases) {
    ASSERT_GT(c.data.size(), 50000u) << c.name;
    size_t filtered = roundTrip(3, true, {c.data}, false, std::string(c.name) + " filtered");
    size_t plain = roundTrip(3, false, {c.data}, false, std::string(c.name) + " unfiltered");
    EXPECT_LT(filtered, plain * c.mostRatio) << c.name;
  }
  if (pe.empty()) GTEST_SKIP() << "no PE image found on this machine; only the ELF case ran";
}

TEST_F(LzEncoderTest, RecordsAndAudioPackSmallerWithTheDeltaFilter) {
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {{"WAV", wavFile(60000)}, {"records", recordBytes(200000, 14)}};
  for (const Case& c : cases) {
    size_t filtered = roundTrip(3, true, {c.data}, false, std::string(c.name) + " filtered");
    size_t plain = roundTrip(3, false, {c.data}, false, std::string(c.name) + " unfiltered");
    EXPECT_LT(filtered, plain * 0.95) << c.name;
  }
}

// Filter programs are defined once per group; a solid group keeps them, a
// new group defines them again. Code embedded in other data is found too.
TEST_F(LzEncoderTest, FilteredFilesInGroups) {
  Bytes elf = readFile("/bin/ls", 200000);
  Bytes embedded = textBytes(70000, 15);
  embedded.insert(embedded.end(), elf.begin() + 20000, elf.begin() + 150000);
  std::vector<Bytes> files = {elf, wavFile(20000), embedded, elf};
  for (bool solid : {true, false}) {
    size_t with = roundTrip(2, true, files, solid, solid ? "solid" : "separate");
    size_t without = roundTrip(2, false, files, solid, solid ? "solid unfiltered" : "separate unfiltered");
    EXPECT_LT(with, without) << (solid ? "solid" : "separate");
  }
}

// When an archive is done the decoder releases its filters: a later file
// that claims to continue a group whose code it filters finds no program and
// does not decode to its bytes; a decoder that kept them decodes it.
TEST_F(LzEncoderTest, ReleasedFiltersAreNotContinued) {
  Bytes elf = readFile("/bin/ls", 200000);
  std::vector<Bytes> files = {Bytes(elf.begin(), elf.begin() + 60000), Bytes(elf.begin() + 60000, elf.begin() + 120000)};
  std::vector<Bytes> packed = encodeFiles(2, true, files, true);
  LzHarness kept(elf.size()), released(elf.size());
  for (LzHarness* h : {&kept, &released}) ASSERT_TRUE(h->decode(packed[0], files[0].size(), false) == files[0]);
  released.decoder->releaseFilters();
  EXPECT_TRUE(kept.decode(packed[1], files[1].size(), true) == files[1]);
  EXPECT_FALSE(released.decode(packed[1], files[1].size(), true) == files[1]);
}

TEST(LzEncoderFilterTest, X86ForwardIsTheDecodersInverse) {
  // Operands around the edges of the converted range, at small and large
  // file positions.
  const uint32_t operands[] = {0,          1,          0x7FFFFF,   0xFFFFFF,   0x1000000,  0xFFFFFFFF,
                               0xFFFFFFFB, 0xFF000000, 0xFF000001, 0x80000000, 0x7FFFFFFF, 0x00FFFFFE};
  const uint32_t offsets[] = {1, 10, 0x12345, 0xFFFFFF, 0x1000000, 0x7FFFFFF0};
  for (uint32_t offset : offsets) {
    for (uint32_t x : operands) {
      uint8_t block[9] = {0x90, 0xE8, (uint8_t)x, (uint8_t)(x >> 8), (uint8_t)(x >> 16), (uint8_t)(x >> 24), 0, 0, 0};
      ASSERT_TRUE(x86Forward(block, sizeof(block), offset - 2, false));
      uint32_t stored = block[2] | block[3] << 8 | block[4] << 16 | (uint32_t)block[5] << 24;
      EXPECT_EQ(x86Restore(stored, offset), x) << std::hex << "operand " << x << " at " << offset;
    }
  }

  // Whole blocks through the decoder's native filter.
  std::mt19937 rng(16);
  for (bool jumps : {false, true}) {
    for (uint32_t length : {0u, 4u, 5u, 9u, 1000u, 0x3B000u}) {
      Bytes block(length);
      for (uint8_t& b : block) b = rng() % 4 == 0 ? (uint8_t)(0xE8 + rng() % 2) : (uint8_t)(rng() % 3 == 0 ? 0 : rng());
      Bytes original = block;
      uint32_t fileOffset = rng() % 100000;
      ASSERT_TRUE(x86Forward(block.data(), length, fileOffset, jumps));
      std::vector<uint8_t> memory(kVmMemoryAlloc, 0);
      std::copy(block.begin(), block.end(), memory.begin());
      uint32_t registers[8] = {0, 0, 0, kVmGlobalAddress, length, 0, fileOffset, kVmStackTop};
      x86CallFilter(memory.data(), registers, jumps);
      EXPECT_TRUE(std::equal(original.begin(), original.end(), memory.begin())) << length << " jumps " << jumps;
    }
  }
}

TEST(LzEncoderFilterTest, DeltaForwardIsTheDecodersInverse) {
  Bytes data = recordBytes(5000, 17);
  for (uint32_t channels : {1u, 3u, 4u, 7u}) {
    uint32_t length = (uint32_t)data.size() / channels * channels;
    std::vector<uint8_t> memory(kVmMemoryAlloc, 0);
    deltaForward(data.data(), length, channels, memory.data());
    uint32_t registers[8] = {channels, 0, 0, kVmGlobalAddress, length, 0, 0, kVmStackTop};
    deltaFilter(memory.data(), registers);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + length, memory.begin() + length)) << channels;
  }
}

// The code sent for each standard filter: rebuilt from its source it is the
// stored code; its length, CRC-32 and check byte make the decoder recognise
// it; and the genuine programs, interpreted by the machine, filter exactly
// as the built-in filters do.
TEST(LzEncoderFilterTest, StandardFilterCodeIsRecognisedAndGenuine) {
  struct Case {
    FilterKind kind;
    uint32_t number;
  };
  const Case cases[] = {{FilterKind::kX86Call, kStandardX86Call},
                        {FilterKind::kX86CallJump, kStandardX86CallJump},
                        {FilterKind::kDelta, kStandardDelta}};
  std::mt19937 rng(18);
  for (const Case& c : cases) {
    const Bytes& code = standardFilterCode(c.kind);
    EXPECT_EQ(buildStandardFilterCode(c.kind), code) << c.number;
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    EXPECT_EQ(code[0], x) << c.number;
    EXPECT_EQ(findStandardFilter((uint32_t)code.size(), ~crcExtend(0xFFFFFFFFu, code.data(), code.size())),
              c.number);
    FilterVm machine;
    FilterProgram recognised{};
    machine.parseProgram(code.data(), (uint32_t)code.size(), recognised);
    ASSERT_GE(recognised.instructions.size(), 1u);
    EXPECT_EQ(recognised.instructions[0].opcode, kOpStandard) << c.number;

    if (!standardFilterIsGenuine(c.kind)) continue;
    Bytes program = standardFilterProgram(c.kind);
    ASSERT_LT(program.size() + 4, code.size());
    EXPECT_TRUE(std::equal(program.begin() + 1, program.end() - 1, code.begin() + 1)) << "the code starts with the program";
    FilterProgram interpreted{};
    machine.parseProgram(program.data(), (uint32_t)program.size(), interpreted);
    ASSERT_NE(interpreted.instructions[0].opcode, kOpStandard);
    machine.allocateMemory();
    for (uint32_t length : {0u, 3u, 4u, 5u, 6u, 64u, 5000u, 0x3BFFFu, 0x3C000u, 0x3C001u, 0xFFFFFFFFu}) {
      Bytes block(std::min<uint32_t>(length, 0x3C000), 0);
      for (uint8_t& b : block) b = rng() % 5 == 0 ? (uint8_t)(0xE8 + rng() % 2) : (uint8_t)(rng() % 2 ? 0xFF : rng());
      uint32_t fileOffset = rng() % 0x2000000;
      // Native result.
      std::vector<uint8_t> expected(kVmMemoryAlloc, 0);
      std::copy(block.begin(), block.end(), expected.begin());
      uint32_t registers[8] = {0, 0, 0, kVmGlobalAddress, length, 0, fileOffset, kVmStackTop};
      runStandardFilter(c.number, expected.data(), registers);
      // Interpreted.
      for (uint32_t i = 0; i < kVmWorkSize; i++) machine.memory[i] = 0;
      machine.setMemory(0, block.data(), (uint32_t)block.size());
      PendingFilter f{};
      f.globalData.resize(kGlobalFixedSize);
      for (size_t i = 0; i < kGlobalFixedSize; i++) f.globalData[i] = 0;
      f.initialRegisters[3] = kVmGlobalAddress;
      f.initialRegisters[4] = length;
      f.initialRegisters[6] = fileOffset;
      vmStore32(f.globalData.data() + kGlobalBlockLength, length);
      machine.executeProgram(interpreted, f);
      EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + block.size(), machine.memory))
          << "filter " << c.number << ", length " << length;
    }
  }
}

// ===========================================================================
// Parts
// ===========================================================================

// An optimal code without a length limit, for comparison (Huffman's
// merging): its bits and its longest code.
std::pair<uint64_t, uint32_t> unlimitedHuffman(const std::vector<uint32_t>& counts) {
  typedef std::pair<uint64_t, uint32_t> Tree; // weight, depth
  std::priority_queue<Tree, std::vector<Tree>, std::greater<Tree>> q;
  for (uint32_t c : counts)
    if (c != 0) q.push({c, 0});
  if (q.size() == 1) return {q.top().first, 1};
  uint64_t bits = 0;
  while (q.size() > 1) {
    Tree a = q.top();
    q.pop();
    Tree b = q.top();
    q.pop();
    bits += a.first + b.first;
    q.push({a.first + b.first, std::max(a.second, b.second) + 1});
  }
  return {bits, q.top().second};
}

TEST(LzEncoderPartsTest, HuffmanLengthsAreLimitedCompleteAndOptimal) {
  struct Case {
    const char* name;
    std::vector<uint32_t> counts;
  };
  std::vector<uint32_t> fibonacci = {1, 1};
  while (fibonacci.size() < 30) fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
  std::vector<uint32_t> flat(299, 7), sparse(60, 0), skewed(299, 1);
  sparse[3] = 10;
  sparse[40] = 1;
  for (size_t i = 0; i < 20; i++) skewed[i] = 1u << (i / 2 + 8);
  const Case cases[] = {
      {"fibonacci", fibonacci}, {"flat", flat}, {"two symbols", sparse}, {"skewed", skewed}, {"one symbol", {0, 5, 0}},
  };
  for (const Case& c : cases) {
    uint32_t n = (uint32_t)c.counts.size();
    std::vector<uint8_t> lengths(n);
    buildCodeLengths(c.counts.data(), n, 15, lengths.data());
    double kraft = 0;
    uint32_t used = 0;
    for (uint32_t s = 0; s < n; s++) {
      EXPECT_LE(lengths[s], 15) << c.name;
      EXPECT_EQ(lengths[s] != 0, c.counts[s] != 0) << c.name << " symbol " << s;
      if (lengths[s] != 0) kraft += std::ldexp(1.0, -lengths[s]), used++;
    }
    if (used > 1) {
      EXPECT_DOUBLE_EQ(kraft, 1.0) << c.name;
    }
    // Where the optimal code fits into 15 bits it is found; where it does
    // not, the limited code costs more, but not much more.
    uint64_t bits = codedBits(c.counts.data(), lengths.data(), n);
    std::pair<uint64_t, uint32_t> best = unlimitedHuffman(c.counts);
    if (best.second <= 15) {
      EXPECT_EQ(bits, best.first) << c.name;
    } else {
      EXPECT_GT(bits, best.first) << c.name;
      EXPECT_LT(bits, best.first * 1.01) << c.name;
    }
  }
}

// Stretches whose statistics differ from their surroundings by too little
// for any one piece of 128 commands to pay for a table set, but by enough
// over the whole stretch (like the code and the data sections of an
// executable): the plan puts its boundaries where the statistics change
// and costs about what blocks cut exactly there cost (its boundaries lie
// on a grid of 64 commands, the changes here do not).
TEST(LzEncoderPartsTest, BlockPlanFindsChangesNoSinglePieceShows) {
  struct Case {
    const char* name;
    std::vector<size_t> changes; // where the kind of commands switches; the last is the end
  };
  const Case cases[] = {{"a long stretch, then a shorter one", {24000, 36000}},
                        {"a stretch inside another", {15000, 25000, 40000}}};
  for (const Case& c : cases) {
    std::mt19937 rng(23);
    std::vector<Command> cmds;
    bool second = false;
    for (size_t end : c.changes) {
      while (cmds.size() < end) {
        if (rng() % 5 == 0) {
          cmds.push_back({kCmdNewMatch, 0, (uint16_t)(4 + rng() % 8), (uint32_t)(100 + rng() % 5000)});
          continue;
        }
        // Literals of a geometric distribution over 48 bytes; in the
        // second kind, one in five comes from 48 other bytes.
        uint32_t base = second && rng() % 5 == 0 ? 'A' : 'a' - 16, s = 0;
        while (s < 47 && rng() % 4 != 0) s++;
        cmds.push_back({kCmdLiteral, (uint8_t)(base + s), 1, 0});
      }
      second = !second;
    }

    std::vector<PlannedBlock> plan;
    planBlocks(cmds.data(), cmds.size(), plan);
    static const uint8_t none[kTableLengths] = {0};
    uint64_t planned = 0;
    std::vector<size_t> boundaries;
    const uint8_t* previous = none;
    size_t at = 0;
    for (const PlannedBlock& b : plan) {
      planned += blockBits(b, cmds.data() + at, previous);
      previous = b.lengths;
      at += b.commands;
      boundaries.push_back(at);
    }
    ASSERT_EQ(at, cmds.size()) << c.name;

    // Blocks cut exactly at the changes.
    uint64_t exact = 0;
    std::vector<PlannedBlock> cut(c.changes.size());
    previous = none;
    at = 0;
    for (size_t i = 0; i < cut.size(); i++) {
      cut[i].commands = (uint32_t)(c.changes[i] - at);
      for (size_t k = at; k < c.changes[i]; k++) cut[i].counts.count(cmds[k]);
      cut[i].counts.main[kSymEndOfBlock]++;
      tableLengths(cut[i].counts, cut[i].lengths);
      exact += blockBits(cut[i], cmds.data() + at, previous);
      previous = cut[i].lengths;
      at = c.changes[i];
    }
    EXPECT_LE(planned, exact + exact / 1000) << c.name;
    for (size_t change : c.changes) {
      bool near = false;
      for (size_t b : boundaries) near = near || (b + 128 >= change && b <= change + 128);
      EXPECT_TRUE(near) << c.name << ": no block boundary near command " << change;
    }
  }
}

// Random command sequences of every kind, executed on a model of the
// decoder's output, written by the block coder over several solid files and
// decoded: runs of long matches with equal low distance bits use the low
// distance repeat symbol.
TEST(LzEncoderPartsTest, BlockCoderWritesEveryKindOfCommand) {
  resetTestHost();
  std::mt19937 rng(19);
  Bytes history;
  MatchState st;
  BlockCoder coder;
  LzHarness h(8 << 20);
  uint32_t sameLowRun = 0, low = 0;
  auto addMatch = [&](std::vector<Command>& cmds, const Command& c) {
    for (uint32_t k = 0; k < c.length; k++) history.push_back(history[history.size() - c.distance]);
    cmds.push_back(c);
    st.apply(c);
  };
  for (int file = 0; file < 4; file++) {
    coder.startFile();
    size_t fileStart = history.size();
    BitWriter bits;
    Bytes packed;
    for (int chunk = 0; chunk < 3; chunk++) {
      std::vector<Command> cmds;
      for (int i = 0; i < 3000 + 300000 * (file == 0 && chunk == 0); i++) {
        uint32_t size = (uint32_t)history.size();
        uint32_t kind = size < 300 ? 0 : rng() % 8;
        if (kind == 0 || (file == 0 && chunk == 0 && i < 300000)) {
          Command c{kCmdLiteral, (uint8_t)(rng() % 16), 1, 0};
          history.push_back(c.literal);
          cmds.push_back(c);
        } else if (kind <= 2) {
          // New match; now and then a run of 20 with equal low bits.
          if (sameLowRun == 0 && rng() % 10 == 0) sameLowRun = 20, low = rng() % 16;
          uint32_t d = 33 + rng() % std::min<uint32_t>(size - 33, rng() % 2 ? 5000 : 400000);
          if (sameLowRun > 0) {
            d = (d & ~15u) + low + 1 + 32;
            if (d > size) d -= 64;
            sameLowRun--;
          }
          uint32_t len = minNewLength(d) + rng() % (maxNewLength(d) - minNewLength(d) + 1);
          if (rng() % 2) len = minNewLength(d) + rng() % 4;
          addMatch(cmds, {kCmdNewMatch, 0, (uint16_t)len, d});
        } else if (kind <= 4) {
          uint32_t r = rng() % 4;
          if (st.recent[r] == 0 || st.recent[r] > size) continue;
          addMatch(cmds, {(uint8_t)(kCmdRecent + r), 0, (uint16_t)(2 + rng() % (rng() % 2 ? 8 : 256)), st.recent[r]});
        } else if (kind == 5) {
          if (st.lastLength == 0 || st.recent[0] == 0) continue;
          addMatch(cmds, {kCmdLastMatch, 0, (uint16_t)st.lastLength, st.recent[0]});
        } else {
          addMatch(cmds, {kCmdShortMatch, 0, 2, (uint32_t)(1 + rng() % 256)});
        }
      }
      std::vector<PlannedBlock> plan;
      planBlocks(cmds.data(), cmds.size(), plan);
      std::vector<uint32_t> sizes;
      for (const PlannedBlock& b : plan) sizes.push_back(b.commands);
      coder.writeBlocks(cmds.data(), sizes, {}, bits);
      bits.takeBytes(packed);
    }
    coder.endFile(bits);
    bits.alignToByte();
    bits.takeBytes(packed);
    Bytes expected(history.begin() + (long)fileStart, history.end());
    Bytes out = h.decode(packed, expected.size(), file > 0);
    EXPECT_TRUE(out == expected) << "file " << file;
    SymbolCounts counts = coder.takeCounts();
    if (file == 0) {
      EXPECT_GT(counts.low[kLowRepeat], 0u);
    }
  }
}

} // namespace
