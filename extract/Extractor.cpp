// The extraction flow: archives, blocks and the per-entry decisions.
//
// Numbers in comments of processFileEntry ("1.", "2.", ...) are the steps of
// the file entry, in the order in which they run; several steps jump to the
// end step (finishUndecoded) when the entry is neither extracted nor decoded.
#include "extract/Extractor.h"

#include "unpack/LzDecoder.h"

#include "archive/ArchiveReader.h"
#include "archive/Volume.h"
#include "extract/Options.h"
#include "extract/OutputFile.h"
#include "extract/StreamData.h"
#include "platform/DiskFile.h"
#include "platform/FileSystem.h"
#include "platform/Host.h"
#include "platform/Memory.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"
#include "ui/ErrorState.h"
#include "ui/Prompts.h"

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
        applySubBlock(options, archive, outName8, outName16[0] != 0 ? outName16 : nullptr);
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

bool Extractor::finishUndecoded(ArchiveReader& archive) {
  if (stream.volumeSwitchFailed) return false;
  archive.seekToNextBlock();
  return true;
}

// ===========================================================================
// File entries
// ===========================================================================

bool Extractor::processFileEntry(Options& options, ArchiveReader& archive) {
  // The reference follows the archive: after a volume switch inside the
  // data it is the continuation's header, which carries the file's CRC.
  FileEntry& entry = archive.fileEntry;

  // 1. Authenticity data ends the archive at the next file.
  if (stopAtNextFile) return false;
  lastOutputDone = false;

  // 2. Every mask named one file and all of them have been met.
  if (matchedCount >= options.selectionMasks.count() && allExact) return false;

  // 3. The working names.
  sys::oemToAnsi(entry.name8, entry.name8, kNameSize);
  char work8[kNameSize];
  WChar work16[kNameSize];
  copyBounded(work8, entry.name8, kNameSize);
  work16[0] = 0;

  // 4. Selection.
  bool exact = false;
  bool selected = strLength(entry.name8) < kNameSize && strLength(entry.name16) < kNameSize &&
                  !matchesAny(options.exclusionMasks, work8) &&
                  (options.inclusionOnlyMasks.count() == 0 ||
                   matchesAny(options.inclusionOnlyMasks, work8)) &&
                  selectedByMasks(options.selectionMasks, work8, &exact);
  if (selected && !exact) allExact = false;

  // 5. A Unicode name gives the UTF-16 form, and the 8-bit form when it
  //    converts to a name that can be created.
  if (entry.flags & kFileUnicodeName) {
    stripToRelative(entry.name16, work16);
    if (namesNoEntry(work16)) work16[0] = 0;
    char converted[kNameSize];
    if (wideToAnsi(work16, converted, kNameSize) && isCreatableName(converted))
      copyBounded(work8, converted, kNameSize);
  }
  // 6. Nothing of the 8-bit name leads outside the destination, and a name
  //    that would mean the destination itself (".", "x\..") means nothing.
  stripToRelative(work8, work8);
  if (namesNoEntry(work8)) work8[0] = 0;
  bool nameless = work8[0] == 0 && work16[0] == 0;

  // 7. Volume labels are passed over, their data area with them (a label
  //    that claims data must not hide headers from the extraction that a
  //    listing walks past).
  if (entry.hostSystem <= kLastWindowsHost && (entry.attributes & kAttrVolumeLabel) != 0) {
    archive.seekToNextBlock();
    return true;
  }
  // 8. Names with a version suffix need an exact match.
  if ((entry.flags & kFileVersionSuffix) != 0 && !exact) selected = false;
  // 9. Attributes of other systems.
  bool directory = entry.isDirectory();
  if (entry.hostSystem > kLastWindowsHost) entry.attributes = directory ? kAttrDirectory : kAttrArchive;

  // 10. Stand at the entry's data.
  stream.continuesInNext = (entry.flags & kFileContinuesInNext) != 0;
  stream.volumeSwitchFailed = false;
  archive.seek((int64_t)(archive.nextBlock - entry.packedSize), sys::kSeekBegin);

  // 11. An entry that is not selected is still decoded in a solid archive.
  bool solidSkipped = false;
  if (!selected) {
    if (!archive.isSolid) return finishUndecoded(archive);
    solidSkipped = true;
  }

  // 12. The current-file line (an entry without a name goes by its archived one).
  WChar display[kNameSize];
  if (nameless)
    pickWideName(entry.name8, entry.name16, display, kNameSize);
  else
    pickWideName(work8, work16, display, kNameSize);
  if (!host::showFileLine(display, solidSkipped)) return false;

  // 13. The password of an encrypted entry.
  if ((entry.flags & kFileEncrypted) != 0 && !password.isSet()) {
    if (!askPassword(1, display, password)) {
      reportId(115, display);
      wrongPasswordSeen = true;
      return false;
    }
  }

  // 14. Output names. A working name that stripping left empty stays empty
  //     (it names nothing, also under a destination prefix: never the
  //     destination folder itself).
  outName8[0] = 0;
  if (work8[0] != 0) copyBounded(outName8, options.destPrefix8, kNameSize);
  appendBounded(outName8, work8, kNameSize);
  outName16[0] = 0;
  if ((entry.flags & kFileUnicodeName) != 0 && work16[0] != 0) {
    if (options.destPrefix16[0] != 0)
      copyBounded(outName16, options.destPrefix16, kNameSize);
    else
      ansiToWide(options.destPrefix8, outName16, kNameSize);
    appendBounded(outName16, work16, kNameSize);
  }

  // 15. What is to be extracted.
  bool extract = !solidSkipped && (entry.flags & kFileContinuedFromPrev) == 0;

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
    reportId(108, display);
    errorState.recordExit(kExitWarning);
    extract = false;
  }

  // 19. A name that names nothing is reported as a name that cannot be
  //     created, and the entry is not extracted. Directories; their data
  //     area, whatever its size, is passed over.
  if (extract && nameless) {
    reportId(directory ? 111 : 110, display);
    errorState.recordExit(kExitCreateFailed);
    extract = false;
  }
  if (directory) {
    if (extract) {
      extractedCount++;
      if (createFolder(options, outName8, outName16, entry)) lastOutputDone = true;
    }
    archive.seekToNextBlock();
    return true;
  }

  // 20. The output file.
  DiskFile output;
  if (extract) {
    bool skipped = false;
    bool created = createOutput(options, &output, outName8, outName16, options.overwriteMode,
                                &skipped, entry.unpackedSize, entry.dosTime, false);
    if (!created && !skipped)
      created = repairOutputName(options, &output, outName8, outName16, options.overwriteMode,
                                 &skipped, entry.unpackedSize, entry.dosTime, false);
    if (!created) extract = false;
  }

  // 21. Not extracted now: decoded without output in a solid archive.
  if (!extract) {
    if (!archive.isSolid) return finishUndecoded(archive);
    if (!solidSkipped) {
      solidSkipped = true;
      if (!host::showFileLine(display, true)) return false;
    }
  }

  // 22. Devices and pipes are never written to.
  if (!solidSkipped) {
    if (output.isDevice()) {
      reportId(1030, output.displayName()); // an id without text: nothing is shown
      failWrite(output.displayName());
    }
    extractedCount++;
  }
  processedCount++;

  // 23. Decoding set-up.
  stream.unpackedWritten = 0;
  stream.packedRead = 0;
  stream.packedCrc = 0xFFFFFFFFu;
  stream.unpackedCrc = 0xFFFFFFFFu;
  ProtectedPassword entryPassword = {};
  if (entry.hostSystem == 0)
    oemRoundTrip(password, entryPassword);
  else
    entryPassword = password;
  bool encrypted = (entry.flags & kFileEncrypted) != 0;
  stream.setDecryption(encrypted ? entry.unpackVersion : 0, entryPassword,
                       (entry.flags & kFileSalt) != 0 ? entry.salt : nullptr,
                       entry.unpackVersion >= kUnpackVersion36);
  stream.packedLeft = (int64_t)entry.packedSize;
  stream.source = &archive;
  stream.destination = &output;
  stream.noOutput = solidSkipped;
  stream.noCrc = solidSkipped;

  // 24. Give the output its final size at once when the sizes are plausible.
  if (!solidSkipped && !archive.brokenHeader) {
    uint64_t packed = entry.packedSize, unpacked = entry.unpackedSize;
    bool plausible = packed > unpacked / kMaxRatio;
    if (plausible && (unpacked < kPresizeLimit || archive.length() > packed))
      output.truncateAt(unpacked);
  }

  // 25. A damaged output goes away when it is released.
  output.deleteAllowed = !options.keepDamaged;

  // 26. The data.
  if ((entry.flags & kFileContinuedFromPrev) == 0) {
    if (entry.method == kMethodStored)
      stream.copyStored(entry.unpackedSize);
    else
    {
      decoder.setUnpackedLimit(entry.unpackedSize);
      decoder.decode(entry.unpackVersion, (entry.flags & kFileSolid) != 0);
    }
  }

  // 27.
  archive.seekToNextBlock();

  // 28. The CRC, over every byte the entry declares: data that ends early
  //     is damaged even when what there was checks out (the output was
  //     given the declared size at step 24).
  bool complete = stream.unpackedWritten >= entry.unpackedSize || entry.unpackedSize == kSizeNotRecorded;
  bool good = (uint32_t)~stream.unpackedCrc == entry.dataCrc && complete;
  if ((entry.flags & kFileSolid) == 0)
    previousSolidOk = false;
  else if (entry.method != kMethodStored && entry.unpackedSize > 0 && good)
    previousSolidOk = true;

  // 29.
  if (!solidSkipped && !good) {
    if (encrypted && !previousSolidOk)
      reportId(112, display);
    else
      reportId(113, display);
    errorState.recordExit(kExitDamagedData);
  }

  // 30. Finish the output: times, close, attributes.
  if (!solidSkipped && (good || options.keepDamaged)) {
    if (!good) sys::setEndOfFile(output.handle);
    output.setTimes(options.modificationTimeMode != 0 ? &entry.modificationTime : nullptr,
                    options.creationTimeMode != 0 ? &entry.creationTime : nullptr,
                    options.accessTimeMode != 0 ? &entry.accessTime : nullptr);
    output.close();
    if (!options.noAttributes) setAttributes(outName8, outName16, entry.attributes);
    lastOutputDone = true;
  }

  // 31. An output still open here failed its CRC and is deleted.
  entryPassword.destroyPassword();
  stream.dropKey();
  stream.destination = nullptr;
  output.release();
  if (selected) matchedCount++;

  // 32.
  if (stream.volumeSwitchFailed) return false;
  return true;
}
