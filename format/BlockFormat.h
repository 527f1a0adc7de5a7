// BlockFormat: the archive's blocks as the reader (archive/, extract/) and
// the writer (writer/) both see them - the marker, the block types, the flags
// of each kind of block, the sizes of the fixed fields, host systems,
// methods, unpack versions, the codes of extended times and of the compact
// Unicode name, and the size of a salt.
//
// Plain constants only, so that the module (no run-time library) and the
// writer include the same file. All numbers in an archive are little-endian.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ===========================================================================
// Marker
// ===========================================================================
// "Zop!" 0x1A 0x07 and a generation byte (0x00 for this generation). The
// bytes are named one by one and never stored as one array: the module's
// image must not hold the marker in one run, or the scan of its own file
// would stop inside it.
enum : uint8_t {
  kMarkerByte0 = 0x5A, // 'Z'
  kMarkerByte1 = 0x6F, // 'o'
  kMarkerByte2 = 0x70, // 'p'
  kMarkerByte3 = 0x21, // '!'
  kMarkerByte4 = 0x1A,
  kMarkerByte5 = 0x07,
  kMarkerGeneration = 0x00,
};

// ===========================================================================
// Block types and flags
// ===========================================================================
enum BlockType : uint8_t {
  kBlockMain = 0x73,
  kBlockFile = 0x74,
  kBlockOldComment = 0x75,
  kBlockOldAuthenticity = 0x76,
  kBlockOldSubBlock = 0x77,
  kBlockOldRecovery = 0x78,
  kBlockOldSignature = 0x79,
  kBlockSub = 0x7A,
  kBlockEnd = 0x7B,
};

// Main header flags.
enum : uint16_t {
  kMainVolume = 0x0001,
  kMainOldComment = 0x0002,
  kMainLocked = 0x0004,
  kMainSolid = 0x0008,
  kMainPartNumbering = 0x0010,
  kMainAuthenticity = 0x0040,
  kMainEncryptedHeaders = 0x0080,
  kMainFirstVolume = 0x0100,
  kMainEncryptionVersion = 0x0200,
};

// File and sub-block flags.
enum : uint16_t {
  kFileContinuedFromPrev = 0x0001,
  kFileContinuesInNext = 0x0002,
  kFileEncrypted = 0x0004,
  kFileCheckParsedOnly = 0x0008,
  kFileSolid = 0x0010,
  kFileDictionaryMask = 0x00E0, // all three set: a directory
  kFileDictionary4M = 0x00C0,   // the class of the 4 MiB window
  kFileLargeSizes = 0x0100,
  kFileUnicodeName = 0x0200,
  kFileSalt = 0x0400,
  kFileVersionSuffix = 0x0800,
  kFileExtendedTimes = 0x1000,
  kBlockHasData = 0x8000,
};

// End-of-archive flags.
enum : uint16_t {
  kEndNextVolume = 0x0001,
  kEndDataCrc = 0x0002,
  kEndZeroTail = 0x0004,
  kEndVolumeNumber = 0x0008,
};

// Sub-block flags (the attributes field of a sub-block).
enum : uint32_t { kSubFlagUtf16 = 0x01 }; // the data is UTF-16 text

// ===========================================================================
// Sizes
// ===========================================================================
enum : uint32_t {
  kMarkerSize = 7,
  kMainHeaderSize = 13,      // without the encryption version byte
  kEndBlockSize = 13,        // with data CRC and volume number
  kFileHeaderFixedSize = 32, // up to the name field, without the high sizes
  kMaxNameField = 4095,      // the reader reads no more of a name field
  kSaltSize = 8,
};

// The unpacked size of an entry whose header did not record it (low half
// 0xFFFFFFFF without the high-size fields).
const uint64_t kSizeNotRecorded = 0x7FFFFFFF7FFFFFFFull;

// ===========================================================================
// Entry fields
// ===========================================================================
// Host systems 0 to 2 carry Windows-style attributes; zop writes 2.
enum : uint8_t { kHostWindows = 2, kLastWindowsHost = 2 };

// Methods: stored, then compressed from fastest to best.
enum : uint8_t { kMethodStored = 0x30, kMethodBest = 0x35 };

// Unpack versions: stored data and folders need 20; 29 and 36 are the
// compressed generations the decoder handles (36 also names the newer key
// derivation of encrypted entries).
enum : uint8_t { kUnpackVersion20 = 20, kUnpackVersion29 = 29, kUnpackVersion36 = 36 };

// Extended times: each time owns a 4-bit group of the flags word
// (modification in bits 12-15, then creation, access, archiving).
enum : uint32_t {
  kTimePresent = 0x8,       // the time is present
  kTimeOneMoreSecond = 0x4, // one second is added
  kTimeFractionBytes = 0x3, // number of fraction bytes that follow
};

// The compact Unicode name (the bytes after the zero byte of a name field):
// four 2-bit operations per flag byte, the highest two bits first.
enum : uint32_t {
  kNameOpByte = 0,      // one byte b: character b
  kNameOpHighByte = 1,  // one byte b: character high * 256 + b
  kNameOpWord = 2,      // two bytes, low first: that character
  kNameOpRun = 3,       // a run taken from the 8-bit name
  kNameRunCorrected = 0x80, // in a run's length byte: a correction byte follows
  kNameRunLengthMask = 0x7F,
  kNameRunMin = 2,          // a run is its length field + 2 characters
};
