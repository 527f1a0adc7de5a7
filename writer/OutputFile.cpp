// Buffered archive output with header patching.
#include "writer/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>

#include "writer/WriterError.h"

namespace zop {

namespace {
// Collects appended bytes in memory and writes them to a temporary file. Between calls on an open
// file, the descriptor's own offset equals bufferStart, and the buffer holds what follows: flush
// moves that boundary forward, patch works on both sides of it, and truncate can move it back.
// create comes first; close or discard ends the writing.
const size_t kBufferLimit = 1 << 20; // bytes kept before they are written out
}

OutputFile::~OutputFile() {
  if (fd >= 0) ::close(fd);
}

void OutputFile::create(const std::string& path) {
  name = path;
  std::vector<char> pattern(path.begin(), path.end());
  const char kSuffix[] = ".incomplete-XXXXXX";
  // sizeof counts the terminating zero, which mkostemp needs; it fills in the X characters in
  // place.
  pattern.insert(pattern.end(), kSuffix, kSuffix + sizeof kSuffix);
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw WriterError(kExitCreateFailed, "cannot create " + path + ": " + strerror(errno));
  temporary = pattern.data();
  // mkostemp makes the file private; the archive gets the permissions any
  // new file gets (0666 less the umask).
  mode_t mask = umask(0);
  // umask can only be read by setting it, so the old value goes straight back.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  struct stat st;
  if (fstat(fd, &st) == 0) device = st.st_dev, inode = st.st_ino;
  bufferStart = 0;
  buffer.clear();
}

void OutputFile::failWrite() {
  std::string reason = strerror(errno);
  throw WriterError(kExitWriteFailed, "write error in file " + name + ": " + reason +
                                          (errno == ENOSPC ? " (the disk is full)" : ""));
}

void OutputFile::flush() {
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failWrite();
    done += (size_t)n;
  }
  bufferStart += buffer.size();
  buffer.clear();
}

void OutputFile::append(const uint8_t* data, size_t size) {
  buffer.insert(buffer.end(), data, data + size);
  if (buffer.size() >= kBufferLimit) flush();
}

void OutputFile::patch(uint64_t offset, const std::vector<uint8_t>& bytes) {
  // With bufferStart 1000, a 20-byte patch at 990 puts 10 bytes in the file and the other 10 at
  // the buffer's start.
  size_t inFile = offset < bufferStart ? (size_t)std::min<uint64_t>(bufferStart - offset, bytes.size()) : 0;
  size_t done = 0;
  while (done < inFile) {
    // pwrite leaves the descriptor's offset alone, so the next flush still appends at bufferStart.
    ssize_t n = ::pwrite(fd, bytes.data() + done, inFile - done, (off_t)(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failWrite();
    done += (size_t)n;
  }
  if (inFile < bytes.size())
    std::memcpy(buffer.data() + (offset + inFile - bufferStart), bytes.data() + inFile,
                bytes.size() - inFile);
}

void OutputFile::truncate(uint64_t offset) {
  if (offset >= bufferStart) {
    buffer.resize((size_t)(offset - bufferStart));
    return;
  }
  buffer.clear();
  bufferStart = offset;
  if (::ftruncate(fd, (off_t)offset) != 0) failWrite();
  // ftruncate does not move the offset; without the seek the next write would leave a gap of
  // zeros.
  if (::lseek(fd, (off_t)offset, SEEK_SET) < 0) failWrite();
}

void OutputFile::close() {
  if (fd < 0) return;
  flush();
  // On the disk before the rename: a crash after it must not leave a
  // renamed file whose bytes never arrived.
  int r = ::fsync(fd);
  if (r != 0 && errno != EINVAL && errno != EROFS) failWrite();
  r = ::close(fd);
  // Cleared before the throw, so that neither discard nor the destructor closes the descriptor
  // again.
  fd = -1;
  if (r != 0) failWrite();
}

void OutputFile::discard() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  buffer.clear();
  if (!temporary.empty()) ::unlink(temporary.c_str());
  temporary.clear();
}

} // namespace zop
