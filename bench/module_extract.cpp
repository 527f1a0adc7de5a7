// module_extract: extracts one archive into a folder through the module's
// own extraction code (Extractor, the decoders, CRC-32, the file object),
// compiled natively with the flags the Windows module is built with
// (cmake/ModuleFlags.cmake). The benchmark times it as the shipped decoders:
// zop runs the same code built for speed throughout.
//
// Usage: module_extract ARCHIVE FOLDER   (the folder must exist; existing
// files are replaced; exit code as the module's)
//
// The host is the fuzzers' quiet one (tests/fuzz/FuzzHost.cpp: nothing is
// shown, replace answers yes, no password), built so that the fatal path
// ends the process with its code.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "crypt/Crc32.h"
#include "extract/Extractor.h"
#include "extract/Options.h"
#include "platform/Strings.h"
#include "platform/ErrorState.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: module_extract ARCHIVE FOLDER\n");
    return 2;
  }
  std::string archive = argv[1];
  if (archive[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return 2;
    archive = std::string(cwd) + "/" + archive;
  }
  if (chdir(argv[2]) != 0) {
    std::perror(argv[2]);
    return 9;
  }

  options.construct();
  codePageInfo.fill();
  crcBuildTables();
  errorState.reset();
  Options& o = options.get();
  o.command = 'X';
  o.selectionMasks.addPair("*", u"*");
  o.archives.addPair(archive.c_str());
  o.overwriteMode = kOverwriteAll;

  Extractor* extractor = new Extractor();
  extractor->extractAll(o);
  delete extractor;
  return (int)errorState.exitCode;
}
