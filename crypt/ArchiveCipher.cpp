// Password-based key derivation and AES-128-CBC over archive data.
//
// The key and IV come from 262,144 rounds of SHA-1 over the password (UTF-16
// little-endian, no terminator) and the salt, each round followed by a
// 3-byte round number; every 16,384 rounds a byte of the IV is taken from a
// finished copy of the running hash. The SHA-1 mode is part of the scheme: in
// in-place mode the hash rewrites 64-byte blocks of the raw input that it
// takes directly from it, and the following rounds hash the rewritten bytes.
// That happens only for inputs longer than 64 bytes, so the two modes give
// the same key for all shorter passwords. Derivations are expensive, so the
// last four are kept in a process-wide cache, passwords in protected form.
#include "crypt/ArchiveCipher.h"

#include "crypt/ProtectedPassword.h"
#include "crypt/Sha1.h"
#include "format/BlockFormat.h"
#include "platform/Memory.h"

namespace {

// ===========================================================================
// Key cache
// ===========================================================================

enum : uint32_t {
  kCacheEntries = 4,
  kDerivationRounds = 0x40000,
  kIvInterval = kDerivationRounds / 16,
};

struct KeyCacheEntry {
  uint8_t key[16];
  uint8_t iv[16];
  ProtectedPassword password; // protected form; not set while the entry is unused
  bool saltPresent;
  uint8_t salt[kSaltSize];    // meaningful when saltPresent
  bool copyMode;              // the SHA-1 mode the entry was derived with
};

struct KeyCache {
  KeyCacheEntry entries[kCacheEntries];
  uint32_t nextSlot;      // the entry the next derivation replaces; < kCacheEntries
  uint32_t derivations;   // full derivations so far (for tests)
};

// Zero-filled at start (every entry unused); lives for the whole run.
KeyCache keyCache;

bool entryMatches(const KeyCacheEntry& entry, const ProtectedPassword& password,
                  const uint8_t* salt, bool copyMode) {
  if (!entry.password.isSet() || entry.copyMode != copyMode) return false;
  if (entry.saltPresent != (salt != nullptr)) return false;
  if (salt != nullptr && !memEqual(entry.salt, salt, kSaltSize)) return false;
  return entry.password.samePassword(password);
}

// ===========================================================================
// Derivation
// ===========================================================================

// Raw input: at most 127 UTF-16 units and the salt.
enum : uint32_t { kRawMax = 2 * (ProtectedPassword::kUnits - 1) + kSaltSize };
// The batch of rounds hashed in one update when the rounds need not be
// hashed piece by piece (see below), in bytes at most.
enum : uint32_t { kBatchBytes = 2048 };

void deriveFromScratch(const WChar* plain, const uint8_t* salt, bool copyMode, uint8_t key[16],
                       uint8_t iv[16]) {
  uint8_t raw[kRawMax];
  size_t length = 0;
  for (uint32_t i = 0; i + 1 < ProtectedPassword::kUnits && plain[i] != 0; i++) {
    raw[length++] = (uint8_t)plain[i];
    raw[length++] = (uint8_t)(plain[i] >> 8);
  }
  if (salt != nullptr) {
    memCopy(raw + length, salt, kSaltSize);
    length += kSaltSize;
  }

  Sha1Context ctx, finished;
  uint32_t digest[5];
  sha1Start(ctx);

  // A block is hashed directly from the raw input only when the buffer's
  // share of it (64 - buffered bytes, at least 1) leaves a whole block
  // behind, which needs more than 64 bytes of input. So in copy mode, and in
  // in-place mode up to 64 bytes, nothing is ever rewritten and the digest
  // does not depend on how the stream is cut: the rounds are then laid out
  // one after another in a batch (raw input, round number, raw input, ...)
  // and hashed many at a time, in copy mode. Otherwise each round hashes the
  // raw input in place and then the round number, as two updates.
  const size_t roundBytes = length + 3;
  uint8_t batch[kBatchBytes];
  const uint32_t batchRounds = (uint32_t)(kBatchBytes / roundBytes);
  const bool batched = copyMode || length <= 64;
  if (batched)
    for (uint32_t r = 0; r < batchRounds; r++) memCopy(batch + r * roundBytes, raw, length);

  uint32_t i = 0;
  while (i < kDerivationRounds) {
    // The rounds up to `end`; a round that takes an IV byte ends its batch.
    uint32_t end = i + (batched ? batchRounds : 1);
    uint32_t nextIvRound = (i + kIvInterval - 1) / kIvInterval * kIvInterval;
    if (end > nextIvRound + 1) end = nextIvRound + 1;
    if (end > kDerivationRounds) end = kDerivationRounds;
    if (batched) {
      for (uint32_t r = i; r < end; r++) {
        uint8_t* number = batch + (r - i) * roundBytes + length;
        number[0] = (uint8_t)r;
        number[1] = (uint8_t)(r >> 8);
        number[2] = (uint8_t)(r >> 16);
      }
      sha1Update(ctx, batch, (end - i) * roundBytes, true);
    } else {
      // In in-place mode this may rewrite parts of raw for the next round.
      sha1Update(ctx, raw, length, copyMode);
      uint8_t number[3] = {(uint8_t)i, (uint8_t)(i >> 8), (uint8_t)(i >> 16)};
      sha1Update(ctx, number, 3, copyMode);
    }
    uint32_t last = end - 1;
    if (last % kIvInterval == 0) {
      memCopy(&finished, &ctx, sizeof ctx);
      sha1Finish(finished, digest, copyMode);
      iv[last / kIvInterval] = (uint8_t)digest[4];
    }
    i = end;
  }
  sha1Finish(ctx, digest, copyMode);
  for (int k = 0; k < 4; k++)
    for (int b = 0; b < 4; b++) key[4 * k + b] = (uint8_t)(digest[k] >> (8 * b));

  memWipe(raw, sizeof raw);
  memWipe(batch, sizeof batch);
  memWipe(&ctx, sizeof ctx);
  memWipe(&finished, sizeof finished);
  memWipe(digest, sizeof digest);
  keyCache.derivations++;
}

} // namespace

uint32_t keyDerivationCount() { return keyCache.derivations; }

void wipeKeyCache() {
  for (uint32_t i = 0; i < kCacheEntries; i++) {
    KeyCacheEntry& entry = keyCache.entries[i];
    memWipe(entry.key, sizeof entry.key);
    memWipe(entry.iv, sizeof entry.iv);
    memWipe(entry.salt, sizeof entry.salt);
    entry.saltPresent = false;
    entry.copyMode = false;
    entry.password.destroyPassword();
  }
  keyCache.nextSlot = 0;
}

// ===========================================================================
// ArchiveCipher
// ===========================================================================

void ArchiveCipher::deriveKey(const ProtectedPassword& password, const uint8_t* salt,
                              bool olderScheme, bool copyMode, bool encrypt) {
  if (!password.isSet()) return;
  WChar plain[ProtectedPassword::kUnits];
  password.getPassword(plain, ProtectedPassword::kUnits);
  if (olderScheme) {
    // Archives of unpack version below 29 are not supported: their files
    // fail the CRC check.
    memWipe(plain, sizeof plain);
    return;
  }

  uint8_t key[16], iv[16];
  const KeyCacheEntry* hit = nullptr;
  for (uint32_t i = 0; i < kCacheEntries && hit == nullptr; i++)
    if (entryMatches(keyCache.entries[i], password, salt, copyMode)) hit = &keyCache.entries[i];
  if (hit != nullptr) {
    memCopy(key, hit->key, sizeof key);
    memCopy(iv, hit->iv, sizeof iv);
  } else {
    deriveFromScratch(plain, salt, copyMode, key, iv);
    KeyCacheEntry& entry = keyCache.entries[keyCache.nextSlot];
    memCopy(entry.key, key, sizeof key);
    memCopy(entry.iv, iv, sizeof iv);
    entry.password = password;
    entry.saltPresent = salt != nullptr;
    if (salt != nullptr)
      memCopy(entry.salt, salt, kSaltSize);
    else
      memFill(entry.salt, 0, kSaltSize);
    entry.copyMode = copyMode;
    keyCache.nextSlot = (keyCache.nextSlot + 1) % kCacheEntries;
  }

  if (encrypt)
    aesSetEncryptKey(roundKeys, key);
  else
    aesSetDecryptKey(roundKeys, key);
  memCopy(chaining, iv, sizeof chaining);
  encrypting = encrypt;
  keyReady = true;
  memWipe(key, sizeof key);
  memWipe(iv, sizeof iv);
  memWipe(plain, sizeof plain);
}

size_t ArchiveCipher::decryptBlocks(uint8_t* bytes, size_t count) {
  size_t whole = count & ~(size_t)15;
  if (!keyReady || encrypting) return whole;
  uint8_t cipherText[16];
  for (size_t at = 0; at < whole; at += 16) {
    uint8_t* block = bytes + at;
    memCopy(cipherText, block, 16);
    aesDecryptBlock(roundKeys, block, block);
    for (int i = 0; i < 16; i++) block[i] ^= chaining[i];
    memCopy(chaining, cipherText, 16);
  }
  return whole;
}

size_t ArchiveCipher::encryptBlocks(uint8_t* bytes, size_t count) {
  size_t whole = count & ~(size_t)15;
  if (!keyReady || !encrypting) return whole;
  for (size_t at = 0; at < whole; at += 16) {
    uint8_t* block = bytes + at;
    for (int i = 0; i < 16; i++) block[i] ^= chaining[i];
    aesEncryptBlock(roundKeys, block, block);
    memCopy(chaining, block, 16);
  }
  return whole;
}

void ArchiveCipher::clear() {
  memWipe(roundKeys, sizeof roundKeys);
  memWipe(chaining, sizeof chaining);
  keyReady = false;
  encrypting = false;
}
