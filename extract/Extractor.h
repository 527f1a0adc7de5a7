// Extractor: walks an archive block by block and turns every selected file
// entry into a file or folder on disk. It decides per entry whether to
// extract it, asks for a password when needed, creates the output, pumps the
// entry's data through its PackedStream (a stored copy, or the decoder),
// checks the CRC-32, restores times and attributes, applies stream and
// security sub-blocks to the output just written, and follows the archive
// into further volumes.
#pragma once

#include "crypt/ProtectedPassword.h"
#include "extract/PackedStream.h"
#include "unpack/LzDecoder.h"
#include "platform/FileStamp.h"
#include "platform/Types.h"

struct Options;
class ArchiveReader;
class DiskFile;
struct FileEntry;

class Extractor {
public:
  Extractor();
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Every archive of the options' list, in order.
  void extractAll(Options& options);
  // One archive (archiveName8/16); always returns 0.
  int extractArchive(Options& options);
  // Handles the block whose header was just read (`headerSize` is what
  // readHeader returned); true to go on with the next header.
  bool processBlock(Options& options, ArchiveReader& archive, size_t headerSize);

  PackedStream stream;            // the entry's packed data, for the whole run
  LzDecoder decoder;              // bound to stream; its window carries solid groups across files
  ProtectedPassword password;     // the file password in force; set per archive from the options
  char archiveName8[kNameSize];   // the archive in work
  WChar archiveName16[kNameSize];
  char outName8[kNameSize];       // output name of the current entry (prefix + working name)
  WChar outName16[kNameSize];     // empty when the entry has no Unicode name
  FileStamp startTime;            // set to now at the start of each archive
  uint32_t extractedCount;        // files and folders written; never reset
  uint32_t processedCount;        // entries that reached the decoding set-up; per archive
  uint32_t matchedCount;          // selected entries finished; per archive
  bool allExact;                  // every match of this archive so far was by exact name
  bool previousSolidOk;           // the last solid entry decoded with a correct CRC
  bool lastOutputDone;            // the last file entry was written and closed (or its folder made)
  bool lastOutputNew;             // ... and nothing of its name existed before its entry
  bool stopAtNextFile;            // an authenticity / signature / "AV" block was met
  bool wrongPasswordSeen;         // the password question was cancelled

private:
  struct EntryWork; // what one file entry carries from step to step
  // How a step of a file entry ends: the entry goes on with its next step,
  // or the walk goes on with the next block, or the archive ends here.
  enum EntryStep : uint8_t { kStepGoOn, kStepNextBlock, kStepStopArchive };

  // A file entry (block type 0x74), step by step; true to go on with the
  // next header.
  bool processFileEntry(Options& options, ArchiveReader& archive);
  EntryStep nameEntry(Options& options, ArchiveReader& archive, EntryWork& work);
  EntryStep announceEntry(ArchiveReader& archive, EntryWork& work);
  void makeOutputNames(const Options& options, const FileEntry& entry, const EntryWork& work);
  bool wantsOutput(const Options& options, const FileEntry& entry, const EntryWork& work);
  EntryStep openOutput(Options& options, ArchiveReader& archive, EntryWork& work, DiskFile& output);
  void decodeEntry(const Options& options, ArchiveReader& archive, EntryWork& work,
                   DiskFile& output);
  void verifyEntry(const FileEntry& entry, EntryWork& work);
  bool finishEntry(const Options& options, const FileEntry& entry, const EntryWork& work,
                   DiskFile& output);
  // The way out of an entry that is not decoded: past its data area, unless
  // a volume switch has failed.
  EntryStep skipEntry(ArchiveReader& archive);
};
