// PackedStream: reading packed bytes in parts, the stored copy, the output
// sides (file, memory, nothing) with their CRC, the packed CRC of split
// parts and in-place decryption.
#include <fstream>
#include <memory>

#include "archive/ArchiveReader.h"
#include "crypt/ProtectedPassword.h"
#include "extract/Options.h"
#include "extract/PackedStream.h"
#include "tests/unit/RawArchive.h"

namespace {

Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)((i * 131 + i / 251) & 0xFF);
  return b;
}

} // namespace

class PackedStreamTest : public ArchiveFixture {
protected:
  // Opens `bytes` (saved as a plain file) as the stream's source; the
  // stream is reset and expects `packedSize` packed bytes.
  void source(const Bytes& bytes, int64_t packedSize) {
    saveBytes(path("packed.bin"), bytes);
    archive = std::make_unique<ArchiveReader>(&options.get());
    ASSERT_TRUE(archive->open(nullptr, path16("packed.bin").c_str(), 0));
    archive->fileEntry.flags = 0x8000;
    stream.reset();
    stream.bindFiles(archive.get(), nullptr);
    stream.startPart(packedSize);
  }
  // An output file for the stream.
  void destination() {
    output = std::make_unique<DiskFile>();
    ASSERT_TRUE(output->create(nullptr, path16("out.bin").c_str(), 9));
    stream.bindFiles(nullptr, output.get());
  }
  Bytes written() {
    output->close();
    return loadBytes(path("out.bin"));
  }

  PackedStream stream;
  std::unique_ptr<ArchiveReader> archive;
  std::unique_ptr<DiskFile> output;
};

TEST_F(PackedStreamTest, StoredEntryIsReadInChunksOf65536AndCopiedWithItsCrc) {
  Bytes data = pattern(100000);
  source(data, 100000);
  std::vector<uint8_t> buffer(65536);
  EXPECT_EQ(stream.readPacked(buffer.data(), 65536), 65536);
  EXPECT_EQ(stream.readPacked(buffer.data(), 65536), 34464);
  EXPECT_EQ(stream.readPacked(buffer.data(), 65536), 0);
  EXPECT_EQ(stream.packedRead, 100000u);

  source(data, 100000);
  destination();
  stream.copyStored(100000);
  EXPECT_EQ(stream.unpackedWritten, 100000u);
  EXPECT_EQ(~stream.unpackedCrc, referenceCrc(data));
  EXPECT_EQ(written(), data);
}

TEST_F(PackedStreamTest, StoredCopyReadsSurplusPackedBytesWithoutWritingThem) {
  Bytes data = pattern(120);
  source(data, 120);
  destination();
  stream.copyStored(100);
  EXPECT_EQ(stream.packedRead, 120u);
  EXPECT_EQ(stream.unpackedWritten, 100u);
  EXPECT_EQ(written(), Bytes(data.begin(), data.begin() + 100));
}

// A decoder that runs past the end of a cut archive asks for more once per
// symbol: after the file has ended inside the part it is not read again
// (bytes that appear later are not taken), until the next part starts.
TEST_F(PackedStreamTest, ACutArchiveIsNotReadAgainUntilTheNextPart) {
  Bytes data = pattern(100);
  source(data, 1000);
  std::vector<uint8_t> buffer(1000);
  EXPECT_EQ(stream.readPacked(buffer.data(), 1000), 100);
  {
    std::ofstream grow(path("packed.bin"), std::ios::binary | std::ios::app);
    grow.write("0123456789", 10);
  }
  EXPECT_EQ(stream.readPacked(buffer.data(), 1000), 0);
  EXPECT_EQ(stream.readPacked(buffer.data(), 1000), 0);
  EXPECT_EQ(stream.packedRead, 100u);

  stream.startPart(10);
  EXPECT_EQ(stream.readPacked(buffer.data(), 1000), 10);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

TEST_F(PackedStreamTest, ReadWithoutAnOpenSourceFails) {
  uint8_t buffer[16];
  stream.reset();
  stream.startPart(16);
  EXPECT_EQ(stream.readPacked(buffer, 16), -1);
}

TEST_F(PackedStreamTest, OutputSides) {
  const Bytes a = {1, 2, 3, 4, 5, 6}, b = {7, 8, 9, 10, 11, 12}, c = {13, 14, 15, 16};
  Bytes all = a;
  putBytes(all, b);
  putBytes(all, c);

  // Memory that is too small keeps the writes that fitted; the CRC covers all.
  stream.reset();
  Bytes memory(10, 0xEE);
  stream.setMemoryOutput(memory.data(), memory.size());
  for (const Bytes* part : {&a, &b, &c}) stream.writeUnpacked(part->data(), part->size());
  EXPECT_EQ(memory, (Bytes{1, 2, 3, 4, 5, 6, 13, 14, 15, 16}));
  EXPECT_EQ(stream.unpackedWritten, 16u);
  EXPECT_EQ(~stream.unpackedCrc, referenceCrc(all));

  // A skipped entry: nothing written, nothing checksummed, still counted.
  source(Bytes(), 0);
  destination();
  stream.noOutput = true;
  stream.noCrc = true;
  for (const Bytes* part : {&a, &b, &c}) stream.writeUnpacked(part->data(), part->size());
  EXPECT_EQ(stream.unpackedCrc, 0xFFFFFFFFu);
  EXPECT_EQ(stream.unpackedWritten, 16u);
  EXPECT_TRUE(written().empty());
}

TEST_F(PackedStreamTest, PackedCrcCoversTheBytesOfAContinuingPartOnly) {
  Bytes data = pattern(300);
  for (uint16_t flags : {0x8000, 0x8002}) {
    SCOPED_TRACE(flags);
    source(data, 300);
    archive->fileEntry.flags = flags;
    std::vector<uint8_t> buffer(300);
    EXPECT_EQ(stream.readPacked(buffer.data(), 300), 300);
    EXPECT_EQ(~stream.packedCrc, (flags & 0x0002) ? referenceCrc(data) : 0u);
  }
  // The override entry decides instead of the archive's file entry.
  source(data, 300);
  FileEntry continuing;
  continuing.flags = 0x8002;
  stream.entryOverride = &continuing;
  std::vector<uint8_t> buffer(300);
  stream.readPacked(buffer.data(), 300);
  EXPECT_EQ(~stream.packedCrc, referenceCrc(data));
}

TEST_F(PackedStreamTest, DecryptionIsOnOnlyWithAPassword) {
  ProtectedPassword none = {}, some = {};
  none.clearPassword();
  some.setPassword(u"secret");
  struct Case {
    uint32_t version;
    const ProtectedPassword* password;
    uint32_t expected;
  } cases[] = {{36, &none, 0}, {0, &some, 0}, {29, &some, 29}, {36, &some, 36}};
  for (const Case& c : cases) {
    stream.reset();
    stream.setDecryption(c.version, *c.password, nullptr, c.version >= 36);
    EXPECT_EQ(stream.decryptVersion, c.expected) << c.version;
  }
  some.destroyPassword();
}

TEST_F(PackedStreamTest, ShortReadDecryptsWholeBlocks) {
  if (!archiveCipherReady()) GTEST_SKIP() << "the cipher is not built yet";
  Bytes salt = {9, 8, 7, 6, 5, 4, 3, 2};
  DerivedKey key = deriveHeaderKey(u"pw", salt); // version 36: the copy-mode derivation
  Bytes plain = pattern(32);
  Bytes cipher = aesCbcEncrypt(key.key, key.iv, plain);

  // 20 packed bytes are left; the buffer's tail still holds ciphertext.
  source(cipher, 20);
  ProtectedPassword password = {};
  password.setPassword(u"pw");
  stream.setDecryption(36, password, salt.data(), true);
  Bytes buffer = cipher;
  EXPECT_EQ(stream.readPacked(buffer.data(), 32), 20);
  EXPECT_EQ(buffer, plain) << "32 bytes are decrypted for a read of 20";
  password.destroyPassword();
}
