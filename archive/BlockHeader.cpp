// The fields of file headers and new-style sub-blocks: sizes, the name field
// with its two encodings of the Unicode name, the salt and the extended
// times. readHeader (ArchiveReader.cpp) calls readFileFields once the whole
// header is in the header buffer.
#include "archive/ArchiveReader.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

// ===========================================================================
// The compact Unicode name
// ===========================================================================

void decodeUnicodeName(const char* name8, const uint8_t* encoded, size_t count, WChar* output,
                       size_t capacity) {
  if (capacity == 0) return;
  // Bytes beyond the encoded part read as 0.
  auto at = [&](size_t i) -> uint8_t { return i < count ? encoded[i] : 0; };
  const uint8_t* narrow = reinterpret_cast<const uint8_t*>(name8);
  uint32_t high = at(0);
  size_t in = 1;       // next encoded byte
  size_t out = 0;      // next output unit; out <= capacity
  uint32_t flags = 0;  // the operations left, highest two bits first
  uint32_t flagsLeft = 0; // operations left in `flags`
  while (in < count) {
    if (out >= capacity) break;
    if (flagsLeft == 0) {
      flags = at(in++);
      flagsLeft = 4;
    }
    switch (flags >> 6) {
      case kNameOpByte:
        output[out++] = at(in++);
        break;
      case kNameOpHighByte:
        output[out++] = (WChar)(high << 8 | at(in++));
        break;
      case kNameOpWord:
        output[out++] = (WChar)(at(in) | at(in + 1) << 8);
        in += 2;
        break;
      default: { // kNameOpRun
        uint32_t length = at(in++);
        if (length & kNameRunCorrected) {
          uint32_t correction = at(in++);
          for (length = (length & kNameRunLengthMask) + kNameRunMin; length > 0 && out < capacity;
               length--, out++)
            output[out] = (WChar)(high << 8 | ((narrow[out] + correction) & 0xFF));
        } else {
          for (length += kNameRunMin; length > 0 && out < capacity; length--, out++)
            output[out] = (WChar)(int16_t)(int8_t)narrow[out];
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    flagsLeft--;
  }
  output[out >= capacity ? capacity - 1 : out] = 0;
}

// ===========================================================================
// File and sub-block fields
// ===========================================================================
namespace {

// Turns "/" into "\" and ":" into "_"; the 8-bit form steps by characters so
// that trail bytes of double-byte characters stay as they are.
void normaliseSeparators(char* name8, WChar* name16) {
  for (char* p = name8; *p != 0; p = const_cast<char*>(codePageInfo.nextChar(p))) {
    if (*p == '/')
      *p = '\\';
    else if (*p == ':')
      *p = '_';
  }
  for (WChar* p = name16; *p != 0; p++) {
    if (*p == '/')
      *p = '\\';
    else if (*p == ':')
      *p = '_';
  }
}

// Reads the extended-time records. Each time owns a 4-bit group of the flags
// word (modification in bits 12-15, then creation, access, archiving).
void readExtendedTimes(HeaderBuffer& hb, FileEntry& entry) {
  FileStamp* stamps[4] = {&entry.modificationTime, &entry.creationTime, &entry.accessTime,
                          &entry.archiveTime};
  uint32_t timeFlags = hb.getWord();
  for (uint32_t i = 0; i < 4; i++) {
    uint32_t group = (timeFlags >> ((3 - i) * 4)) & 0xF;
    if ((group & kTimePresent) == 0) continue;
    FileStamp& stamp = *stamps[i];
    if (i != 0) stamp.fromDosStamp(hb.getDword());
    if (group & kTimeOneMoreSecond) stamp.second++;
    uint32_t n = group & kTimeFractionBytes;
    uint32_t fraction = 0;
    for (uint32_t j = 0; j < n; j++) fraction |= (uint32_t)hb.getByte() << (8 * (3 - n + j));
    stamp.fraction = (int32_t)fraction;
  }
}

// The name decoding of a file header once the 8-bit part is in name8.
// `field` is the raw name field of `length` bytes, zero-padded beyond.
void decodeFileName(FileEntry& entry, const char* field, size_t length) {
  entry.name16[0] = 0;
  if (entry.flags & kFileUnicodeName) {
    size_t zero = 0;
    while (zero < length && field[zero] != 0) zero++;
    if (zero == length) {
      // The whole field is UTF-8: name8 becomes its OEM form.
      decodeUtf8(field, entry.name16, kNameSize - 1);
      wideToAnsi(entry.name16, entry.name8, kNameSize);
      sys::ansiToOem(entry.name8, entry.name8, kNameSize);
    } else {
      decodeUnicodeName(field, reinterpret_cast<const uint8_t*>(field) + zero + 1,
                        length - zero - 1, entry.name16, kNameSize);
    }
    if (entry.name16[0] == 0) entry.flags &= (uint16_t)~kFileUnicodeName;
  }
  if (entry.unpackVersion < kUnpackVersion20 && (entry.attributes & kAttrDirectory))
    entry.flags |= kFileDictionaryMask;
  if (entry.hostSystem >= 6) entry.attributes = entry.isDirectory() ? kAttrDirectory : kAttrArchive;
  normaliseSeparators(entry.name8, entry.name16);
}

} // namespace

void ArchiveReader::readFileFields(HeaderBuffer& hb, FileEntry& entry) {
  uint32_t packedLow = hb.getDword();
  uint32_t unpackedLow = hb.getDword();
  entry.hostSystem = hb.getByte();
  entry.dataCrc = hb.getDword();
  entry.dosTime = hb.getDword();
  entry.unpackVersion = hb.getByte();
  entry.method = hb.getByte();
  entry.nameSize = hb.getWord();
  entry.attributes = hb.getDword();
  uint32_t packedHigh = 0, unpackedHigh = 0;
  if (entry.flags & kFileLargeSizes) {
    packedHigh = hb.getDword();
    unpackedHigh = hb.getDword();
  } else if (unpackedLow == 0xFFFFFFFFu) {
    // Size not recorded.
    unpackedLow = (uint32_t)kSizeNotRecorded;
    unpackedHigh = (uint32_t)(kSizeNotRecorded >> 32);
  }
  entry.packedSize = (uint64_t)packedHigh << 32 | packedLow;
  entry.unpackedSize = (uint64_t)unpackedHigh << 32 | unpackedLow;

  // The name field; only its first kMaxNameField bytes are read.
  char field[kMaxNameField + 1];
  size_t length = entry.nameSize < kMaxNameField ? (size_t)entry.nameSize : (size_t)kMaxNameField;
  hb.getBytes(field, length);
  memFill(field + length, 0, sizeof field - length);
  copyBounded(entry.name8, field, kNameSize);
  entry.name16[0] = 0;

  if (entry.type == kBlockSub) {
    int32_t dataSize =
        (int32_t)entry.headerSize - (int32_t)entry.nameSize - (int32_t)kFileHeaderFixedSize;
    if (entry.flags & kFileSalt) dataSize -= (int32_t)kSaltSize;
    if (dataSize > 0) {
      entry.subData.resize((size_t)dataSize);
      hb.getBytes(entry.subData.data(), (size_t)dataSize);
    } else {
      entry.subData.clear();
    }
  } else {
    decodeFileName(entry, field, length);
  }

  if (entry.flags & kFileSalt) hb.getBytes(entry.salt, kSaltSize);
  entry.modificationTime.fromDosStamp(entry.dosTime);
  entry.creationTime.clear();
  entry.accessTime.clear();
  entry.archiveTime.clear();
  if (entry.flags & kFileExtendedTimes) readExtendedTimes(hb, entry);
}
