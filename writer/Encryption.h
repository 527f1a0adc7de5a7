// Encryption: what the writer needs to encrypt an archive with a password —
// fresh salts from the system's CSPRNG, the packed data of one entry as one
// AES-128 CBC stream, and block headers sealed as a salt followed by the
// encrypted header padded to whole 16-byte units.
//
// Keys come from the core's own derivation (ArchiveCipher, encrypting
// direction), so the writer and the reader cannot disagree about them.
//
// The scheme version zop writes is 36, for entries (their unpack version)
// and for the archive (the main header's encryption version, which governs
// the keys of encrypted headers). Both 29 and 36 use a salt per entry and
// the same compressed format; the reader derives version-36 keys with plain
// SHA-1, whereas version 29 lets the hash rewrite long raw inputs (passwords
// over 28 characters) between rounds. 36 is the newest version the reader
// accepts and gives every password length the straightforward key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypt/ArchiveCipher.h"
#include "format/BlockFormat.h"

class ProtectedPassword;

namespace zop {

enum : uint8_t { kEncryptionVersion = kUnpackVersion36 };

// `count` bytes from getrandom(2); throws WriterError (exit code 2) when the
// system has no CSPRNG to give them.
void randomBytes(uint8_t* out, std::size_t count);
// A new 8-byte salt.
std::vector<uint8_t> newSalt();

// The size `size` bytes take once padded to whole cipher units.
inline uint64_t paddedSize(uint64_t size) {
  return (size + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
}

// One entry's packed data as one CBC stream (the IV restarts per entry; the
// stream runs on across the parts of an entry split over volumes). The last
// unit is padded with zero bytes; the decoder stops at the unpacked size.
class DataEncryptor {
public:
  DataEncryptor(const ProtectedPassword& password, const std::vector<uint8_t>& salt);
  ~DataEncryptor();
  DataEncryptor(const DataEncryptor&) = delete;
  DataEncryptor& operator=(const DataEncryptor&) = delete;

  // Takes `size` packed bytes; appends the whole units they complete.
  void encrypt(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);
  // Appends the last unit, padded (nothing when no byte is pending).
  void finish(std::vector<uint8_t>& out);

private:
  ArchiveCipher cipher;
  uint8_t pending[kAesBlockSize]; // bytes of the unit not yet complete
  std::size_t pendingCount = 0; // < kAesBlockSize
};

// Encrypted block headers: every header after the main header.
class HeaderSealer {
public:
  explicit HeaderSealer(const ProtectedPassword& password) : password(password) {}
  // `salt` followed by `header`, zero-padded to whole units and encrypted
  // with the key of that salt.
  std::vector<uint8_t> seal(const std::vector<uint8_t>& header, const std::vector<uint8_t>& salt) const;
  // The bytes a sealed header of `headerSize` bytes takes in the archive.
  static std::size_t sealedSize(std::size_t headerSize) {
    return kSaltSize + (std::size_t)paddedSize(headerSize);
  }

private:
  const ProtectedPassword& password;
};

} // namespace zop
