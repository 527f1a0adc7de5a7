// The extraction flow: archives, blocks and the per-entry decisions.
//
// A file entry goes through six steps, each a function of its own: name
// (working names, selection), announce (the data's position, the current-file
// line, the password), output (its names, whether the entry is extracted, the
// file or folder), decode, verify (the CRC) and finish (times, close,
// attributes). Numbers in their comments ("1.", "2.", ...) count the actions
// in the order in which they run; an entry that is neither extracted nor
// decoded leaves early through skipEntry.
#include "extract/Extractor.h"

#include "unpack/LzDecoder.h"

#include "archive/ArchiveReader.h"
#include "archive/Volume.h"
#include "extract/Options.h"
#include "extract/OutputFile.h"
#include "extract/StreamData.h"
#include "platform/DiskFile.h"
#include "platform/ErrorState.h"
#include "platform/FileSystem.h"
#include "platform/Host.h"
#include "platform/Memory.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Prompts.h"
#include "platform/Strings.h"

namespace {

// The volume-label bit of Windows-style attributes.
const uint32_t kAttrVolumeLabel = 0x08;
// Pre-sizing of the output: plausible packed/unpacked ratio and the size up
// to which it is always tried.
const uint64_t kMaxRatio = 2048;
const uint64_t kPresizeLimit = 100000000;

// Whether any mask of the list selects the name.
bool matchesAny(NamePairList& masks, const char* name) {
  masks.restart();
  const char* mask8;
  const WChar* mask16;
  while (masks.nextPair(&mask8, &mask16)) {
    char converted[kNameSize];
    const char* mask = mask8;
    if (mask[0] == 0 && mask16[0] != 0) {
      wideToAnsi(mask16, converted, kNameSize);
      mask = converted;
    }
    if (matchMask(mask, name)) return true;
  }
  return false;
}

// The first selection mask that selects the name decides; `exact` tells
// whether it equals the name without regard to case.
bool selectedByMasks(NamePairList& masks, const char* name, bool* exact) {
  *exact = false;
  masks.restart();
  const char* mask8;
  const WChar* mask16;
  while (masks.nextPair(&mask8, &mask16)) {
    char converted[kNameSize];
    const char* mask = mask8;
    if (mask[0] == 0 && mask16[0] != 0) {
      wideToAnsi(mask16, converted, kNameSize);
      mask = converted;
    }
    if (matchMask(mask, name)) {
      *exact = compareNoCase(mask, name) == 0;
      return true;
    }
  }
  return false;
}

// The password of an entry from host system 0 (MS-DOS) went through the OEM
// code page when the archive was made: the same round trip is applied to the
// text (through the ANSI page, which the platform converts both ways).
void oemRoundTrip(const ProtectedPassword& source, ProtectedPassword& result) {
  WChar plain[ProtectedPassword::kUnits];
  char ansi[ProtectedPassword::kUnits * 2];
  char oem[ProtectedPassword::kUnits * 2];
  source.getPassword(plain, ProtectedPassword::kUnits);
  wideToAnsi(plain, ansi, sizeof ansi);
  sys::ansiToOem(ansi, oem, sizeof oem);
  sys::oemToAnsi(oem, ansi, sizeof ansi);
  ansiToWide(ansi, plain, ProtectedPassword::kUnits);
  result.setPassword(plain);
  memWipe(plain, sizeof plain);
  memWipe(ansi, sizeof ansi);
  memWipe(oem, sizeof oem);
}

} // namespace

// ===========================================================================
// Life cycle
// ===========================================================================

Extractor::Extractor()
    : decoder(stream),
      password(),
      extractedCount(0),
      processedCount(0),
      matchedCount(0),
      allExact(true),
      previousSolidOk(false),
      lastOutputDone(false),
      lastOutputNew(false),
      stopAtNextFile(false),
      wrongPasswordSeen(false) {
  password.clearPassword();
  archiveName8[0] = 0;
  archiveName16[0] = 0;
  outName8[0] = 0;
  outName16[0] = 0;
  startTime.clear();
}

Extractor::~Extractor() { password.destroyPassword(); }

// ===========================================================================
// Archives
// ===========================================================================

void Extractor::extractAll(Options& options) {
  wrongPasswordSeen = false;
  stream.command = options.command;

  // The progress total: every archive of the list that exists.
  options.archives.restart();
  while (options.archives.nextPair(archiveName8, archiveName16, kNameSize)) {
    FoundEntry found;
    if (findOne(archiveName8, archiveName16, &found)) stream.totalSize += found.size;
  }
  options.archives.restart();

  while (options.archives.nextPair(archiveName8, archiveName16, kNameSize)) {
    // A header password entered for one archive does not stay for the next.
    ProtectedPassword saved = options.password;
    extractArchive(options);
    options.password = saved;
    saved.destroyPassword();
    FoundEntry found;
    if (findOne(archiveName8, archiveName16, &found)) stream.completedBytes += found.size;
  }

  if (extractedCount == 0) {
    if (!wrongPasswordSeen) reportId(835); // an id without text: nothing is shown
    errorState.recordExit(kExitNothingExtracted);
  }
}

int Extractor::extractArchive(Options& options) {
  ArchiveReader archive(&options);
  if (!archive.openOrReport(archiveName8, archiveName16)) {
    errorState.recordExit(kExitOpenFailed);
    return 0;
  }
  if (!archive.openArchive(true)) {
    if (hasExtension(archive.name8, "zop")) errorState.recordExit(kExitWarning);
    return 0;
  }

  if (archive.isVolume) {
    // Further volumes beside it count for the progress total.
    char next8[kNameSize];
    WChar next16[kNameSize];
    copyBounded(next8, archive.name8, kNameSize);
    copyBounded(next16, archive.name16, kNameSize);
    bool oldNumbering = (archive.mainHeader.flags & kMainPartNumbering) == 0;
    for (;;) {
      nextVolumeName(next8, next16, kNameSize, oldNumbering);
      FoundEntry found;
      if (!findOne(next8, next16, &found)) break;
      stream.totalSize += found.size;
    }
  }

  stream.archiveLength = archive.length();
  processedCount = 0;
  matchedCount = 0;
  if (options.password.isSet()) password = options.password;
  stream.continuesInNext = false;
  lastOutputDone = false;
  stopAtNextFile = false;
  previousSolidOk = false;
  allExact = true;
  startTime.setToNow();

  while (processBlock(options, archive, archive.readHeader())) {
  }
  stream.source = nullptr;
  decoder.releaseFilters();
  return 0;
}

// ===========================================================================
// Blocks
// ===========================================================================

bool Extractor::processBlock(Options& options, ArchiveReader& archive, size_t headerSize) {
  if (headerSize == 0) {
    // No further header: the end of the archive, unless the last entry goes
    // on in the next volume.
    if (!stream.continuesInNext) return false;
    if (!switchVolume(archive, &stream, options.command)) {
      errorState.recordExit(kExitWarning);
      return false;
    }
    stopAtNextFile = false;
  }

  switch (archive.currentType) {
    case kBlockFile:
      return processFileEntry(options, archive);
    case kBlockOldAuthenticity:
    case kBlockOldSignature:
      stopAtNextFile = true;
      archive.seekToNextBlock();
      return true;
    case kBlockSub:
      if (strEqual(archive.subEntry.name8, "AV") == 0) stopAtNextFile = true;
      if (lastOutputDone)
        applySubBlock(options, archive, outName8, outName16[0] != 0 ? outName16 : nullptr, lastOutputNew);
      archive.seekToNextBlock();
      return true;
    case kBlockEnd:
      if ((archive.endRecord.flags & kEndNextVolume) == 0) return false;
      if (!switchVolume(archive, &stream, options.command)) {
        errorState.recordExit(kExitWarning);
        return false;
      }
      stopAtNextFile = false;
      // The switch has read the new volume's first header: read it again.
      archive.seek((int64_t)archive.headerStart, sys::kSeekBegin);
      return true;
    default:
      archive.seekToNextBlock();
      return true;
  }
}

// ===========================================================================
// File entries
// ===========================================================================

// What one file entry carries from step to step.
struct Extractor::EntryWork {
  char work8[kNameSize];   // the working names: relative, nothing outside the destination
  WChar work16[kNameSize]; // empty when the entry has no (usable) Unicode name
  WChar display[kNameSize]; // the name the current-file line and the messages show
  bool selected;     // the masks select the entry
  bool exact;        // the selecting mask equals the name
  bool nameless;     // both working names are empty: the entry names nothing
  bool directory;    // the entry is a folder
  bool solidSkipped; // decoded without output (solid archives only)
  bool extract;      // the entry goes to its output
  bool encrypted;    // the entry's data is encrypted
  bool good;         // every declared byte came out and the CRC matches
};

bool Extractor::processFileEntry(Options& options, ArchiveReader& archive) {
  // 1. Authenticity data ends the archive at the next file.
  if (stopAtNextFile) return false;
  lastOutputDone = false;

  // 2. Every mask named one file and all of them have been met.
  if (matchedCount >= options.selectionMasks.count() && allExact) return false;

  EntryWork work;
  EntryStep step = nameEntry(options, archive, work);
  if (step == kStepGoOn) step = announceEntry(archive, work);
  DiskFile output;
  if (step == kStepGoOn) step = openOutput(options, archive, work, output);
  if (step != kStepGoOn) return step == kStepNextBlock;

  decodeEntry(options, archive, work, output);
  verifyEntry(archive.fileEntry, work);
  return finishEntry(options, archive.fileEntry, work, output);
}

Extractor::EntryStep Extractor::skipEntry(ArchiveReader& archive) {
  if (stream.volumeSwitchFailed) return kStepStopArchive;
  archive.seekToNextBlock();
  return kStepNextBlock;
}

// ---------------------------------------------------------------------------
// Name: the working names, the selection and what kind of entry it is
// ---------------------------------------------------------------------------

Extractor::EntryStep Extractor::nameEntry(Options& options, ArchiveReader& archive,
                                          EntryWork& work) {
  FileEntry& entry = archive.fileEntry;

  // 3. The working names.
  sys::oemToAnsi(entry.name8, entry.name8, kNameSize);
  copyBounded(work.work8, entry.name8, kNameSize);
  work.work16[0] = 0;

  // 4. Selection.
  work.exact = false;
  work.selected = strLength(entry.name8) < kNameSize && strLength(entry.name16) < kNameSize &&
                  !matchesAny(options.exclusionMasks, work.work8) &&
                  (options.inclusionOnlyMasks.count() == 0 ||
                   matchesAny(options.inclusionOnlyMasks, work.work8)) &&
                  selectedByMasks(options.selectionMasks, work.work8, &work.exact);
  if (work.selected && !work.exact) allExact = false;
  if (work.selected && options.acceptName != nullptr) {
    WChar archived[kNameSize];
    pickWideName(entry.name8, entry.name16, archived, kNameSize);
    if (!options.acceptName(archived)) work.selected = false, allExact = false;
  }

  // 5. A Unicode name gives the UTF-16 form, and the 8-bit form when it
  //    converts to a name that can be created.
  if (entry.flags & kFileUnicodeName) {
    stripToRelative(entry.name16, work.work16);
    if (namesNoEntry(work.work16)) work.work16[0] = 0;
    char converted[kNameSize];
    if (wideToAnsi(work.work16, converted, kNameSize) && isCreatableName(converted))
      copyBounded(work.work8, converted, kNameSize);
  }
  // 6. Nothing of the 8-bit name leads outside the destination, and a name
  //    that would mean the destination itself (".", "x\..") means nothing.
  stripToRelative(work.work8, work.work8);
  if (namesNoEntry(work.work8)) work.work8[0] = 0;
  work.nameless = work.work8[0] == 0 && work.work16[0] == 0;

  // 7. Volume labels are passed over, their data area with them (a label
  //    that claims data must not hide headers from the extraction that a
  //    listing walks past).
  if (entry.hostSystem <= kLastWindowsHost && (entry.attributes & kAttrVolumeLabel) != 0) {
    archive.seekToNextBlock();
    return kStepNextBlock;
  }
  // 8. Names with a version suffix need an exact match.
  if ((entry.flags & kFileVersionSuffix) != 0 && !work.exact) work.selected = false;
  // 9. Attributes of other systems.
  work.directory = entry.isDirectory();
  if (entry.hostSystem > kLastWindowsHost)
    entry.attributes = work.directory ? kAttrDirectory : kAttrArchive;
  return kStepGoOn;
}

// ---------------------------------------------------------------------------
// Announce: stand at the data, show the entry, have its password
// ---------------------------------------------------------------------------

Extractor::EntryStep Extractor::announceEntry(ArchiveReader& archive, EntryWork& work) {
  // The reference follows the archive: after a volume switch inside the
  // data it is the continuation's header, which carries the file's CRC.
  FileEntry& entry = archive.fileEntry;

  // 10. Stand at the entry's data.
  stream.continuesInNext = (entry.flags & kFileContinuesInNext) != 0;
  stream.volumeSwitchFailed = false;
  archive.seek((int64_t)(archive.nextBlock - entry.packedSize), sys::kSeekBegin);

  // 11. An entry that is not selected is still decoded in a solid archive.
  work.solidSkipped = false;
  if (!work.selected) {
    if (!archive.isSolid) return skipEntry(archive);
    work.solidSkipped = true;
  }

  // 12. The current-file line (an entry without a name goes by its archived one).
  if (work.nameless)
    pickWideName(entry.name8, entry.name16, work.display, kNameSize);
  else
    pickWideName(work.work8, work.work16, work.display, kNameSize);
  if (!host::showFileLine(work.display, work.solidSkipped)) return kStepStopArchive;

  // 13. The password of an encrypted entry.
  if ((entry.flags & kFileEncrypted) != 0 && !password.isSet()) {
    if (!askPassword(1, work.display, password)) {
      reportId(115, work.display);
      wrongPasswordSeen = true;
      return kStepStopArchive;
    }
  }
  return kStepGoOn;
}

// ---------------------------------------------------------------------------
// Output: its names, whether the entry goes there, the file or folder itself
// ---------------------------------------------------------------------------

void Extractor::makeOutputNames(const Options& options, const FileEntry& entry,
                                const EntryWork& work) {
  // 14. Output names. A working name that stripping left empty stays empty
  //     (it names nothing, also under a destination prefix: never the
  //     destination folder itself).
  outName8[0] = 0;
  if (work.work8[0] != 0) copyBounded(outName8, options.destPrefix8, kNameSize);
  appendBounded(outName8, work.work8, kNameSize);
  outName16[0] = 0;
  if ((entry.flags & kFileUnicodeName) != 0 && work.work16[0] != 0) {
    if (options.destPrefix16[0] != 0)
      copyBounded(outName16, options.destPrefix16, kNameSize);
    else
      ansiToWide(options.destPrefix8, outName16, kNameSize);
    appendBounded(outName16, work.work16, kNameSize);
  }
}

bool Extractor::wantsOutput(const Options& options, const FileEntry& entry,
                            const EntryWork& work) {
  // 15. What is to be extracted.
  bool extract = !work.solidSkipped && (entry.flags & kFileContinuedFromPrev) == 0;

  // 16. Freshen and update keep newer files.
  if (options.freshen || options.update) {
    FoundEntry existing;
    if (findOne(outName8, outName16, &existing)) {
      if (existing.modificationTime.isLaterOrSame(entry.modificationTime)) {
        if (!existing.isDirectory || existing.modificationTime.isEarlierThan(startTime))
          extract = false;
      }
    } else if (options.freshen) {
      extract = false;
    }
  }

  // 17. No password, no data.
  if ((entry.flags & kFileEncrypted) != 0 && !password.isSet()) {
    errorState.recordExit(kExitWarning);
    extract = false;
  }

  // 18. Methods this module cannot decode.
  if (entry.unpackVersion != kUnpackVersion29 && entry.unpackVersion != kUnpackVersion36 &&
      entry.method != kMethodStored) {
    reportId(108, work.display);
    errorState.recordExit(kExitWarning);
    extract = false;
  }

  // 19. A name that names nothing is reported as a name that cannot be
  //     created, and the entry is not extracted.
  if (extract && work.nameless) {
    reportId(work.directory ? 111 : 110, work.display);
    errorState.recordExit(kExitCreateFailed);
    extract = false;
  }
  return extract;
}

Extractor::EntryStep Extractor::openOutput(Options& options, ArchiveReader& archive,
                                           EntryWork& work, DiskFile& output) {
  FileEntry& entry = archive.fileEntry;
  makeOutputNames(options, entry, work);
  work.extract = wantsOutput(options, entry, work);

  // Whether the output's name is free before this entry makes it: only
  // then does the output count as new (security data goes only there).
  // An output file learns it from its create, which looks at the name anyway.
  bool createsFile = work.extract && !work.directory && !options.testOnly;
  lastOutputNew = work.extract && !createsFile && !exists(outName8, outName16);

  // Directories; their data area, whatever its size, is passed over.
  if (work.directory) {
    if (work.extract) {
      extractedCount++;
      if (!options.testOnly && createFolder(options, outName8, outName16, entry)) lastOutputDone = true;
    }
    archive.seekToNextBlock();
    return kStepNextBlock;
  }

  // 20. The output file.
  //     A test creates none: the data is decoded for its CRC alone.
  if (work.extract && !options.testOnly) {
    bool skipped = false, taken = false;
    bool created = createOutput(options, &output, outName8, outName16, options.overwriteMode,
                                &skipped, entry.unpackedSize, entry.dosTime, false, &taken);
    lastOutputNew = !taken;
    if (!created && !skipped)
      created = repairOutputName(options, &output, outName8, outName16, options.overwriteMode,
                                 &skipped, entry.unpackedSize, entry.dosTime, false);
    if (!created) work.extract = false;
  }

  // 21. Not extracted now: decoded without output in a solid archive.
  if (!work.extract) {
    if (!archive.isSolid) return skipEntry(archive);
    if (!work.solidSkipped) {
      work.solidSkipped = true;
      if (!host::showFileLine(work.display, true)) return kStepStopArchive;
    }
  }

  // 22. Devices and pipes are never written to.
  if (!work.solidSkipped) {
    if (!options.testOnly && output.isDevice()) {
      reportId(1030, output.displayName()); // an id without text: nothing is shown
      failWrite(output.displayName());
    }
    extractedCount++;
  }
  processedCount++;
  return kStepGoOn;
}

// ---------------------------------------------------------------------------
// Decode: the data through the stream into the output
// ---------------------------------------------------------------------------

void Extractor::decodeEntry(const Options& options, ArchiveReader& archive, EntryWork& work,
                            DiskFile& output) {
  FileEntry& entry = archive.fileEntry;

  // 23. Decoding set-up. The key is derived here; the entry's copy of the
  //     password is wiped once the data has passed.
  stream.unpackedWritten = 0;
  stream.packedRead = 0;
  stream.packedCrc = 0xFFFFFFFFu;
  stream.unpackedCrc = 0xFFFFFFFFu;
  ProtectedPassword entryPassword = {};
  if (entry.hostSystem == 0)
    oemRoundTrip(password, entryPassword);
  else
    entryPassword = password;
  work.encrypted = (entry.flags & kFileEncrypted) != 0;
  stream.setDecryption(work.encrypted ? entry.unpackVersion : 0, entryPassword,
                       (entry.flags & kFileSalt) != 0 ? entry.salt : nullptr,
                       entry.unpackVersion >= kUnpackVersion36);
  stream.startPart((int64_t)entry.packedSize);
  stream.source = &archive;
  stream.destination = &output;
  stream.noOutput = work.solidSkipped || options.testOnly;
  stream.noCrc = work.solidSkipped;

  // 24. Give the output its final size at once when the sizes are plausible.
  if (!work.solidSkipped && !options.testOnly && !archive.brokenHeader) {
    uint64_t packed = entry.packedSize, unpacked = entry.unpackedSize;
    bool plausible = packed > unpacked / kMaxRatio;
    if (plausible && (unpacked < kPresizeLimit || archive.length() > packed))
      output.reserveSize(unpacked);
  }

  // 25. A damaged output goes away when it is released.
  output.deleteAllowed = !options.keepDamaged;

  // 26. The data.
  if ((entry.flags & kFileContinuedFromPrev) == 0) {
    if (entry.method == kMethodStored) {
      stream.copyStored(entry.unpackedSize);
    } else {
      decoder.setUnpackedLimit(entry.unpackedSize);
      decoder.decode(entry.unpackVersion, (entry.flags & kFileSolid) != 0);
    }
  }
  entryPassword.destroyPassword();

  // 27. The next header (after a volume switch inside the data, in the
  //     volume that holds the entry's end).
  archive.seekToNextBlock();
}

// ---------------------------------------------------------------------------
// Verify: the CRC over every declared byte
// ---------------------------------------------------------------------------

void Extractor::verifyEntry(const FileEntry& entry, EntryWork& work) {
  // 28. The CRC, over every byte the entry declares: data that ends early
  //     is damaged even when what there was checks out (the output was
  //     given the declared size at step 24).
  bool complete = stream.unpackedWritten >= entry.unpackedSize || entry.unpackedSize == kSizeNotRecorded;
  work.good = (uint32_t)~stream.unpackedCrc == entry.dataCrc && complete;
  if ((entry.flags & kFileSolid) == 0)
    previousSolidOk = false;
  else if (entry.method != kMethodStored && entry.unpackedSize > 0 && work.good)
    previousSolidOk = true;

  // 29. Damage is reported for entries that were extracted; with encryption
  //     and no good solid predecessor it is most likely the password.
  if (!work.solidSkipped && !work.good) {
    if (work.encrypted && !previousSolidOk)
      reportId(112, work.display);
    else
      reportId(113, work.display);
    errorState.recordExit(kExitDamagedData);
  }
}

// ---------------------------------------------------------------------------
// Finish: times, close, attributes; the entry counts as met
// ---------------------------------------------------------------------------

bool Extractor::finishEntry(const Options& options, const FileEntry& entry, const EntryWork& work,
                            DiskFile& output) {
  // 30. Finish the output: times, close, attributes.
  if (!work.solidSkipped && !options.testOnly && (work.good || options.keepDamaged)) {
    if (!work.good) sys::setEndOfFile(output.handle);
    output.setTimes(options.modificationTimeMode != 0 ? &entry.modificationTime : nullptr,
                    options.creationTimeMode != 0 ? &entry.creationTime : nullptr,
                    options.accessTimeMode != 0 ? &entry.accessTime : nullptr);
    output.close();
    if (!options.noAttributes) setAttributes(outName8, outName16, entry.attributes);
    lastOutputDone = true;
  }

  // 31. An output still open here failed its CRC and is deleted.
  stream.dropKey();
  stream.destination = nullptr;
  output.release();
  if (work.selected) matchedCount++;

  // 32. A volume switch that failed inside the data ends the archive.
  return !stream.volumeSwitchFailed;
}
