// OutputFile: one archive file being written. Bytes are appended through a
// buffer; a header written earlier can be patched in place once its sizes
// and CRC are known — inside the buffer when it is still there, in the file
// otherwise — without disturbing the append position.
//
// The bytes go to a temporary file beside the target ("NAME.incomplete-XXXXXX"
// in the same folder, so that the rename stays on one file system). A file of
// the target's name is not touched here: the owner renames the finished file
// into its place (VolumeSet, once every volume is complete); discard()
// removes the temporary file. Whatever happens
// before the commit (an error, Ctrl+C, a full disk, a file-size limit), the
// target keeps what it held.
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

  // Creates the temporary file for the target `path`; throws WriterError
  // (exit code 9).
  void create(const std::string& path);
  // Appends; throws WriterError (exit code 5) when the disk refuses.
  void append(const uint8_t* data, size_t size);
  void append(const std::vector<uint8_t>& bytes) { append(bytes.data(), bytes.size()); }
  // Overwrites bytes written earlier at `offset` (offset + size <= position()).
  void patch(uint64_t offset, const std::vector<uint8_t>& bytes);
  // Drops everything from `offset` on (offset <= position()); appending goes
  // on there.
  void truncate(uint64_t offset);
  // Writes out the buffer, puts the data on the disk and closes; throws
  // WriterError (exit code 5). The file stays under its temporary name.
  void close();
  // Closes without caring for errors and deletes the temporary file.
  void discard();

  uint64_t position() const { return bufferStart + buffer.size(); }
  bool isOpen() const { return fd >= 0; }
  const std::string& path() const { return name; }
  const std::string& temporaryPath() const { return temporary; }
  // Forgets the temporary file (it has been renamed): discard() leaves it.
  void release() { temporary.clear(); }
  // Device and inode, so that the scan can leave the archive itself out.
  uint64_t device = 0, inode = 0;

private:
  void flush();
  [[noreturn]] void failWrite();

  int fd = -1;                 // the open file; -1 when closed
  std::string name;            // the target path it was created for
  std::string temporary;       // the file written; empty once released or discarded
  uint64_t bufferStart = 0;    // file offset of buffer[0]; everything before is on disk
  std::vector<uint8_t> buffer; // appended bytes not yet written
};

} // namespace zop
