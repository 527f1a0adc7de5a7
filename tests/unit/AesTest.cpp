// AES-128: the FIPS-197 example vectors and key expansion, and agreement
// with OpenSSL on random keys and blocks in both directions.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "crypt/Aes.h"

namespace {

// Exercises single-block AES through two small wrappers that expand the key afresh on every call,
// so no schedule carries over between comparisons. The schedule test looks at the expanded words
// directly, and the last test expands each direction once and reuses both schedules for 500
// blocks.
typedef std::array<uint8_t, 16> Block;

Block fromHex(const std::string& hex) {
  Block b{};
  // Needs 32 hex digits: with 30, the last substr is empty and stoul throws. Digits past the 32nd
  // are ignored.
  for (size_t i = 0; i < 16; i++) b[i] = (uint8_t)std::stoul(hex.substr(2 * i, 2), nullptr, 16);
  return b;
}

Block opensslBlock(const Block& key, const Block& in, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
  // With padding on, a decrypting update would hold back the final block and report 0 bytes,
  // failing the check for 16. With it off, one update yields the whole block and no final call is
  // needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Block out{};
  int n = 0;
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), 16), 1);
  EXPECT_EQ(n, 16);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

Block encrypt(const Block& key, const Block& in) {
  uint32_t rk[kAesKeyWords];
  aesSetEncryptKey(rk, key.data());
  Block out{};
  aesEncryptBlock(rk, in.data(), out.data());
  return out;
}

Block decrypt(const Block& key, const Block& in) {
  uint32_t rk[kAesKeyWords];
  aesSetDecryptKey(rk, key.data());
  Block out{};
  aesDecryptBlock(rk, in.data(), out.data());
  return out;
}

Block randomBlock(std::mt19937& rng) {
  Block b;
  for (auto& x : b) x = (uint8_t)rng();
  return b;
}

} // namespace

TEST(Aes, Fips197ExampleVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      // Appendix B (cipher example) and Appendix C.1 (AES-128).
      {"2b3f4c92420bce57e3989dce43c2c7c5", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
  };
  for (const Case& c : cases) {
    Block key = fromHex(c.key), plain = fromHex(c.plain), cipher = fromHex(c.cipher);
    EXPECT_EQ(encrypt(key, plain), cipher) << c.key;
    EXPECT_EQ(decrypt(key, cipher), plain) << c.key;
  }
}

TEST(Aes, Fips197KeyExpansion) {
  // Appendix A.1: words w[4..7] and w[40..43] of the expansion of
  // 2b7e1516 28aed2a6 abf71588 09cf4f3c, as bytes.
  uint32_t rk[kAesKeyWords];
  aesSetEncryptKey(rk, fromHex("2b3f4c92420bce57e3989dce43c2c7c5").data());
  auto roundKeyBytes = [&](int round) {
    Block b;
    // Each schedule word keeps its first byte in the low bits. For round 1, i = 5 reads rk[5] >>
    // 8, the second byte of 88542cb1, which is 54.
    for (int i = 0; i < 16; i++) b[i] = (uint8_t)(rk[4 * round + i / 4] >> (8 * (i % 4)));
    return b;
  };
  EXPECT_EQ(roundKeyBytes(1), fromHex("a0fafe1788542cb123a339392a6c7605"));
  EXPECT_EQ(roundKeyBytes(10), fromHex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
  // The decryption schedule starts with the last round key and ends with the key.
  uint32_t dk[kAesKeyWords];
  aesSetDecryptKey(dk, fromHex("2b3f4c92420bce57e3989dce43c2c7c5").data());
  // The round keys swap places, but the four words inside each keep their order. Words 4 to 39 are
  // not compared here.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(dk[i], rk[40 + i]);
    EXPECT_EQ(dk[40 + i], rk[i]);
  }
}

TEST(Aes, AgreesWithOpensslOnRandomKeysAndBlocks) {
  // The fixed seed makes a reported round number reproducible.
  std::mt19937 rng(197);
  for (int round = 0; round < 2000; round++) {
    Block key = randomBlock(rng), data = randomBlock(rng);
    ASSERT_EQ(encrypt(key, data), opensslBlock(key, data, true)) << "round " << round;
    // Any 16 bytes are a valid ciphertext block, so decryption is checked without relying on
    // encrypt.
    ASSERT_EQ(decrypt(key, data), opensslBlock(key, data, false)) << "round " << round;
  }
}

TEST(Aes, InPlaceRoundTripOverManyBlocks) {
  std::mt19937 rng(198);
  Block key = randomBlock(rng);
  uint32_t ek[kAesKeyWords], dk[kAesKeyWords];
  aesSetEncryptKey(ek, key.data());
  aesSetDecryptKey(dk, key.data());
  std::vector<Block> blocks(500);
  for (auto& b : blocks) b = randomBlock(rng);
  for (const Block& original : blocks) {
    Block b = original;
    // Input and output are the same buffer, so writing output before all input is read would show
    // up here.
    aesEncryptBlock(ek, b.data(), b.data());
    // Compared before decrypting, since errors that cancel out would survive the round trip.
    ASSERT_EQ(b, opensslBlock(key, original, true));
    aesDecryptBlock(dk, b.data(), b.data());
    ASSERT_EQ(b, original);
  }
}
