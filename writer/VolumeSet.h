// VolumeSet: the archive's output files. It opens each volume with its
// marker and main header (the first one behind the self-extractor module,
// when there is one), tells how many bytes still fit before the volume's end
// block, closes a volume with its end-of-archive block and opens the next,
// and removes everything it created when the archive is abandoned.
//
// Every volume is written under a temporary name beside its target; only
// when the last one is complete are they renamed into place, first volume
// first. Until then files of the target names keep what they held, and an
// abandoned archive leaves nothing behind.
//
// A volume never grows beyond the volume size: the end block (13 bytes, or
// 24 sealed) is always kept room for. The size counts the whole file, module
// included.
//
// In an encrypted archive every main header names the encryption version;
// with encrypted headers it also carries their flag, and every header the
// set writes after it (the end blocks) is sealed with a fresh salt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writer/Encryption.h"
#include "writer/OutputFile.h"
#include "writer/VolumeNames.h"

namespace zop {

struct VolumeLayout {
  std::string archive;          // the archive name as the user gave it
  uint64_t volumeSize = 0;      // 0: a single file without limit
  bool oldNumbering = false;    // NAME.zop, NAME.z00, ... instead of NAME.partN.zop
  bool solid = false;
  std::vector<uint8_t> module;  // the self-extractor put before the first volume; may be empty
};

class VolumeSet {
public:
  // `encrypted`: the archive holds encrypted data; `headers`: seals every
  // header after the main header (null: headers are plain). Not owned.
  explicit VolumeSet(const VolumeLayout& layout, bool encrypted = false,
                     const HeaderSealer* headers = nullptr);
  ~VolumeSet();

  // Creates the first volume (throws WriterError).
  void open();
  // Bytes that can still be written to the current volume before its end block.
  uint64_t room() const;
  // True while the current volume holds no block after its main header.
  bool atVolumeStart() const { return file.position() == volumeStart; }
  uint64_t position() const { return file.position(); }
  // Appends a header (sealed first when headers are encrypted) and returns
  // the bytes it took.
  uint64_t writeHeader(const std::vector<uint8_t>& header);
  // The same for a header written before: sealed with the same salt, so that
  // a patch takes exactly the place of the original.
  uint64_t writeHeader(const std::vector<uint8_t>& header, const std::vector<uint8_t>& salt);
  // The bytes a header of `size` bytes takes in the archive.
  uint64_t headerRoom(size_t size) const;
  bool headersSealed() const { return headers != nullptr; }
  // Appends bytes of a data area (they enter the volume's data CRC).
  void writeData(const uint8_t* data, size_t size);
  // The data CRC register, and going back to an earlier position of the
  // current volume with the register as it was there: what was written
  // after it is dropped.
  uint32_t dataState() const { return dataCrc; }
  void rewind(uint64_t offset, uint32_t state);
  // The number of the current volume (0 for the first).
  int32_t volumeNumber() const { return volumeIndex; }
  // Rewrites a header written earlier in the current volume (`salt`: the
  // salt it was sealed with; ignored when headers are plain).
  void patch(uint64_t offset, const std::vector<uint8_t>& header, const std::vector<uint8_t>& salt);
  // The file being written for the current volume.
  const std::string& currentFile() const { return file.temporaryPath(); }
  // Ends the current volume (end block with "continues") and opens the next.
  void nextVolume();
  // Ends the last volume, closes it and renames every volume into place.
  void finish();
  // Deletes every temporary file (after a failure or a cancel).
  void abandon();

  bool isVolumeSet() const { return naming != VolumeNaming::Single; }
  bool isOwnFile(uint64_t device, uint64_t inode) const;
  const std::vector<std::string>& names() const { return created; }

private:
  void startVolume(const std::string& name);
  void endVolume(bool continues);

  VolumeLayout layout;
  bool encrypted;                      // main headers name the encryption version
  const HeaderSealer* headers;         // seals headers after the main header; null: plain
  VolumeNaming naming;                 // Single without a volume size
  OutputFile file;                     // the volume being written
  std::vector<std::string> created;    // every target name, in order
  std::vector<std::string> temporaries; // the file written for each; cleared once renamed
  std::vector<std::pair<uint64_t, uint64_t>> identities; // device and inode of each
  uint64_t volumeStart = 0;            // position after the current volume's main header
  uint32_t dataCrc = 0xFFFFFFFFu;      // CRC register over this volume's data areas
  int32_t volumeIndex = -1;            // 0 for the first volume
};

} // namespace zop
