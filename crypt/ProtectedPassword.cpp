// Scrambling of stored passwords: the system's in-process memory protection
// where it exists, otherwise an XOR with a process-bound key stream. Both are
// valid only inside the process that stored the password. A protection call
// that fails ends the run: no half-protected password stays usable.
#include "crypt/ProtectedPassword.h"

#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/Platform.h"

namespace {

// The fixed addend of the fallback key stream.
const uint32_t kXorAddend = 0x4F53;

void scramble(const WChar* src, WChar* dst, uint32_t n, bool protect) {
  if (n % 16 == 0) {
    memCopy(dst, src, n * sizeof(WChar));
    sys::ProtectResult r = sys::protectMemory(dst, n * sizeof(WChar), protect);
    if (r == sys::kProtectDone) return;
    if (r == sys::kProtectFailed) {
      memWipe(dst, n * sizeof(WChar));
      reportPlainText(protect ? "CryptProtectMemory failed" : "CryptUnprotectMemory failed");
      errorState.fatalExit(kExitFatal);
    }
  }
  uint32_t p = sys::processId();
  for (uint32_t i = 0; i < n; i++) dst[i] = (WChar)(src[i] ^ (WChar)((p + i + kXorAddend) & 0xFFFF));
}

} // namespace

void ProtectedPassword::setPassword(const WChar* source) {
  if (source == nullptr || source[0] == 0) {
    clearPassword();
    return;
  }
  WChar plain[kUnits];
  uint32_t i = 0;
  for (; i < kUnits - 1 && source[i] != 0; i++) plain[i] = source[i];
  for (; i < kUnits; i++) plain[i] = 0;
  scramble(plain, text, kUnits, true);
  memWipe(plain, sizeof plain);
  set = true;
}

void ProtectedPassword::clearPassword() {
  memWipe(text, sizeof text);
  set = false;
}

void ProtectedPassword::getPassword(WChar* buffer, uint32_t n) const {
  if (n == 0) return;
  if (!set) {
    buffer[0] = 0;
    return;
  }
  WChar plain[kUnits];
  scramble(text, plain, kUnits, false);
  uint32_t count = n < kUnits ? n : kUnits;
  memCopy(buffer, plain, count * sizeof(WChar));
  buffer[count - 1] = 0;
  memWipe(plain, sizeof plain);
}

bool ProtectedPassword::samePassword(const ProtectedPassword& other) const {
  WChar a[kUnits], b[kUnits];
  getPassword(a, kUnits);
  other.getPassword(b, kUnits);
  bool equal = true;
  for (uint32_t i = 0; i < kUnits; i++) {
    if (a[i] != b[i]) {
      equal = false;
      break;
    }
    if (a[i] == 0) break;
  }
  memWipe(a, sizeof a);
  memWipe(b, sizeof b);
  return equal;
}

void ProtectedPassword::destroyPassword() { clearPassword(); }
