// Starting the extraction of the module's own file.
#include "driver/StartExtraction.h"

#include <new>

#include "crypt/Crc32.h"
#include "extract/Extractor.h"
#include "extract/Options.h"
#include "platform/ErrorState.h"
#include "state/SfxState.h"

// Fills the shared options first, then runs a single Extractor over them; the extractor gets its
// whole job from that one object.
void startExtraction(const WChar* archivePath) {
  crcBuildTables();
  errorState.reset();

  Options& o = options.get();
  o.command = 'X';
  // Both lists are emptied before adding, so entries left in the process-wide options cannot join
  // this run.
  o.selectionMasks.clear();
  o.selectionMasks.addPair("*", u"*");
  o.archives.clear();
  char archive8[kNameSize];
  wideToAnsi(archivePath, archive8, kNameSize);
  o.archives.addPair(archive8, archivePath);
  o.modificationTimeMode = o.creationTimeMode = o.accessTimeMode = 4;
  o.freshen = sfx.freshenOnly;
  o.update = sfx.updateOnly;
  o.restoreSecurity = true;

  void* block = memAlloc(sizeof(Extractor));
  if (block == nullptr) failOutOfMemory();
  // Built in raw memory from memAlloc, hence the explicit destructor call before memFree.
  Extractor* extractor = new (block) Extractor();
  extractor->extractAll(o);
  extractor->~Extractor();
  memFree(extractor);
}
