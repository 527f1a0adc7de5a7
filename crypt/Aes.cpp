// AES-128 with 32-bit lookup tables computed on first use.
//
// The state is four column words, row r of a column in bits 8r..8r+7 (the
// byte order of the block in memory). A round of the cipher is, per output
// column, four table lookups XORed with the round key: te[r][x] is the
// MixColumns contribution of S-box(x) standing in row r, so one lookup does
// SubBytes and MixColumns for one byte, and choosing the source column per
// row does ShiftRows. The inverse cipher works the same way with td (inverse
// S-box and InvMixColumns) and the inverse row shift; its round keys are
// passed through InvMixColumns so that the key addition can follow the
// mixing, as in the equivalent inverse cipher of FIPS-197.
#include "crypt/Aes.h"

#include "platform/Memory.h"

namespace {

// ===========================================================================
// Tables
// ===========================================================================

struct AesTables {
  uint32_t te[4][256]; // te[r][x]: column contribution of sbox[x] in row r
  uint32_t td[4][256]; // td[r][x]: column contribution of invSbox[x] in row r
  uint8_t sbox[256];
  uint8_t invSbox[256];
  bool ready;          // every table above is final
};

// Zero-filled until built (no static constructor).
AesTables aesTables;

inline uint32_t rotl(uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }

inline uint8_t rotl8(uint8_t v, int bits) { return (uint8_t)((v << bits) | (v >> (8 - bits))); }

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
uint8_t gfMultiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    a = (uint8_t)((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return product;
}

void buildTables() {
  AesTables& t = aesTables;
  // p runs through all non-zero field elements as powers of 3, q through
  // their inverses (powers of 3^-1); the S-box is the affine map of the
  // inverse.
  uint8_t p = 1, q = 1;
  do {
    p = (uint8_t)(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
    q ^= (uint8_t)(q << 1);
    q ^= (uint8_t)(q << 2);
    q ^= (uint8_t)(q << 4);
    if (q & 0x80) q ^= 0x09;
    uint8_t s = (uint8_t)(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
    t.sbox[p] = s;
  } while (p != 1);
  t.sbox[0] = 0x63;
  for (int x = 0; x < 256; x++) t.invSbox[t.sbox[x]] = (uint8_t)x;

  for (int x = 0; x < 256; x++) {
    uint8_t s = t.sbox[x], v = t.invSbox[x];
    // MixColumns column (2 1 1 3) and InvMixColumns column (14 9 13 11)
    // for a byte in row 0; row r is the same rotated by r bytes.
    uint32_t e = (uint32_t)gfMultiply(s, 2) | (uint32_t)s << 8 | (uint32_t)s << 16 |
                 (uint32_t)gfMultiply(s, 3) << 24;
    uint32_t d = (uint32_t)gfMultiply(v, 14) | (uint32_t)gfMultiply(v, 9) << 8 |
                 (uint32_t)gfMultiply(v, 13) << 16 | (uint32_t)gfMultiply(v, 11) << 24;
    for (int r = 0; r < 4; r++) {
      t.te[r][x] = r == 0 ? e : rotl(e, 8 * r);
      t.td[r][x] = r == 0 ? d : rotl(d, 8 * r);
    }
  }
  t.ready = true;
}

inline void ensureTables() {
  if (!aesTables.ready) buildTables();
}

// ===========================================================================
// Byte helpers
// ===========================================================================

inline uint32_t loadWord(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void storeWord(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

inline uint32_t byteOf(uint32_t w, int row) { return (w >> (8 * row)) & 0xFF; }

// SubWord: the S-box on each byte of a word.
inline uint32_t subWord(uint32_t w) {
  const uint8_t* s = aesTables.sbox;
  return (uint32_t)s[byteOf(w, 0)] | (uint32_t)s[byteOf(w, 1)] << 8 |
         (uint32_t)s[byteOf(w, 2)] << 16 | (uint32_t)s[byteOf(w, 3)] << 24;
}

} // namespace

// ===========================================================================
// Key expansion
// ===========================================================================

void aesSetEncryptKey(uint32_t roundKeys[kAesKeyWords], const uint8_t key[16]) {
  ensureTables();
  for (int i = 0; i < 4; i++) roundKeys[i] = loadWord(key + 4 * i);
  uint8_t rcon = 1;
  for (uint32_t i = 4; i < kAesKeyWords; i++) {
    uint32_t temp = roundKeys[i - 1];
    if (i % 4 == 0) {
      // RotWord moves byte 1 into byte 0: a right rotation of the word.
      temp = subWord((temp >> 8) | (temp << 24)) ^ rcon;
      rcon = (uint8_t)((rcon << 1) ^ ((rcon & 0x80) ? 0x1B : 0));
    }
    roundKeys[i] = roundKeys[i - 4] ^ temp;
  }
}

void aesSetDecryptKey(uint32_t roundKeys[kAesKeyWords], const uint8_t key[16]) {
  uint32_t forward[kAesKeyWords];
  aesSetEncryptKey(forward, key);
  const AesTables& t = aesTables;
  for (int round = 0; round <= 10; round++) {
    const uint32_t* src = forward + 4 * (10 - round);
    uint32_t* dst = roundKeys + 4 * round;
    for (int c = 0; c < 4; c++) {
      uint32_t w = src[c];
      if (round != 0 && round != 10) {
        // InvMixColumns: td already applies the inverse S-box, so feed it
        // the S-box of each byte.
        w = t.td[0][t.sbox[byteOf(w, 0)]] ^ t.td[1][t.sbox[byteOf(w, 1)]] ^
            t.td[2][t.sbox[byteOf(w, 2)]] ^ t.td[3][t.sbox[byteOf(w, 3)]];
      }
      dst[c] = w;
    }
  }
  memWipe(forward, sizeof forward);
}

// ===========================================================================
// Blocks
// ===========================================================================

void aesEncryptBlock(const uint32_t roundKeys[kAesKeyWords], const uint8_t in[16],
                     uint8_t out[16]) {
  const AesTables& t = aesTables;
  const uint32_t* rk = roundKeys;
  uint32_t s0 = loadWord(in) ^ rk[0], s1 = loadWord(in + 4) ^ rk[1];
  uint32_t s2 = loadWord(in + 8) ^ rk[2], s3 = loadWord(in + 12) ^ rk[3];
  // Row r of output column c comes from input column c + r.
  for (int round = 1; round < 10; round++) {
    rk += 4;
    uint32_t t0 = t.te[0][byteOf(s0, 0)] ^ t.te[1][byteOf(s1, 1)] ^ t.te[2][byteOf(s2, 2)] ^
                  t.te[3][byteOf(s3, 3)] ^ rk[0];
    uint32_t t1 = t.te[0][byteOf(s1, 0)] ^ t.te[1][byteOf(s2, 1)] ^ t.te[2][byteOf(s3, 2)] ^
                  t.te[3][byteOf(s0, 3)] ^ rk[1];
    uint32_t t2 = t.te[0][byteOf(s2, 0)] ^ t.te[1][byteOf(s3, 1)] ^ t.te[2][byteOf(s0, 2)] ^
                  t.te[3][byteOf(s1, 3)] ^ rk[2];
    uint32_t t3 = t.te[0][byteOf(s3, 0)] ^ t.te[1][byteOf(s0, 1)] ^ t.te[2][byteOf(s1, 2)] ^
                  t.te[3][byteOf(s2, 3)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint8_t* s = t.sbox;
  uint32_t w[4] = {s0, s1, s2, s3};
  for (int c = 0; c < 4; c++) {
    uint32_t v = (uint32_t)s[byteOf(w[c], 0)] | (uint32_t)s[byteOf(w[(c + 1) & 3], 1)] << 8 |
                 (uint32_t)s[byteOf(w[(c + 2) & 3], 2)] << 16 |
                 (uint32_t)s[byteOf(w[(c + 3) & 3], 3)] << 24;
    storeWord(out + 4 * c, v ^ rk[c]);
  }
}

void aesDecryptBlock(const uint32_t roundKeys[kAesKeyWords], const uint8_t in[16],
                     uint8_t out[16]) {
  const AesTables& t = aesTables;
  const uint32_t* rk = roundKeys;
  uint32_t s0 = loadWord(in) ^ rk[0], s1 = loadWord(in + 4) ^ rk[1];
  uint32_t s2 = loadWord(in + 8) ^ rk[2], s3 = loadWord(in + 12) ^ rk[3];
  // Row r of output column c comes from input column c - r.
  for (int round = 1; round < 10; round++) {
    rk += 4;
    uint32_t t0 = t.td[0][byteOf(s0, 0)] ^ t.td[1][byteOf(s3, 1)] ^ t.td[2][byteOf(s2, 2)] ^
                  t.td[3][byteOf(s1, 3)] ^ rk[0];
    uint32_t t1 = t.td[0][byteOf(s1, 0)] ^ t.td[1][byteOf(s0, 1)] ^ t.td[2][byteOf(s3, 2)] ^
                  t.td[3][byteOf(s2, 3)] ^ rk[1];
    uint32_t t2 = t.td[0][byteOf(s2, 0)] ^ t.td[1][byteOf(s1, 1)] ^ t.td[2][byteOf(s0, 2)] ^
                  t.td[3][byteOf(s3, 3)] ^ rk[2];
    uint32_t t3 = t.td[0][byteOf(s3, 0)] ^ t.td[1][byteOf(s2, 1)] ^ t.td[2][byteOf(s1, 2)] ^
                  t.td[3][byteOf(s0, 3)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint8_t* s = t.invSbox;
  uint32_t w[4] = {s0, s1, s2, s3};
  for (int c = 0; c < 4; c++) {
    uint32_t v = (uint32_t)s[byteOf(w[c], 0)] | (uint32_t)s[byteOf(w[(c + 3) & 3], 1)] << 8 |
                 (uint32_t)s[byteOf(w[(c + 2) & 3], 2)] << 16 |
                 (uint32_t)s[byteOf(w[(c + 1) & 3], 3)] << 24;
    storeWord(out + 4 * c, v ^ rk[c]);
  }
}
