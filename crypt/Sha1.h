// SHA-1 (FIPS 180-1) for the password-based key derivation.
//
// The hash has two modes, chosen per call:
//   copy mode      the transform never changes the caller's bytes;
//   in-place mode  a 64-byte block that is transformed directly from the
//                  caller's bytes is rewritten: afterwards bytes 4j..4j+3 of
//                  that block hold the expanded message word 64 + j
//                  (j = 0..15) as a little-endian 32-bit number.
// The digest is standard SHA-1 in both modes (of the bytes as they were when
// each block was hashed). The key derivation of newer archives hashes its
// input in place and depends on the rewriting; see ArchiveCipher.cpp.
#pragma once

#include "platform/Types.h"

struct Sha1Context {
  uint32_t state[5];     // the chaining words A..E
  uint32_t count[2];     // bits hashed so far: count[0] low half, count[1] high half
  uint8_t buffer[64];    // the incomplete block: its first (count[0] / 8) % 64 bytes are valid
  uint8_t workspace[64]; // copy mode: the expanded words of the last block (cleared by sha1Finish)
};

void sha1Start(Sha1Context& ctx);
// Hashes `count` bytes. In in-place mode the complete 64-byte blocks taken
// directly from `data` are rewritten (see above); blocks assembled in the
// context's buffer change only that buffer.
void sha1Update(Sha1Context& ctx, uint8_t* data, size_t count, bool copyMode);
// Pads, hashes the bit count and hands out the five state words. The
// context is spent afterwards (start it again to reuse it).
void sha1Finish(Sha1Context& ctx, uint32_t digest[5], bool copyMode);

// The block transform runs on the processor's SHA extensions when it has
// them (chosen on first use), otherwise on the portable code; both give the
// same digests and the same rewritten bytes.
bool sha1HardwareAvailable();
// Tests and benchmarks: true forces the portable transform, false returns to
// the processor's choice.
void sha1ForcePortable(bool portable);
