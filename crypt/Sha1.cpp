// SHA-1 with a copy mode and an in-place mode (see Sha1.h).
//
// The update keeps the classic structure: when the buffered bytes and the new
// ones reach 64, the buffer is filled and transformed, every further complete
// block is transformed directly from the caller's bytes, and the rest is kept
// in the buffer. Which blocks come "directly from the caller" is therefore
// fixed by the byte count hashed so far, and that is what decides which
// bytes the in-place mode rewrites.
//
// Each transform reads its 64-byte block and writes the last sixteen
// expanded message words (64..79, little-endian) to a target: the block
// itself in in-place mode, the context's workspace in copy mode. The result
// is the same as running the expansion on the block where it lies (or on a
// copy of it in the workspace) with a 16-word ring, whose slot j ends up
// holding word 64 + j.
#include "crypt/Sha1.h"

#include "crypt/CpuFeatures.h"
#include "platform/Memory.h"

#define OSTREL_SHA1_HARDWARE OSTREL_X86_FEATURES

namespace {

// ===========================================================================
// Byte helpers
// ===========================================================================

inline uint32_t rol(uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }

inline uint32_t loadBigEndian(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

inline void storeLittleEndian(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// Word-at-a-time copy for the short runs the update moves into its buffer
// (the key derivation does this twice per round, so a byte loop shows).
typedef size_t __attribute__((may_alias, aligned(1))) UnalignedWord;

inline void copyShort(uint8_t* dst, const uint8_t* src, size_t n) {
  while (n >= sizeof(size_t)) {
    *reinterpret_cast<UnalignedWord*>(dst) = *reinterpret_cast<const UnalignedWord*>(src);
    dst += sizeof(size_t);
    src += sizeof(size_t);
    n -= sizeof(size_t);
  }
  while (n-- != 0) *dst++ = *src++;
}

// ===========================================================================
// Portable transform
// ===========================================================================

// Round steps over the 16-word ring w; word t lives in slot t % 16 and is
// computed from slots t-3, t-8, t-14 and t-16 (the slot it replaces).
#define SHA1_EXPAND(i) \
  (w[(i)&15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
#define SHA1_R0(v, x, y, z, u, i) \
  u += ((x & (y ^ z)) ^ z) + w[i] + 0x5A827999u + rol(v, 5); \
  x = rol(x, 30);
#define SHA1_R1(v, x, y, z, u, i) \
  u += ((x & (y ^ z)) ^ z) + SHA1_EXPAND(i) + 0x5A827999u + rol(v, 5); \
  x = rol(x, 30);
#define SHA1_R2(v, x, y, z, u, i) \
  u += (x ^ y ^ z) + SHA1_EXPAND(i) + 0x6ED9EBA1u + rol(v, 5); \
  x = rol(x, 30);
#define SHA1_R3(v, x, y, z, u, i) \
  u += (((x | y) & z) | (x & y)) + SHA1_EXPAND(i) + 0x8F1BBCDCu + rol(v, 5); \
  x = rol(x, 30);
#define SHA1_R4(v, x, y, z, u, i) \
  u += (x ^ y ^ z) + SHA1_EXPAND(i) + 0xCA62C1D6u + rol(v, 5); \
  x = rol(x, 30);

void transformPortable(uint32_t state[5], const uint8_t* block, uint8_t* expandedOut) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = loadBigEndian(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

  SHA1_R0(a, b, c, d, e, 0) SHA1_R0(e, a, b, c, d, 1) SHA1_R0(d, e, a, b, c, 2)
  SHA1_R0(c, d, e, a, b, 3) SHA1_R0(b, c, d, e, a, 4) SHA1_R0(a, b, c, d, e, 5)
  SHA1_R0(e, a, b, c, d, 6) SHA1_R0(d, e, a, b, c, 7) SHA1_R0(c, d, e, a, b, 8)
  SHA1_R0(b, c, d, e, a, 9) SHA1_R0(a, b, c, d, e, 10) SHA1_R0(e, a, b, c, d, 11)
  SHA1_R0(d, e, a, b, c, 12) SHA1_R0(c, d, e, a, b, 13) SHA1_R0(b, c, d, e, a, 14)
  SHA1_R0(a, b, c, d, e, 15) SHA1_R1(e, a, b, c, d, 16) SHA1_R1(d, e, a, b, c, 17)
  SHA1_R1(c, d, e, a, b, 18) SHA1_R1(b, c, d, e, a, 19)

  SHA1_R2(a, b, c, d, e, 20) SHA1_R2(e, a, b, c, d, 21) SHA1_R2(d, e, a, b, c, 22)
  SHA1_R2(c, d, e, a, b, 23) SHA1_R2(b, c, d, e, a, 24) SHA1_R2(a, b, c, d, e, 25)
  SHA1_R2(e, a, b, c, d, 26) SHA1_R2(d, e, a, b, c, 27) SHA1_R2(c, d, e, a, b, 28)
  SHA1_R2(b, c, d, e, a, 29) SHA1_R2(a, b, c, d, e, 30) SHA1_R2(e, a, b, c, d, 31)
  SHA1_R2(d, e, a, b, c, 32) SHA1_R2(c, d, e, a, b, 33) SHA1_R2(b, c, d, e, a, 34)
  SHA1_R2(a, b, c, d, e, 35) SHA1_R2(e, a, b, c, d, 36) SHA1_R2(d, e, a, b, c, 37)
  SHA1_R2(c, d, e, a, b, 38) SHA1_R2(b, c, d, e, a, 39)

  SHA1_R3(a, b, c, d, e, 40) SHA1_R3(e, a, b, c, d, 41) SHA1_R3(d, e, a, b, c, 42)
  SHA1_R3(c, d, e, a, b, 43) SHA1_R3(b, c, d, e, a, 44) SHA1_R3(a, b, c, d, e, 45)
  SHA1_R3(e, a, b, c, d, 46) SHA1_R3(d, e, a, b, c, 47) SHA1_R3(c, d, e, a, b, 48)
  SHA1_R3(b, c, d, e, a, 49) SHA1_R3(a, b, c, d, e, 50) SHA1_R3(e, a, b, c, d, 51)
  SHA1_R3(d, e, a, b, c, 52) SHA1_R3(c, d, e, a, b, 53) SHA1_R3(b, c, d, e, a, 54)
  SHA1_R3(a, b, c, d, e, 55) SHA1_R3(e, a, b, c, d, 56) SHA1_R3(d, e, a, b, c, 57)
  SHA1_R3(c, d, e, a, b, 58) SHA1_R3(b, c, d, e, a, 59)

  SHA1_R4(a, b, c, d, e, 60) SHA1_R4(e, a, b, c, d, 61) SHA1_R4(d, e, a, b, c, 62)
  SHA1_R4(c, d, e, a, b, 63) SHA1_R4(b, c, d, e, a, 64) SHA1_R4(a, b, c, d, e, 65)
  SHA1_R4(e, a, b, c, d, 66) SHA1_R4(d, e, a, b, c, 67) SHA1_R4(c, d, e, a, b, 68)
  SHA1_R4(b, c, d, e, a, 69) SHA1_R4(a, b, c, d, e, 70) SHA1_R4(e, a, b, c, d, 71)
  SHA1_R4(d, e, a, b, c, 72) SHA1_R4(c, d, e, a, b, 73) SHA1_R4(b, c, d, e, a, 74)
  SHA1_R4(a, b, c, d, e, 75) SHA1_R4(e, a, b, c, d, 76) SHA1_R4(d, e, a, b, c, 77)
  SHA1_R4(c, d, e, a, b, 78) SHA1_R4(b, c, d, e, a, 79)

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  for (int j = 0; j < 16; j++) storeLittleEndian(expandedOut + 4 * j, w[j]);
}

#undef SHA1_EXPAND
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4

// ===========================================================================
// Transform on the SHA extensions (x86)
// ===========================================================================
#if OSTREL_SHA1_HARDWARE

typedef int Vec4 __attribute__((vector_size(16)));
typedef int UnalignedVec4 __attribute__((vector_size(16), aligned(1), may_alias));
typedef unsigned int WrapVec4 __attribute__((vector_size(16)));
typedef char Vec16 __attribute__((vector_size(16)));

#define OSTREL_SHA_TARGET __attribute__((target("sha,ssse3")))
// The 32-bit module cannot count on a 16-byte aligned stack from its callers.
#if defined(__i386__)
#define OSTREL_SHA_ALIGN __attribute__((force_align_arg_pointer))
#else
#define OSTREL_SHA_ALIGN
#endif

// Lane-wise addition modulo 2^32.
OSTREL_SHA_TARGET inline Vec4 addWords(Vec4 a, Vec4 b) { return (Vec4)((WrapVec4)a + (WrapVec4)b); }

// Four message words of a block, lane 3 holding the first (the order the
// SHA instructions expect): all sixteen bytes reversed.
OSTREL_SHA_TARGET inline Vec4 loadMessageWords(const uint8_t* p) {
  Vec16 bytes = (Vec16)*reinterpret_cast<const UnalignedVec4*>(p);
  return (Vec4)__builtin_shufflevector(bytes, bytes, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                       3, 2, 1, 0);
}

// Four expanded words (lane 3 first) as four little-endian numbers.
OSTREL_SHA_TARGET inline void storeExpandedWords(uint8_t* p, Vec4 words) {
  *reinterpret_cast<UnalignedVec4*>(p) = __builtin_shufflevector(words, words, 3, 2, 1, 0);
}

// The transform on the SHA instructions: sha1rnds4 runs four rounds on
// A..D (lanes 3..0) with E + W folded into its second operand, sha1nexte
// derives the next E from the A of four rounds before, and sha1msg1/msg2
// compute the message schedule.
//
// The message is expanded four words at a time in m[0..3], group g (words
// 4g..4g+3) replacing group g - 4 in m[g % 4]; each group feeds four rounds.
// After the last group, m[k] holds words 64 + 4k .. 67 + 4k.
#define SHA1_GROUP(g, f)                                                                     \
  if ((g) >= 4)                                                                              \
    m[(g)&3] = __builtin_ia32_sha1msg2(                                                      \
        __builtin_ia32_sha1msg1(m[(g)&3], m[((g) + 1) & 3]) ^ m[((g) + 2) & 3],              \
        m[((g) + 3) & 3]);                                                                   \
  e = (g) == 0 ? addWords(e, m[0]) : __builtin_ia32_sha1nexte(previous, m[(g)&3]);           \
  previous = abcd;                                                                           \
  abcd = __builtin_ia32_sha1rnds4(abcd, e, f);

OSTREL_SHA_TARGET OSTREL_SHA_ALIGN void transformHardware(uint32_t state[5], const uint8_t* block,
                                                          uint8_t* expandedOut) {
  const Vec4 abcdStart = {(int)state[3], (int)state[2], (int)state[1], (int)state[0]};
  const Vec4 eStart = {0, 0, 0, (int)state[4]};
  Vec4 m[4] = {loadMessageWords(block), loadMessageWords(block + 16),
               loadMessageWords(block + 32), loadMessageWords(block + 48)};
  Vec4 abcd = abcdStart, e = eStart, previous = abcdStart;

  SHA1_GROUP(0, 0) SHA1_GROUP(1, 0) SHA1_GROUP(2, 0) SHA1_GROUP(3, 0) SHA1_GROUP(4, 0)
  SHA1_GROUP(5, 1) SHA1_GROUP(6, 1) SHA1_GROUP(7, 1) SHA1_GROUP(8, 1) SHA1_GROUP(9, 1)
  SHA1_GROUP(10, 2) SHA1_GROUP(11, 2) SHA1_GROUP(12, 2) SHA1_GROUP(13, 2) SHA1_GROUP(14, 2)
  SHA1_GROUP(15, 3) SHA1_GROUP(16, 3) SHA1_GROUP(17, 3) SHA1_GROUP(18, 3) SHA1_GROUP(19, 3)

  e = __builtin_ia32_sha1nexte(previous, eStart);
  abcd = addWords(abcd, abcdStart);
  state[0] = (uint32_t)abcd[3];
  state[1] = (uint32_t)abcd[2];
  state[2] = (uint32_t)abcd[1];
  state[3] = (uint32_t)abcd[0];
  state[4] = (uint32_t)e[3];
  for (int k = 0; k < 4; k++) storeExpandedWords(expandedOut + 16 * k, m[k]);
}

#undef SHA1_GROUP

#endif // OSTREL_SHA1_HARDWARE

// ===========================================================================
// Transform selection
// ===========================================================================

enum : uint8_t { kEngineUnchosen = 0, kEnginePortable = 1, kEngineHardware = 2 };

struct Sha1Engine {
  uint8_t hardware; // kEngineUnchosen until the processor was asked; then what it offers
  uint8_t active;   // the transform in use; kEngineUnchosen until the first transform
};

// Zero-filled until first use (no static constructor).
Sha1Engine sha1Engine;

uint8_t hardwareEngine() {
  if (sha1Engine.hardware == kEngineUnchosen) {
#if OSTREL_SHA1_HARDWARE
    sha1Engine.hardware = processorHasShaExtensions() ? kEngineHardware : kEnginePortable;
#else
    sha1Engine.hardware = kEnginePortable;
#endif
  }
  return sha1Engine.hardware;
}

inline void transform(uint32_t state[5], const uint8_t* block, uint8_t* expandedOut) {
  if (sha1Engine.active == kEngineUnchosen) sha1Engine.active = hardwareEngine();
#if OSTREL_SHA1_HARDWARE
  if (sha1Engine.active == kEngineHardware) {
    transformHardware(state, block, expandedOut);
    return;
  }
#endif
  transformPortable(state, block, expandedOut);
}

} // namespace

bool sha1HardwareAvailable() { return hardwareEngine() == kEngineHardware; }

void sha1ForcePortable(bool portable) {
  sha1Engine.active = portable ? (uint8_t)kEnginePortable : hardwareEngine();
}

// ===========================================================================
// Hash
// ===========================================================================

void sha1Start(Sha1Context& ctx) {
  ctx.state[0] = 0x67452301u;
  ctx.state[1] = 0xEFCDAB89u;
  ctx.state[2] = 0x98BADCFEu;
  ctx.state[3] = 0x10325476u;
  ctx.state[4] = 0xC3D2E1F0u;
  ctx.count[0] = ctx.count[1] = 0;
}

void sha1Update(Sha1Context& ctx, uint8_t* data, size_t count, bool copyMode) {
  size_t used = (ctx.count[0] >> 3) & 63;
  uint64_t bits = (uint64_t)count << 3;
  uint32_t low = ctx.count[0] + (uint32_t)bits;
  ctx.count[1] += (uint32_t)(bits >> 32) + (low < ctx.count[0] ? 1 : 0);
  ctx.count[0] = low;

  size_t i = 0;
  if (used + count >= 64) {
    i = 64 - used;
    copyShort(ctx.buffer + used, data, i);
    transform(ctx.state, ctx.buffer, copyMode ? ctx.workspace : ctx.buffer);
    for (; i + 63 < count; i += 64)
      transform(ctx.state, data + i, copyMode ? ctx.workspace : data + i);
    used = 0;
  }
  copyShort(ctx.buffer + used, data + i, count - i);
}

void sha1Finish(Sha1Context& ctx, uint32_t digest[5], bool copyMode) {
  uint8_t length[8];
  for (int i = 0; i < 4; i++) {
    length[i] = (uint8_t)(ctx.count[1] >> (24 - 8 * i));
    length[4 + i] = (uint8_t)(ctx.count[0] >> (24 - 8 * i));
  }
  // 0x80, then zeros up to 56 bytes modulo 64 (1 to 64 bytes in all).
  uint8_t padding[64];
  size_t used = (ctx.count[0] >> 3) & 63;
  size_t padCount = used < 56 ? 56 - used : 120 - used;
  padding[0] = 0x80;
  memFill(padding + 1, 0, padCount - 1);
  sha1Update(ctx, padding, padCount, copyMode);
  sha1Update(ctx, length, 8, copyMode);
  for (int i = 0; i < 5; i++) digest[i] = ctx.state[i];
  if (copyMode) memWipe(ctx.workspace, sizeof ctx.workspace);
}
