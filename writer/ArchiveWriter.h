// ArchiveWriter: writes a whole archive — the comment sub-block, then every
// entry of the scan in order: its file header and its data through the
// chosen method, split over volumes where a volume is full. Files are read
// into the method's packer, which may pack several at once on other
// threads; each entry is written when its packed bytes come out, in order. An entry that
// does not fit ends its part with flag 0x0002 and the CRC-32 of that part's
// packed bytes in its CRC field; it goes on in the next volume under the
// same header with flag 0x0001, and its last part carries the CRC-32 of the
// whole file. A header is written first with its sizes and CRC unknown and
// patched when its part is complete.
//
// With a password every file entry is encrypted: its packed data is one
// AES-128 CBC stream (padded to whole 16-byte units, the packed size counts
// the padding) under a key from the password and a salt of its own, and its
// header carries the salt, the encrypted flag and unpack version 36 (see
// Encryption.h for the choice). Every part of a split entry carries the same
// salt and flags, so the reader's one stream runs on across the volumes.
// Folders have no data and stay unencrypted.
//
// A file that its method does not make smaller is stored instead (method
// 0x30): once its packed bytes are all written, the part is rewound and
// written again, the file opened and read a second time (when it is still
// the same file). Not in a solid archive (the next file's compression
// continues the state this one left) nor when the part has already run into
// a further volume. With encrypted headers as well,
// every header after the main header is sealed with a fresh salt, in every
// volume, and the comment's data is encrypted like an entry's; without them
// the comment stays readable, because the installer reads its script before
// it could know a password.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "writer/BlockLayout.h"
#include "writer/Encryption.h"
#include "writer/Methods.h"
#include "writer/NameEncoding.h"
#include "writer/Scan.h"
#include "writer/VolumeSet.h"

namespace zop {

// What the writer tells its caller while it works.
class WriterEvents {
public:
  virtual ~WriterEvents() = default;
  // A problem that leaves one entry out or changes it; the archive is made.
  virtual void warning(const std::string& message) = 0;
  // An entry is about to be written.
  virtual void adding(const ScanEntry& entry) = 0;
  // Polled between pieces of work; true stops the writer (exit code 255).
  virtual bool cancelled() = 0;
  // `bytes` more of the input have been read and packed.
  virtual void progressed(uint64_t bytes) { (void)bytes; }
};

struct WriterSettings {
  VolumeLayout layout;                 // names, volume size, solid flag, module
  Method* method = nullptr;            // not owned
  bool hasComment = false;
  std::vector<uint8_t> commentData;    // UTF-16LE text of the "CMT" sub-block
  uint64_t commentTime = 0;            // UTC ticks for the sub-block's DOS time
  bool clampTimes = false;             // SOURCE_DATE_EPOCH is set
  uint64_t timeLimit = 0;              // its value in UTC ticks
  const ProtectedPassword* password = nullptr; // encrypts every file entry; null: none. Not owned
  bool encryptHeaders = false;         // with a password: every header after the main header too
  uint32_t threads = 1;                // threads the method may pack with (the bytes do not depend on it)
};

class ArchiveWriter {
public:
  ArchiveWriter(const WriterSettings& settings, WriterEvents& events);
  // Writes the archive; throws WriterError (after removing what was written).
  void write(const std::vector<ScanEntry>& entries);
  // The files written, first volume first.
  const std::vector<std::string>& volumeNames() const { return volumes.names(); }
  // Entries stored and warnings raised.
  size_t storedCount() const { return stored; }

private:
  // An entry whose data went to the packer and whose header and packed
  // bytes are not yet written.
  struct Waiting {
    const ScanEntry* entry;
    bool solid;           // its header carries the solid flag
    uint32_t crc = 0;     // CRC-32 of the data read (0 for a folder)
    dev_t device = 0;     // the file read (to store it, it is opened again)
    ino_t inode = 0;
  };

  void writeComment();
  // Opens a file, queues it as waiting and reads it into the packer; false
  // (with a warning) when it cannot be opened.
  bool feedFile(const ScanEntry& entry, bool solid);
  // Reads the `entry.size` bytes of a file from `fd` a piece at a time into
  // `take` (zeros where the file has become shorter, with a warning) and
  // returns their CRC-32.
  template <typename Take>
  uint32_t readData(const ScanEntry& entry, int fd, Take take);
  // Writes the front waiting entry again as stored when its packed bytes
  // came to at least its size and that is still possible.
  void storeIfNotSmaller(Waiting& waiting);
  // Writes the waiting entries whose packed bytes are ready (all of them
  // when `all`, after the packer has been flushed).
  void writeReady(bool all);
  void startEntry(const Waiting& waiting, Method& method);
  void finishEntry(const Waiting& waiting);
  // Hands packed bytes of the current entry on, encrypted when it is.
  void emitPacked(std::vector<uint8_t>& packed, bool last);
  // Streams `packed` into the current part, splitting into volumes as needed.
  void putPacked(const std::vector<uint8_t>& packed);
  void startPart();
  void endPart(bool continues);
  EntryHeader headerFor(const ScanEntry& entry, const NameField& name, bool solid, Method& method);
  void checkCancel();

  WriterSettings settings;
  WriterEvents& events;
  std::unique_ptr<HeaderSealer> sealer; // with encrypted headers; constructed before `volumes`
  VolumeSet volumes;
  size_t stored = 0;          // entries written so far
  std::unique_ptr<EntryPacker> packer;
  std::deque<Waiting> waiting; // entries fed, in order, not yet written
  size_t queued = 0;          // entries queued so far (the first one is not solid)
  uint64_t packedEntries = 0; // packer entries written so far (the packer numbers files only)
  bool entryOpen = false;     // the front waiting entry's header is written
  EntryPacker::Output output; // scratch
  StoredMethod storedMethod;  // for files that do not shrink

  // The part being written (valid between startPart and endPart).
  std::string partName;       // the entry's path, for messages
  EntryHeader part;           // its header; packedSize and dataCrc are filled at the end
  bool partLarge = false;     // the high-size fields are present in every part
  uint64_t partOffset = 0;    // where its header starts in the current volume
  uint64_t partBytes = 0;     // packed bytes written into it
  uint32_t partCrc = 0;       // CRC register over those bytes
  uint64_t entryPacked = 0;   // packed bytes of the open entry so far (before encryption)
  int32_t entryVolume = 0;    // the volume its first part is in
  uint32_t entryState = 0;    // the volume's data CRC register before its data
  std::vector<uint8_t> partHeaderSalt; // the salt its header was sealed with (sealed headers only)
  std::unique_ptr<DataEncryptor> encryptor; // the entry's cipher stream; null: not encrypted
  std::vector<uint8_t> encrypted;       // scratch for encrypted packed bytes
};

} // namespace zop
