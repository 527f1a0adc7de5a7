// Memory protection of secrets on POSIX: the counterpart of the in-process
// memory encryption that Windows offers, built from a per-process key.
//
// How it works
//   On first use the process draws a random AES-128 key from the kernel's
//   CSPRNG (getrandom(2)) and expands it into a page of its own, mapped
//   privately, locked into RAM (mlock) and excluded from core dumps
//   (madvise MADV_DONTDUMP). A block is protected by encrypting it in place
//   with that key in two chained passes: a forward CBC pass, then a backward
//   CBC pass over its result (both with a zero IV). Every 16-byte unit of the
//   result depends on every unit of the text, so two passwords that share a
//   prefix, or the zero units after a short password, give no visible
//   pattern. Unprotecting runs the passes in reverse. The form is the same
//   for the same text within one process (no nonce: the block keeps its
//   size) and means nothing in any other process.
//
// What it protects against
//   - core dumps and crash reports: they hold only the encrypted form, and
//     the key page is left out of the dump;
//   - swap: the key page never goes to swap; an encrypted password that is
//     swapped out is useless without it;
//   - casual scans of memory images (a search for the password's text or
//     UTF-16 bytes, a heap block reused without being cleared).
//
// What it does not protect against
//   - anyone who can read this process's live memory: a debugger or ptrace,
//     /proc/PID/mem, root. They can read the key page as well. Nothing in a
//     process can protect a secret against that.
//   - the plain text while it is in use: it exists for the moment of a key
//     derivation in the caller's buffer (wiped afterwards), and in the
//     places it came from (command line, environment, a terminal buffer).
//   - a hibernation image (locked pages are written there too) and a child
//     made by fork(2), which inherits a copy of the key page.
//
// When the key page cannot be locked (RLIMIT_MEMLOCK) or kept out of dumps
// (a kernel without MADV_DONTDUMP) the protection still works with what is
// left. When no random key can be had at all, protection fails and the
// caller ends the run: a password is never stored in a weaker form.
#include <errno.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include "crypt/Aes.h"
#include "platform/Memory.h"
#include "platform/Platform.h"

namespace sys {

namespace {

// The contents of the key page.
struct ProtectionKey {
  uint32_t encryptKeys[kAesKeyWords]; // AES-128 encryption schedule of the random key
  uint32_t decryptKeys[kAesKeyWords]; // its decryption schedule
};

// Set up once; zero-initialised process-wide state (no constructors).
ProtectionKey* protectionKey; // the key page, or null until set up (or when that failed)
bool setupAttempted;          // the set-up runs at most once per process

// Fills `out` from the kernel's CSPRNG; false when it cannot.
bool randomBytes(uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = getrandom(out + done, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

void setUp() {
  if (setupAttempted) return;
  setupAttempted = true;
  long pageSize = sysconf(_SC_PAGESIZE);
  size_t size = pageSize > 0 ? (size_t)pageSize : 4096;
  if (size < sizeof(ProtectionKey)) size = sizeof(ProtectionKey);
  void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return;
  // Best effort, see the header comment.
  (void)mlock(page, size);
#ifdef MADV_DONTDUMP
  (void)madvise(page, size, MADV_DONTDUMP);
#endif
  uint8_t key[16];
  if (!randomBytes(key, sizeof key)) {
    memWipe(key, sizeof key);
    munmap(page, size);
    return;
  }
  ProtectionKey* k = static_cast<ProtectionKey*>(page);
  aesSetEncryptKey(k->encryptKeys, key);
  aesSetDecryptKey(k->decryptKeys, key);
  memWipe(key, sizeof key);
  protectionKey = k;
}

void xorBlock(uint8_t* dst, const uint8_t* src) {
  for (int i = 0; i < 16; i++) dst[i] ^= src[i];
}

// Forward CBC pass, then backward CBC pass, in place.
void encryptBlock(uint8_t* bytes, size_t units) {
  const uint32_t* keys = protectionKey->encryptKeys;
  for (size_t i = 0; i < units; i++) {
    uint8_t* unit = bytes + 16 * i;
    if (i > 0) xorBlock(unit, unit - 16);
    aesEncryptBlock(keys, unit, unit);
  }
  for (size_t i = units; i-- > 0;) {
    uint8_t* unit = bytes + 16 * i;
    if (i + 1 < units) xorBlock(unit, unit + 16);
    aesEncryptBlock(keys, unit, unit);
  }
}

// The inverse of encryptBlock: undoes the backward pass from the front
// (each unit needs the encrypted unit after it, still intact), then the
// forward pass from the back (each unit needs the one before it).
void decryptBlock(uint8_t* bytes, size_t units) {
  const uint32_t* keys = protectionKey->decryptKeys;
  for (size_t i = 0; i < units; i++) {
    uint8_t* unit = bytes + 16 * i;
    aesDecryptBlock(keys, unit, unit);
    if (i + 1 < units) xorBlock(unit, unit + 16);
  }
  for (size_t i = units; i-- > 0;) {
    uint8_t* unit = bytes + 16 * i;
    aesDecryptBlock(keys, unit, unit);
    if (i > 0) xorBlock(unit, unit - 16);
  }
}

} // namespace

ProtectResult protectMemory(void* block, uint32_t size, bool protect) {
  if (size % 16 != 0) return kProtectUnavailable;
  setUp();
  if (protectionKey == nullptr) return kProtectFailed;
  uint8_t* bytes = static_cast<uint8_t*>(block);
  if (protect)
    encryptBlock(bytes, size / 16);
  else
    decryptBlock(bytes, size / 16);
  return kProtectDone;
}

// The key stays for the whole run: passwords protected with it may be
// unprotected until the process ends.
void releaseProtection() {}

uint32_t processId() { return (uint32_t)getpid(); }

} // namespace sys
