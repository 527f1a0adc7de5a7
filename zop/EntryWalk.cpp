// Walking an archive's file headers.
#include "zop/EntryWalk.h"

#include <vector>

#include "archive/Volume.h"
#include "extract/Options.h"
#include "platform/Strings.h"
#include "platform/ErrorState.h"
#include "zop/Console.h"

namespace zop {

std::string entryName(const FileEntry& e) {
  // The Unicode name is preferred; an empty one means that just the 8-bit name is there, which is
  // converted from the OEM code page.
  const WChar* wide = e.name16[0] != 0 ? e.name16 : transientWide(oemToAnsiTransient(e.name8));
  std::string name = console::utf8(wide);
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

int walkArchive(const std::string& path, const std::string& shown, ArchiveWalk* walk,
                const std::function<void(const FileEntry&)>& visit) {
  std::u16string path16 = console::utf16(path);
  std::vector<char> path8(path16.size() * 4 + 1);
  wideToAnsi(path16.c_str(), path8.data(), path8.size());

  ArchiveReader archive(&options.get());
  if (!archive.openOrReport(path8.data(), path16.c_str())) return 6;
  if (!archive.openArchive(true)) {
    console::error(shown + ": unknown archive format, or the archive is damaged");
    return 2;
  }
  walk->installer = archive.archiveStart != 0;
  walk->solid = archive.isSolid;
  walk->volumeSet = archive.isVolume;
  bool lastContinues = false;
  // Ends at an end block without the next-volume flag, or when no header is left and the last file
  // part is complete. If that part continues, the next volume is opened even without an end block.
  for (;;) {
    size_t size = archive.readHeader();
    bool switchNow = false;
    if (size == 0) {
      if (!lastContinues) break;
      switchNow = true;
    } else if (archive.currentType == kBlockFile) {
      visit(archive.fileEntry);
      lastContinues = (archive.fileEntry.flags & kFileContinuesInNext) != 0;
    } else if (archive.currentType == kBlockEnd) {
      if ((archive.endRecord.flags & kEndNextVolume) == 0) break;
      switchNow = true;
    }
    if (switchNow) {
      // A volume that cannot be opened ends the walk with a recorded warning, yet the function
      // still returns 0: the entries visited so far count.
      if (!switchVolume(archive, nullptr, 'L')) {
        errorState.recordExit(kExitWarning);
        break;
      }
      walk->volumes++;
      // Cleared so that a new volume without headers ends the walk instead of asking for yet
      // another one.
      lastContinues = false;
      // Read the header the switch has read once more, in this loop.
      archive.seek((int64_t)archive.headerStart, sys::kSeekBegin);
      continue;
    }
    archive.seekToNextBlock();
  }
  return 0;
}

} // namespace zop
