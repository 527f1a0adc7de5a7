// AES-128 (FIPS-197) block cipher, both directions, table-driven.
//
// A key schedule is 44 words: 11 round keys of 16 bytes, each word holding
// four key bytes little-endian (byte 4i of a round key in the low bits of
// word i). The decryption schedule is the one of the equivalent inverse
// cipher: the encryption round keys in reverse order, the inner nine passed
// through InvMixColumns.
#pragma once

#include "platform/Types.h"

enum : uint32_t { kAesBlockSize = 16, kAesKeyWords = 44 };

// Key expansion. Either call also builds the lookup tables on first use, so
// a block operation is valid once its schedule was set up.
void aesSetEncryptKey(uint32_t roundKeys[kAesKeyWords], const uint8_t key[16]);
void aesSetDecryptKey(uint32_t roundKeys[kAesKeyWords], const uint8_t key[16]);

// One 16-byte block; `in` and `out` may be the same buffer.
void aesEncryptBlock(const uint32_t roundKeys[kAesKeyWords], const uint8_t in[16],
                     uint8_t out[16]);
void aesDecryptBlock(const uint32_t roundKeys[kAesKeyWords], const uint8_t in[16],
                     uint8_t out[16]);
