// kdf_bench: the cost of one full password-to-key derivation compared with
// OpenSSL's SHA-1 over the same bytes.
//
// For each password length the derivation hashes 262,144 x (L + 3) bytes (L:
// the UTF-16 password plus the 8-byte salt). The baseline gives OpenSSL the
// same byte stream in the same pieces (the raw input, then the 3-byte round
// number, and a finished copy every 16,384 rounds); a second baseline hashes
// the stream in one call. The three are timed in turn, in processor time of
// this thread (other load on the machine distorts wall time), and each
// figure is the best of several runs; every derivation uses a new salt so
// that the key cache never answers.
//
//   kdf_bench [runs] [portable]   (default 7 runs; "portable" forces the
//                                 portable SHA-1 transform)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypt/ArchiveCipher.h"
#include "crypt/ProtectedPassword.h"
#include "crypt/Sha1.h"

namespace {

const uint32_t kRounds = 0x40000;

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Runs f once and lowers `fastest` to its time when that was shorter.
template <class F>
void timeOnce(double& fastest, F f) {
  double start = threadSeconds();
  f();
  fastest = std::min(fastest, threadSeconds() - start);
}

std::vector<uint8_t> rawInput(const std::u16string& password, uint32_t saltSeed) {
  std::vector<uint8_t> raw;
  for (char16_t c : password) {
    raw.push_back((uint8_t)c);
    raw.push_back((uint8_t)(c >> 8));
  }
  for (int i = 0; i < 8; i++) raw.push_back((uint8_t)(saltSeed >> (i % 4 * 8)));
  return raw;
}

// OpenSSL over the derivation's pieces.
void opensslPieces(const std::vector<uint8_t>& raw, uint8_t out[20]) {
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  for (uint32_t i = 0; i < kRounds; i++) {
    SHA1_Update(&ctx, raw.data(), raw.size());
    const uint8_t round[3] = {(uint8_t)i, (uint8_t)(i >> 8), (uint8_t)(i >> 16)};
    SHA1_Update(&ctx, round, 3);
    if (i % 0x4000 == 0) {
      SHA_CTX copy = ctx;
      SHA1_Final(out, &copy);
    }
  }
  SHA1_Final(out, &ctx);
}

volatile uint8_t sink;

} // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  bool portable = argc > 2 && std::string(argv[2]) == "portable";
  if (portable) sha1ForcePortable(true);
  std::printf("SHA-1 transform: %s\n",
              portable ? "portable (forced)"
                       : sha1HardwareAvailable() ? "SHA extensions" : "portable (no SHA extensions)");
  std::printf("%6s %5s %-8s %10s %12s %12s %8s %8s\n", "chars", "L", "mode", "derive ms",
              "openssl ms", "one-call ms", "ratio", "vs 1call");

  uint32_t saltSeed = 0x5EED0000u;
  double worst = 0;
  for (size_t chars : {8u, 16u, 28u, 32u, 64u, 127u}) {
    std::u16string text(chars, u'k');
    for (size_t i = 0; i < chars; i++) text[i] = (char16_t)(u'a' + i % 26);
    WChar buffer[ProtectedPassword::kUnits] = {};
    for (size_t i = 0; i < chars; i++) buffer[i] = text[i];
    ProtectedPassword password;
    password.setPassword(buffer);
    size_t length = 2 * chars + 8;

    for (bool copyMode : {true, false}) {
      std::vector<uint8_t> stream;
      stream.reserve((size_t)kRounds * (length + 3));
      std::vector<uint8_t> raw = rawInput(text, saltSeed);
      for (uint32_t i = 0; i < kRounds; i++) {
        stream.insert(stream.end(), raw.begin(), raw.end());
        stream.push_back((uint8_t)i);
        stream.push_back((uint8_t)(i >> 8));
        stream.push_back((uint8_t)(i >> 16));
      }
      double derive = 1e30, pieces = 1e30, oneCall = 1e30;
      for (int run = 0; run < runs; run++) {
        timeOnce(derive, [&] {
          uint8_t salt[8];
          uint32_t seed = ++saltSeed;
          for (int i = 0; i < 8; i++) salt[i] = (uint8_t)(seed >> (i % 4 * 8));
          ArchiveCipher cipher;
          cipher.deriveKey(password, salt, false, copyMode);
          uint8_t block[16] = {};
          cipher.decryptBlocks(block, 16);
          sink = block[0];
        });
        std::vector<uint8_t> input = rawInput(text, ++saltSeed);
        timeOnce(pieces, [&] {
          uint8_t out[20];
          opensslPieces(input, out);
          sink = out[0];
        });
        timeOnce(oneCall, [&] {
          uint8_t out[20];
          SHA1(stream.data(), stream.size(), out);
          sink = out[0];
        });
      }
      double ratio = derive / pieces;
      worst = std::max(worst, ratio);
      std::printf("%6zu %5zu %-8s %10.2f %12.2f %12.2f %7.2fx %7.2fx\n", chars, length,
                  copyMode ? "copy" : "in-place", derive * 1e3, pieces * 1e3, oneCall * 1e3,
                  ratio, derive / oneCall);
    }
    password.destroyPassword();
  }
  std::printf("worst ratio against OpenSSL over the same pieces: %.2fx\n", worst);
  return 0;
}
