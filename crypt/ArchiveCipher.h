// ArchiveCipher: AES-128 in CBC mode with a key and IV derived from the
// password and an 8-byte salt; decrypts packed file data and encrypted block
// headers in place, 16-byte block by block. The writer (zop) uses the same
// derivation in the encrypting direction.
#pragma once

#include "crypt/Aes.h"
#include "platform/Types.h"

class ProtectedPassword;

class ArchiveCipher {
public:
  constexpr ArchiveCipher() : chaining{}, roundKeys{}, keyReady(false), encrypting(false) {}

  // Sets the cipher up for one file or one header (decryption, or encryption
  // when `encrypt`). Does nothing when the password holds no value; with the
  // older scheme nothing is derived and the cipher keeps its previous setup.
  // `salt`: 8 bytes, or null for none. The last four derivations are cached
  // process-wide.
  void deriveKey(const ProtectedPassword& password, const uint8_t* salt, bool olderScheme,
                 bool copyMode, bool encrypt = false);
  // Decrypts count / 16 whole blocks in place; returns the bytes decrypted (a
  // multiple of 16). The chain carries over to the next call. Without a
  // decryption key the bytes are left as they are.
  size_t decryptBlocks(uint8_t* bytes, size_t count);
  // The same for encryption (a cipher set up with encrypt = true).
  size_t encryptBlocks(uint8_t* bytes, size_t count);
  // Whether a key has been set up since construction (or the last clear).
  bool ready() const { return keyReady; }
  // Wipes the key schedule and the chaining value; the cipher is not ready.
  void clear();

private:
  uint8_t chaining[16];            // the IV, then the last ciphertext block processed
  uint32_t roundKeys[kAesKeyWords]; // AES-128 key schedule of the direction in `encrypting`
  bool keyReady;                   // deriveKey has produced a key
  bool encrypting;                 // roundKeys is an encryption schedule
};

// Wipes the process-wide cache of derived keys (keys, IVs, salts and the
// protected passwords they came from); the next derivation starts afresh.
// Called when the program ends.
void wipeKeyCache();

// Tests: the number of full key derivations (cache misses) since start.
uint32_t keyDerivationCount();
