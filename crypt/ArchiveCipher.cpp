// AES decryption of archive data. The key derivation and the block cipher are
// not built yet: no key is ever set up, so encrypted data stays as stored and
// fails its CRC check, and encrypted headers fail their header check.
#include "crypt/ArchiveCipher.h"

void ArchiveCipher::deriveKey(const ProtectedPassword& password, const uint8_t* salt,
                              bool olderScheme, bool copyMode) {}

size_t ArchiveCipher::decryptBlocks(uint8_t* bytes, size_t count) { return count & ~(size_t)15; }
