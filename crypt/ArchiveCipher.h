// ArchiveCipher: AES-128 in CBC mode with a key and IV derived from the
// password and an 8-byte salt; decrypts packed file data and encrypted block
// headers in place, 16-byte block by block.
#pragma once

#include "platform/Types.h"

class ProtectedPassword;

class ArchiveCipher {
public:
  // Sets the cipher up for one file or one header. Does nothing when the
  // password holds no value.
  void deriveKey(const ProtectedPassword& password, const uint8_t* salt, bool olderScheme,
                 bool copyMode);
  // Decrypts count / 16 whole blocks in place; returns the bytes decrypted.
  size_t decryptBlocks(uint8_t* bytes, size_t count);
  // Whether a key has been set up since construction.
  bool ready() const { return keyReady; }

private:
  uint8_t chaining[16];     // the IV, then the last ciphertext block processed
  uint32_t roundKeys[44];   // AES-128 decryption key schedule
  bool keyReady;            // deriveKey has produced a key
};
