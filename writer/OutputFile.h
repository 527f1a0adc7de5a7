// OutputFile: one archive file being written. Bytes are appended through a
// buffer; a header written earlier can be patched in place once its sizes
// and CRC are known — inside the buffer when it is still there, in the file
// otherwise — without disturbing the append position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zop {

class OutputFile {
public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates (or truncates) the file; throws WriterError (exit code 9).
  void create(const std::string& path);
  // Appends; throws WriterError (exit code 5) when the disk refuses.
  void append(const uint8_t* data, size_t size);
  void append(const std::vector<uint8_t>& bytes) { append(bytes.data(), bytes.size()); }
  // Overwrites bytes written earlier at `offset` (offset + size <= position()).
  void patch(uint64_t offset, const std::vector<uint8_t>& bytes);
  // Writes out the buffer and closes; throws WriterError (exit code 5).
  void close();
  // Closes without caring for errors and deletes the file.
  void discard();

  uint64_t position() const { return bufferStart + buffer.size(); }
  bool isOpen() const { return fd >= 0; }
  const std::string& path() const { return name; }
  // Device and inode, so that the scan can leave the archive itself out.
  uint64_t device = 0, inode = 0;

private:
  void flush();
  [[noreturn]] void failWrite();

  int fd = -1;                 // the open file; -1 when closed
  std::string name;            // the path it was created with
  uint64_t bufferStart = 0;    // file offset of buffer[0]; everything before is on disk
  std::vector<uint8_t> buffer; // appended bytes not yet written
};

} // namespace zop
