// ArchiveCipher: the key and IV derivation against an independent
// computation (OpenSSL's SHA-1 driven by the test, with the in-place
// rewriting of the raw input worked out here), CBC decryption and
// encryption against OpenSSL, the chain across calls, and the key cache.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "crypt/ArchiveCipher.h"
#include "crypt/ProtectedPassword.h"
#include "crypt/Sha1.h"

namespace {

typedef std::array<uint8_t, 16> Block;
typedef std::array<uint8_t, 8> Salt;
typedef std::vector<uint8_t> Bytes;

struct KeyAndIv {
  Block key, iv;
  bool operator==(const KeyAndIv& o) const { return key == o.key && iv == o.iv; }
};

// ===========================================================================
// Independent derivation
// ===========================================================================

// Replaces a 64-byte block by its message-schedule words 64..79, each
// little-endian: what hashing it in place leaves behind.
void rewriteAsExpanded(uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; t++)
    w[t] = (uint32_t)block[4 * t] << 24 | (uint32_t)block[4 * t + 1] << 16 |
           (uint32_t)block[4 * t + 2] << 8 | block[4 * t + 3];
  for (int t = 16; t < 80; t++) {
    uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = (x << 1) | (x >> 31);
  }
  for (int j = 0; j < 16; j++)
    for (int b = 0; b < 4; b++) block[4 * j + b] = (uint8_t)(w[64 + j] >> (8 * b));
}

// The documented derivation. The hash buffers (total % 64) bytes between
// calls; an update of n bytes that reaches a whole block completes the
// buffer with its first 64 - buffered bytes and hashes each further whole
// block where it lies. In in-place mode those blocks of the raw input are
// rewritten after being hashed, and the next round hashes the new bytes.
KeyAndIv referenceDerive(const std::u16string& password, const Salt* salt, bool copyMode) {
  Bytes raw;
  for (char16_t c : password) {
    raw.push_back((uint8_t)c);
    raw.push_back((uint8_t)(c >> 8));
  }
  if (salt != nullptr) raw.insert(raw.end(), salt->begin(), salt->end());
  const size_t length = raw.size();

  KeyAndIv out{};
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  uint64_t total = 0;
  uint8_t digest[SHA_DIGEST_LENGTH];
  for (uint32_t i = 0; i < 0x40000; i++) {
    size_t buffered = total % 64;
    SHA1_Update(&ctx, raw.data(), length);
    if (!copyMode && buffered + length >= 64)
      for (size_t offset = 64 - buffered; offset + 64 <= length; offset += 64)
        rewriteAsExpanded(raw.data() + offset);
    total += length;
    const uint8_t round[3] = {(uint8_t)i, (uint8_t)(i >> 8), (uint8_t)(i >> 16)};
    SHA1_Update(&ctx, round, 3);
    total += 3;
    if (i % 0x4000 == 0) {
      SHA_CTX copy = ctx;
      SHA1_Final(digest, &copy);
      out.iv[i / 0x4000] = digest[19]; // low byte of the fifth word
    }
  }
  SHA1_Final(digest, &ctx);
  // Key byte 4k + b: byte b (from the least significant) of word k.
  for (int k = 0; k < 4; k++)
    for (int b = 0; b < 4; b++) out.key[4 * k + b] = digest[4 * k + 3 - b];
  return out;
}

// ===========================================================================
// Helpers
// ===========================================================================

Bytes opensslCbc(const KeyAndIv& k, const Bytes& in, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k.key.data(), k.iv.data(), encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(in.size());
  int n = 0;
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), (int)in.size()), 1);
  EXPECT_EQ((size_t)n, in.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

ProtectedPassword makePassword(const std::u16string& text) {
  WChar buffer[ProtectedPassword::kUnits] = {};
  for (size_t i = 0; i < text.size() && i + 1 < ProtectedPassword::kUnits; i++) buffer[i] = text[i];
  ProtectedPassword p;
  p.setPassword(buffer);
  return p;
}

Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = (uint8_t)rng();
  return b;
}

// Any non-zero UTF-16 units: the derivation sees both bytes of each.
std::u16string randomPassword(std::mt19937& rng, size_t n) {
  std::u16string s(n, u'x');
  for (auto& c : s) c = (char16_t)(1 + rng() % 0xFFFF);
  return s;
}

Salt randomSalt(std::mt19937& rng) {
  Salt s;
  for (auto& x : s) x = (uint8_t)rng();
  return s;
}

// Whether the cipher's next blocks decrypt with exactly this key and IV
// chain: OpenSSL encrypts fresh data, the cipher must restore it.
bool decryptsLike(ArchiveCipher& cipher, const KeyAndIv& expected, std::mt19937& rng) {
  Bytes plain = randomBytes(rng, 64);
  Bytes data = opensslCbc(expected, plain, true);
  EXPECT_EQ(cipher.decryptBlocks(data.data(), data.size()), data.size());
  return data == plain;
}

// A derivation whose (password, salt, mode) no other test uses, so that the
// process-wide cache has not seen it.
struct Triple {
  std::u16string password;
  Salt salt;
  bool hasSalt;
  bool copyMode;
  const uint8_t* saltPointer() const { return hasSalt ? salt.data() : nullptr; }
};

Triple freshTriple(std::mt19937& rng, size_t length, bool hasSalt, bool copyMode) {
  return {randomPassword(rng, length), randomSalt(rng), hasSalt, copyMode};
}

KeyAndIv referenceOf(const Triple& t) {
  return referenceDerive(t.password, t.hasSalt ? &t.salt : nullptr, t.copyMode);
}

// Sets a new decrypting cipher up for t; returns the derivations it cost.
uint32_t deriveInto(ArchiveCipher& cipher, const Triple& t, bool encrypt = false) {
  uint32_t before = keyDerivationCount();
  cipher.deriveKey(makePassword(t.password), t.saltPointer(), false, t.copyMode, encrypt);
  return keyDerivationCount() - before;
}

} // namespace

// ===========================================================================
// Derivation
// ===========================================================================

TEST(ArchiveCipher, DerivationMatchesIndependentComputation) {
  std::mt19937 rng(62001);
  struct Reference {
    size_t rawLength;
    KeyAndIv copy, inPlace;
  };
  std::vector<Reference> seen;
  for (size_t length : {1u, 28u, 29u, 32u, 33u, 127u}) {
    for (bool hasSalt : {false, true}) {
      std::u16string password = randomPassword(rng, length);
      Salt salt = randomSalt(rng);
      Reference r{2 * length + (hasSalt ? 8 : 0), {}, {}};
      for (bool copyMode : {true, false}) {
        Triple t{password, salt, hasSalt, copyMode};
        SCOPED_TRACE("length " + std::to_string(length) + " salt " + std::to_string(hasSalt) +
                     " copy " + std::to_string(copyMode));
        KeyAndIv expected = referenceOf(t);
        (copyMode ? r.copy : r.inPlace) = expected;

        ArchiveCipher decryptor;
        EXPECT_EQ(deriveInto(decryptor, t), 1u);
        ASSERT_TRUE(decryptor.ready());
        Bytes plain = randomBytes(rng, 96);
        Bytes data = opensslCbc(expected, plain, true);
        EXPECT_EQ(decryptor.decryptBlocks(data.data(), data.size()), data.size());
        EXPECT_EQ(data, plain);

        // The writer's direction (served from the cache) gives OpenSSL's ciphertext.
        ArchiveCipher encryptor;
        EXPECT_EQ(deriveInto(encryptor, t, true), 0u);
        data = plain;
        EXPECT_EQ(encryptor.encryptBlocks(data.data(), data.size()), data.size());
        EXPECT_EQ(data, opensslCbc(expected, plain, true));
      }
      seen.push_back(r);
    }
  }
  // Below 65 bytes of raw input no block is ever hashed directly from it, so
  // the modes agree; above, the rewriting changes the key.
  for (const Reference& r : seen) {
    if (r.rawLength < 65)
      EXPECT_EQ(r.copy, r.inPlace) << "raw length " << r.rawLength;
    else
      EXPECT_FALSE(r.copy == r.inPlace) << "raw length " << r.rawLength;
  }
}

TEST(ArchiveCipher, PortableTransformDerivesTheSameKeys) {
  // The longest password in in-place mode rewrites the most blocks.
  std::mt19937 rng(62002);
  sha1ForcePortable(true);
  for (bool hasSalt : {false, true}) {
    Triple t = freshTriple(rng, 127, hasSalt, false);
    ArchiveCipher cipher;
    EXPECT_EQ(deriveInto(cipher, t), 1u);
    EXPECT_TRUE(decryptsLike(cipher, referenceOf(t), rng)) << "salt " << hasSalt;
  }
  sha1ForcePortable(false);
}

TEST(ArchiveCipher, EmptyPasswordOrOlderSchemeKeepsThePreviousSetup) {
  std::mt19937 rng(62003);
  ArchiveCipher fresh;
  ProtectedPassword none = makePassword(u"");
  fresh.deriveKey(none, nullptr, false, true);
  EXPECT_FALSE(fresh.ready());
  Bytes data = randomBytes(rng, 40), original = data;
  EXPECT_EQ(fresh.decryptBlocks(data.data(), data.size()), 32u);
  EXPECT_EQ(data, original);

  // A set-up cipher goes on with its key and chain through both no-ops.
  Triple t = freshTriple(rng, 10, true, true);
  KeyAndIv expected = referenceOf(t);
  Bytes plain = randomBytes(rng, 48);
  Bytes cipherText = opensslCbc(expected, plain, true);
  ArchiveCipher cipher;
  deriveInto(cipher, t);
  EXPECT_EQ(cipher.decryptBlocks(cipherText.data(), 16), 16u);
  uint32_t before = keyDerivationCount();
  cipher.deriveKey(none, nullptr, false, true);
  Triple other = freshTriple(rng, 10, true, true);
  cipher.deriveKey(makePassword(other.password), other.saltPointer(), true, true);
  EXPECT_EQ(keyDerivationCount(), before);
  EXPECT_EQ(cipher.decryptBlocks(cipherText.data() + 16, 32), 32u);
  EXPECT_EQ(cipherText, plain);
}

// ===========================================================================
// CBC
// ===========================================================================

TEST(ArchiveCipher, PartialBlockIsLeftAndTheChainContinues) {
  std::mt19937 rng(62004);
  Triple t = freshTriple(rng, 8, true, false);
  KeyAndIv expected = referenceOf(t);
  Bytes plain = randomBytes(rng, 80);
  const Bytes cipherText = opensslCbc(expected, plain, true);
  Bytes data = cipherText;
  ArchiveCipher cipher;
  deriveInto(cipher, t);

  // 20 bytes: one block decrypted, the last 4 untouched.
  EXPECT_EQ(cipher.decryptBlocks(data.data(), 20), 16u);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 16, data.begin()));
  EXPECT_TRUE(std::equal(cipherText.begin() + 16, cipherText.begin() + 20, data.begin() + 16));
  // The caller re-reads from byte 16; the chain goes on from the first block.
  EXPECT_EQ(cipher.decryptBlocks(data.data() + 16, 15), 0u);
  EXPECT_EQ(cipher.decryptBlocks(data.data() + 16, 64), 64u);
  EXPECT_EQ(data, plain);

  // A new derivation restarts the chain at the IV.
  deriveInto(cipher, t);
  data = cipherText;
  EXPECT_EQ(cipher.decryptBlocks(data.data(), data.size()), data.size());
  EXPECT_EQ(data, plain);
}

TEST(ArchiveCipher, EncryptionChainsAcrossCallsLikeOneStream) {
  std::mt19937 rng(62005);
  Triple t = freshTriple(rng, 5, false, true);
  KeyAndIv expected = referenceOf(t);
  Bytes plain = randomBytes(rng, 160);
  ArchiveCipher cipher;
  deriveInto(cipher, t, true);
  Bytes data = plain;
  size_t at = 0;
  for (size_t piece : {16u, 48u, 0u, 96u}) {
    EXPECT_EQ(cipher.encryptBlocks(data.data() + at, piece), piece);
    at += piece;
  }
  EXPECT_EQ(data, opensslCbc(expected, plain, true));
  // A decrypting cipher for the same triple reverses it.
  ArchiveCipher reverse;
  deriveInto(reverse, t);
  EXPECT_EQ(reverse.decryptBlocks(data.data(), data.size()), data.size());
  EXPECT_EQ(data, plain);
}

// ===========================================================================
// Key cache
// ===========================================================================

TEST(ArchiveCipher, SameTripleCostsOneDerivation) {
  std::mt19937 rng(62006);
  Triple base = freshTriple(rng, 12, true, true);
  KeyAndIv expected = referenceOf(base);
  for (int i = 0; i < 3; i++) {
    ArchiveCipher cipher;
    EXPECT_EQ(deriveInto(cipher, base), i == 0 ? 1u : 0u) << "pass " << i;
    EXPECT_TRUE(decryptsLike(cipher, expected, rng)) << "pass " << i;
  }
}

TEST(ArchiveCipher, EachPartOfTheTripleIsPartOfTheCacheKey) {
  std::mt19937 rng(62007);
  Triple base = freshTriple(rng, 12, true, true);
  base.password = u"Secret-Pass-1";
  base.password += randomPassword(rng, 4);
  ArchiveCipher cipher;
  ASSERT_EQ(deriveInto(cipher, base), 1u);

  struct Variant {
    const char* what;
    Triple triple;
  };
  Triple otherMode = base, noSalt = base, otherSalt = base, otherCase = base;
  otherMode.copyMode = false;
  noSalt.hasSalt = false;
  otherSalt.salt[7] ^= 1;
  otherCase.password[0] = u's';
  for (const Variant& v : {Variant{"mode", otherMode}, Variant{"no salt", noSalt},
                           Variant{"salt", otherSalt}, Variant{"letter case", otherCase}}) {
    EXPECT_EQ(deriveInto(cipher, v.triple), 1u) << v.what;
    EXPECT_TRUE(decryptsLike(cipher, referenceOf(v.triple), rng)) << v.what;
  }
}

TEST(ArchiveCipher, FifthDistinctTripleEvictsTheOldest) {
  std::mt19937 rng(62008);
  std::vector<Triple> triples;
  for (int i = 0; i < 5; i++) triples.push_back(freshTriple(rng, 6, i % 2 == 0, true));
  ArchiveCipher cipher;
  for (const Triple& t : triples) EXPECT_EQ(deriveInto(cipher, t), 1u);
  // The last four are cached (looking them up does not change the cache) ...
  for (int i = 1; i < 5; i++) EXPECT_EQ(deriveInto(cipher, triples[i]), 0u) << "triple " << i;
  // ... the first was replaced by the fifth.
  EXPECT_EQ(deriveInto(cipher, triples[0]), 1u);
  EXPECT_TRUE(decryptsLike(cipher, referenceOf(triples[0]), rng));
  // Deriving it again replaced the next oldest, the second.
  EXPECT_EQ(deriveInto(cipher, triples[2]), 0u);
  EXPECT_EQ(deriveInto(cipher, triples[1]), 1u);
}
