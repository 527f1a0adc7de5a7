// The raw archive builder, the header-encryption reference and the fixture
// of the archive tests.
#include "tests/unit/RawArchive.h"

#include <openssl/evp.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "crypt/ArchiveCipher.h"
#include "crypt/ProtectedPassword.h"
#include "extract/Options.h"
#include "platform/ErrorState.h"
#include "platform/Strings.h"
#include "state/SfxState.h"
#include "tests/unit/TestHost.h"

// ===========================================================================
// Bytes
// ===========================================================================

uint32_t referenceCrc(const Bytes& data) {
  // Bitwise CRC-32 without a table, low bit first. The all-ones start and the final complement
  // make empty input give 0; the text "123456789" gives 0xCBF43926.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; i++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// Keeps only the low byte, which the wider writers rely on: put16 of 0x1234 appends 34 12.
void put8(Bytes& b, uint32_t v) { b.push_back((uint8_t)v); }
void put16(Bytes& b, uint32_t v) {
  put8(b, v);
  put8(b, v >> 8);
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}
void putBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void putText(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

Bytes utf16Bytes(const std::u16string& text) {
  Bytes b;
  // Each unit becomes two bytes, low first, with no terminator; a surrogate pair stays as its two
  // units.
  for (char16_t c : text) put16(b, c);
  return b;
}

void saveBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

Bytes loadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RawEntry commentBlock(const Bytes& text, bool utf16) {
  RawEntry e;
  e.type = 0x7A;
  e.name = "CMT";
  e.data = text;
  e.attributes = utf16 ? 0x01 : 0x00;
  return e;
}

// ===========================================================================
// The builder
// ===========================================================================

RawArchive& RawArchive::prefix(size_t count, uint8_t fill) {
  data.insert(data.end(), count, fill);
  return *this;
}

RawArchive& RawArchive::marker(uint8_t generation) {
  putText(data, "Zop!");
  put8(data, 0x1A);
  put8(data, 0x07);
  put8(data, generation);
  return *this;
}

RawArchive& RawArchive::main(uint16_t flags, uint8_t encryptionVersion, int checkDelta,
                             const Bytes& extra) {
  Bytes h;
  // Placeholder for the check, which appendHeader fills in once the rest of the header is final.
  put16(h, 0);
  put8(h, 0x73);
  put16(h, flags);
  put16(h, 0); // size, below
  put16(h, 0);
  put32(h, 0);
  // The fixed fields take 13 bytes, so extra starts at offset 13, or at 14 when this optional byte
  // is present.
  if (flags & 0x0200) put8(h, encryptionVersion);
  putBytes(h, extra);
  h[5] = (uint8_t)h.size();
  h[6] = (uint8_t)(h.size() >> 8);
  // The main header is never encrypted; with an old-style comment the check
  // covers the first 13 bytes, which is what the reader reads of it.
  bool saved = encrypting;
  encrypting = false;
  appendHeader(h, (flags & 0x0002) ? 13 : h.size(), checkDelta);
  // Restoring the state lets encryptHeaders be called before main and still apply to the headers
  // that follow.
  encrypting = saved;
  return *this;
}

RawArchive& RawArchive::entry(const RawEntry& e) {
  // A negative size or CRC means "derive it from the data"; any other value is written as given,
  // so a header can deliberately disagree with its data.
  uint64_t packed = e.packedSize >= 0 ? (uint64_t)e.packedSize : e.data.size();
  uint64_t unpacked = e.unpackedSize >= 0 ? (uint64_t)e.unpackedSize : e.data.size();
  uint32_t crc = e.dataCrc >= 0 ? (uint32_t)e.dataCrc : referenceCrc(e.data);
  Bytes h;
  put16(h, 0);
  put8(h, e.type);
  put16(h, e.flags);
  put16(h, 0);
  put32(h, (uint32_t)packed);
  put32(h, (uint32_t)unpacked);
  put8(h, e.hostSystem);
  put32(h, crc);
  put32(h, e.dosTime);
  put8(h, e.unpackVersion);
  put8(h, e.method);
  put16(h, (uint32_t)e.name.size());
  put32(h, e.attributes);
  // The low halves are already written. A size of 0x100000005 is stored as 5 there and 1 here;
  // without this flag the upper half is dropped.
  if (e.flags & 0x0100) {
    put32(h, (uint32_t)(packed >> 32));
    put32(h, (uint32_t)(unpacked >> 32));
  }
  putText(h, e.name);
  putBytes(h, e.subData);
  if (e.flags & 0x0400) putBytes(h, e.salt);
  if (e.flags & 0x1000) putBytes(h, e.times);
  // Marks the end of the regular fields. With flag 0x0008 the check stops here, while the size
  // field still counts the tail; an explicit checkedLength overrides both choices.
  size_t parsed = h.size();
  putBytes(h, e.tail);
  h[5] = (uint8_t)h.size();
  h[6] = (uint8_t)(h.size() >> 8);
  size_t checked = e.checkedLength >= 0 ? (size_t)e.checkedLength
                   : (e.flags & 0x0008)  ? parsed
                                         : h.size();
  appendHeader(h, checked, e.checkDelta);
  // The data goes in as supplied, even while headers are being encrypted.
  putBytes(data, e.data);
  return *this;
}

RawArchive& RawArchive::end(uint16_t flags, uint32_t dataCrc, uint16_t volume, int checkDelta) {
  Bytes body;
  // The optional fields keep this order; with both flags the block is 7 + 4 + 2 = 13 bytes long.
  if (flags & 0x0002) put32(body, dataCrc);
  if (flags & 0x0008) put16(body, volume);
  return block(0x7B, flags, body, {}, checkDelta);
}

RawArchive& RawArchive::block(uint8_t type, uint16_t flags, const Bytes& body,
                              const Bytes& dataArea, int checkDelta, int sizeField) {
  Bytes h;
  put16(h, 0);
  put8(h, type);
  put16(h, flags);
  // The computed size covers the 7 fixed bytes and the body but not the data area; a non-negative
  // sizeField replaces it to build a wrong size.
  put16(h, sizeField >= 0 ? (uint32_t)sizeField : (uint32_t)(7 + body.size()));
  putBytes(h, body);
  appendHeader(h, h.size(), checkDelta);
  putBytes(data, dataArea);
  return *this;
}

RawArchive& RawArchive::raw(const Bytes& more) {
  putBytes(data, more);
  return *this;
}

RawArchive& RawArchive::encryptHeaders(const std::u16string& password, const Bytes& salt) {
  // Only headers appended after this call are encrypted; those already in data stay as they are.
  DerivedKey k = deriveHeaderKey(password, salt);
  key = k.key;
  iv = k.iv;
  headerSalt = salt;
  encrypting = true;
  return *this;
}

void RawArchive::appendHeader(Bytes header, size_t checkedLength, int checkDelta) {
  // The check cannot cover its own two bytes, so the range starts at 2. checkedLength must be at
  // least 2, and a value beyond the header is capped.
  Bytes checked(header.begin() + 2, header.begin() + (long)std::min(checkedLength, header.size()));
  // Only the low 16 bits of the CRC are stored. A delta of 0 gives the matching check, 1 gives one
  // that is off by one.
  uint32_t check = (referenceCrc(checked) + (uint32_t)checkDelta) & 0xFFFF;
  header[0] = (uint8_t)check;
  header[1] = (uint8_t)(check >> 8);
  if (!encrypting) {
    putBytes(data, header);
    return;
  }
  // Zero-fills to whole 16-byte cipher blocks, 45 becoming 48 and 32 staying 32. The check and
  // size field were set before, so neither counts the fill.
  header.resize((header.size() + 15) & ~(size_t)15, 0);
  // Every encrypted header is preceded by the plain salt and starts again from the same key and
  // IV.
  putBytes(data, headerSalt);
  putBytes(data, aesCbcEncrypt(key, iv, header));
}

void RawArchive::save(const std::string& path) const { saveBytes(path, data); }

// ===========================================================================
// Header encryption reference
// ===========================================================================

DerivedKey deriveHeaderKey(const std::u16string& password, const Bytes& salt) {
  Bytes input = utf16Bytes(password);
  putBytes(input, salt);
  DerivedKey result;
  result.iv.resize(16);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  unsigned char digest[20];
  unsigned int length = 0;
  // 262144 rounds feed one running SHA-1, each adding password, salt and the round number as three
  // bytes, low first.
  for (uint32_t i = 0; i < 0x40000; i++) {
    EVP_DigestUpdate(ctx, input.data(), input.size());
    unsigned char round[3] = {(unsigned char)i, (unsigned char)(i >> 8), (unsigned char)(i >> 16)};
    EVP_DigestUpdate(ctx, round, 3);
    // True 16 times, for i = 0, 16384 up to 245760, giving one IV byte each. Finalising ends a
    // context, so it is done on a copy and the running hash continues.
    if (i % 16384 == 0) {
      EVP_MD_CTX_copy_ex(copy, ctx);
      EVP_DigestFinal_ex(copy, digest, &length);
      result.iv[i / 16384] = digest[19]; // low byte of the fifth word
    }
  }
  EVP_DigestFinal_ex(ctx, digest, &length);
  // The key is the first four digest words with the bytes of each reversed: digest bytes 3, 2, 1,
  // 0, then 7, 6, 5, 4 and so on.
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) result.key.push_back(digest[4 * k + 3 - j]);
  EVP_MD_CTX_free(copy);
  EVP_MD_CTX_free(ctx);
  return result;
}

namespace {
Bytes aesCbc(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
  // Without padding the output is as long as the input, which must therefore be a multiple of 16
  // bytes.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(in.size() + 16);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), (int)in.size());
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize((size_t)(n + m));
  return out;
}
} // namespace

Bytes aesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  return aesCbc(key, iv, plain, true);
}
Bytes aesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher) {
  return aesCbc(key, iv, cipher, false);
}

bool archiveCipherReady() {
  // -1 means not yet tested. The result is kept because key derivation is slow.
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  Bytes salt = {1, 2, 3, 4, 5, 6, 7, 8};
  DerivedKey k = deriveHeaderKey(u"probe", salt);
  Bytes plain(32);
  // Two cipher blocks, so that the chaining from the first to the second is tested as well.
  for (size_t i = 0; i < plain.size(); i++) plain[i] = (uint8_t)(i * 7 + 1);
  Bytes cipher = aesCbcEncrypt(k.key, k.iv, plain);
  ProtectedPassword password = {};
  password.setPassword(u"probe");
  ArchiveCipher c = ArchiveCipher();
  c.deriveKey(password, salt.data(), false, true);
  // Decrypts in place: the buffer named cipher should hold the plain bytes again when compared
  // below.
  c.decryptBlocks(cipher.data(), cipher.size());
  password.destroyPassword();
  ready = cipher == plain ? 1 : 0;
  return ready == 1;
}

// ===========================================================================
// The fixture
// ===========================================================================

void ArchiveFixture::SetUp() {
  // The options are constructed once per process; later tests only reset the fields below.
  static bool optionsBuilt = false;
  if (!optionsBuilt) {
    options.construct();
    optionsBuilt = true;
  }
  options->password.clearPassword();
  options->shareWrite = false;
  sfx.cmdPassword.clearPassword();
  sfx.dialogPassword.clearPassword();
  sfx.cancelled = false;
  codePageInfo.fill();
  resetTestHost();
  errorState.reset();
  char pattern[] = "/tmp/ostrel_arc_XXXXXX";
  // mkdtemp replaces the X's in pattern, which must be a writable array. On failure the assertion
  // leaves SetUp before root is assigned.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root = pattern;
}

void ArchiveFixture::TearDown() {
  // Passwords and answers stay with the test that set them.
  options->password.clearPassword();
  options->shareWrite = false;
  sfx.cmdPassword.clearPassword();
  sfx.dialogPassword.clearPassword();
  sfx.cancelled = false;
  if (pagesChanged) {
    // The variable is removed before the refill, the same order as in useCodePages: environment
    // first, then the table.
    unsetenv("OSTREL_CODEPAGES");
    codePageInfo.fill();
  }
  std::error_code ignored;
  // The error_code overload reports a failed removal through its argument instead of throwing out
  // of the teardown.
  std::filesystem::remove_all(root, ignored);
}

void ArchiveFixture::useCodePages(const char* pages) {
  setenv("OSTREL_CODEPAGES", pages, 1);
  codePageInfo.fill();
  pagesChanged = true;
}

std::u16string ArchiveFixture::path16(const std::string& name) const {
  return fromUtf8(path(name));
}

std::u16string ArchiveFixture::save(const RawArchive& archive, const std::string& name) const {
  archive.save(path(name));
  return path16(name);
}

std::vector<std::u16string> ArchiveFixture::errors() const { return testHost().errorLines; }

std::u16string ArchiveFixture::message(uint32_t id, const std::u16string& argument) {
  std::u16string text = moduleString(id);
  size_t at = text.find(u"%s");
  // Only the first placeholder is replaced; a message without one ignores the argument.
  if (at != std::u16string::npos) text.replace(at, 2, argument);
  return text;
}
