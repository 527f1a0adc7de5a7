// Running the core's reader and extractor for zop.
#include "zop/CoreSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "crypt/Crc32.h"
#include "extract/Extractor.h"
#include "extract/StreamData.h"
#include "platform/ErrorState.h"
#include "platform/Strings.h"
#include "zop/Console.h"
#include "zop/ConsoleHost.h"
#include "zop/NamePatterns.h"

namespace zop {

// Prepares the core, checks an archive named by the user, runs the extractor and turns the outcome
// into messages and an exit code. startCore has to come first, since it constructs the options
// that runExtraction fills. openArchiveOperand supplies the absolute path for runExtraction, whose
// code then goes to finishExtraction. Much of the outcome travels through process-wide objects:
// errorState, notRestored, consoleHost() and commandSelection().
void startCore() {
  options.construct();
  codePageInfo.fill();
  crcBuildTables();
  errorState.reset();
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> cwd(PATH_MAX + 1);
  // If the current directory cannot be determined, the path is returned as given, still relative.
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return path;
  std::string base = cwd.data();
  // The test avoids a double slash when the current directory is "/" itself.
  return base + (base.back() == '/' ? "" : "/") + path;
}

int checkArchiveFile(const std::string& path, const std::string& shown) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    console::error("cannot open " + shown + ": " + strerror(errno));
    return 6;
  }
  // The marker's first six bytes at offset 0, or starting at 7 to 1,048,560.
  const size_t kScan = 1048560 + 7;
  // The window holds the last permitted start, 1,048,560, plus seven bytes. One read may return
  // less than asked, hence the loop.
  std::vector<uint8_t> head(kScan);
  size_t got = 0;
  while (got < kScan) {
    ssize_t n = ::read(fd, head.data() + got, kScan - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  ::close(fd);
  static const uint8_t kMarker[6] = {'Z', 'o', 'p', '!', 0x1A, 0x07};
  // The length test comes first, so memcmp stays within the bytes actually read. It asks for seven
  // bytes although six are compared.
  auto markerAt = [&](size_t i) { return i + 7 <= got && std::memcmp(&head[i], kMarker, 6) == 0; };
  bool found = markerAt(0);
  // Comparing the first letter before calling markerAt keeps the scan of up to a megabyte cheap.
  for (size_t i = 7; !found && i + 7 <= got && i <= 1048560; i++) found = head[i] == 'Z' && markerAt(i);
  if (!found) {
    console::error(shown + ": unknown archive format, or the archive is damaged");
    return 2;
  }
  return 0;
}

uint32_t runExtraction(const std::string& archive, const ExtractionRun& run) {
  Options& o = options.get();
  o.command = 'X';
  // The options object outlives a run, so masks and archives of an earlier one must be emptied.
  o.selectionMasks.clear();
  o.selectionMasks.addPair("*", u"*");
  o.archives.clear();
  std::u16string name16 = console::utf16(archive);
  std::vector<char> name8(name16.size() * 4 + 1);
  wideToAnsi(name16.c_str(), name8.data(), name8.size());
  o.archives.addPair(name8.data(), name16.c_str());
  o.modificationTimeMode = o.creationTimeMode = o.accessTimeMode = 4;
  o.overwriteMode = run.overwrite;
  o.testOnly = run.testOnly;
  // The "*" mask lets every name through; the user's selection and exclusions take effect through
  // this callback.
  o.acceptName = acceptArchivedName;

  std::unique_ptr<Extractor> extractor(new Extractor());
  extractor->extractAll(o);
  return errorState.exitCode;
}

int openArchiveOperand(const std::string& operand, std::string* absolute) {
  if (operand == "-") {
    console::error("an archive cannot be read from standard input: zop reads it back and forth and "
                   "finds further volumes beside it; save it to a file and name that file");
    return 2;
  }
  struct stat st;
  // A failed stat is not reported here: checkArchiveFile then fails to open the path and gives the
  // reason with code 6.
  if (stat(operand.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      console::error(operand + " is a folder, not an archive");
      return 2;
    }
    // Must precede the open, because opening a pipe for reading waits until something writes to
    // it.
    if (!S_ISREG(st.st_mode)) {
      console::error(operand + " is not a regular file (a pipe or a device): zop reads an archive back "
                               "and forth, so it must be a file; save it to one and name that file");
      return 2;
    }
  }
  *absolute = absolutePath(operand);
  return checkArchiveFile(*absolute, operand);
}

uint32_t finishExtraction(uint32_t code) {
  console::endProgress();
  reportNotRestored();
  for (const std::string& pattern : commandSelection().unusedMembers())
    console::error(pattern + ": no entry of the archive matches");
  ConsoleHostSettings& state = consoleHost();
  if (state.passwordRefused) {
    // The core stops at the first encrypted file it has no password for.
    errorState.recordExit(state.files <= 1 ? kExitNothingExtracted : kExitWarning);
    code = errorState.exitCode;
  }
  // Only success is lowered to a warning; a code such as 3 is kept.
  if (code == 0 && !commandSelection().unusedMembers().empty()) code = kExitWarning;
  return code;
}

void reportNotRestored() {
  if (notRestored.streams == 0 && notRestored.securityDescriptors == 0) return;
  std::string what;
  // Joins the counts that are not zero, as in "2 NTFS alternate data streams and 1 security
  // descriptor".
  if (notRestored.streams != 0)
    what = std::to_string(notRestored.streams) + " NTFS alternate data stream" +
           (notRestored.streams == 1 ? "" : "s");
  if (notRestored.securityDescriptors != 0) {
    if (!what.empty()) what += " and ";
    what += std::to_string(notRestored.securityDescriptors) + " security descriptor" +
            (notRestored.securityDescriptors == 1 ? "" : "s");
  }
  std::string first = console::utf8(notRestored.firstName);
  for (char& c : first)
    if (c == '\\') c = '/';
  console::warning(what + " could not be restored: this system cannot store them (the first belonged to " +
                   first + ")");
}

} // namespace zop
