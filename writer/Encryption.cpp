// Salts, entry data encryption and sealed headers.
#include "writer/Encryption.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "crypt/ProtectedPassword.h"
#include "platform/Memory.h"
#include "writer/WriterError.h"

namespace zop {

// ===========================================================================
// Salts
// ===========================================================================
void randomBytes(uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // getrandom may deliver fewer bytes than asked for, so the loop goes on from `done` until the
    // buffer is full.
    ssize_t n = getrandom(out + done, count - done, 0);
    // A signal interrupted the call before it gave any bytes; asking again loses nothing.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, or the loop could spin forever; errno has a meaning only when
    // n is negative.
    if (n <= 0)
      throw WriterError(kExitFatal, std::string("no random numbers for the encryption salts (getrandom: ") +
                                        (n < 0 ? strerror(errno) : "no data") + ")");
    done += (std::size_t)n;
  }
}

std::vector<uint8_t> newSalt() {
  std::vector<uint8_t> salt(kSaltSize);
  randomBytes(salt.data(), salt.size());
  return salt;
}

// ===========================================================================
// Entry data
// ===========================================================================
DataEncryptor::DataEncryptor(const ProtectedPassword& password, const std::vector<uint8_t>& salt) {
  // Not the older scheme; copy mode, as the reader uses for version 36.
  cipher.deriveKey(password, salt.data(), false, true, true);
}

DataEncryptor::~DataEncryptor() {
  // Wipes the key state and any leftover packed bytes, so neither stays behind in freed memory.
  cipher.clear();
  memWipe(pending, sizeof pending);
}

// The result does not depend on how the data is cut up. Calls with 10 and then 30 bytes leave 10
// pending, complete that unit with 6 more, encrypt 16 directly and keep 8.
void DataEncryptor::encrypt(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out) {
  std::size_t at = 0;
  if (pendingCount > 0) {
    std::size_t take = std::min(size, kAesBlockSize - pendingCount);
    std::memcpy(pending + pendingCount, data, take);
    pendingCount += take;
    at = take;
    // The piece was too short to fill the unit; it is all in `pending` now, and nothing is
    // appended.
    if (pendingCount < kAesBlockSize) return;
    cipher.encryptBlocks(pending, kAesBlockSize);
    out.insert(out.end(), pending, pending + kAesBlockSize);
    pendingCount = 0;
  }
  std::size_t whole = (size - at) / kAesBlockSize * kAesBlockSize;
  if (whole > 0) {
    std::size_t start = out.size();
    // The bytes are copied first and encrypted in place, which leaves the caller's input
    // untouched. `data` must not point into `out`, since growing it may move its storage.
    out.insert(out.end(), data + at, data + at + whole);
    cipher.encryptBlocks(out.data() + start, whole);
    at += whole;
  }
  // Fewer than 16 bytes are left and `pending` is empty at this point, so they go to its start.
  std::memcpy(pending, data + at, size - at);
  pendingCount = size - at;
}

void DataEncryptor::finish(std::vector<uint8_t>& out) {
  // Data that ends on a unit boundary gets no extra unit, which keeps the total equal to
  // paddedSize of the packed bytes.
  if (pendingCount == 0) return;
  std::memset(pending + pendingCount, 0, kAesBlockSize - pendingCount);
  cipher.encryptBlocks(pending, kAesBlockSize);
  out.insert(out.end(), pending, pending + kAesBlockSize);
  pendingCount = 0;
}

// ===========================================================================
// Headers
// ===========================================================================
std::vector<uint8_t> HeaderSealer::seal(const std::vector<uint8_t>& header,
                                        const std::vector<uint8_t>& salt) const {
  // Each header has its own salt and so its own key and cipher; nothing chains from one header to
  // the next.
  ArchiveCipher cipher;
  cipher.deriveKey(password, salt.data(), false, true, true);
  std::vector<uint8_t> sealed(salt);
  // Growing with zeros supplies the padding: a 20-byte header takes 8 + 32 = 40 bytes. The salt
  // must be exactly kSaltSize long, as the header is copied in right behind it.
  sealed.resize(sealedSize(header.size()), 0);
  std::memcpy(sealed.data() + kSaltSize, header.data(), header.size());
  // The salt stays in the clear, because the key can't be derived again without it.
  cipher.encryptBlocks(sealed.data() + kSaltSize, sealed.size() - kSaltSize);
  cipher.clear();
  return sealed;
}

} // namespace zop
