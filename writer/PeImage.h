// PeImage: the headers and sections of a Windows program (PE32 or PE32+) as
// zop reads them to recognise a self-extractor module and to give an
// installer its own resources.
//
// The bytes come from the user: every field is checked against the size of
// the buffer before it is used, and a file that is not a PE image the way
// the linker writes one (headers inside the file, sections within it, in
// ascending order, inside SizeOfImage) is refused with a reason instead of
// being half understood.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zop {

// The name in the export directory of every Ostrel self-extractor module.
extern const char kModuleExportName[];

struct PeSection {
  std::string name;        // up to 8 characters, without padding
  uint32_t virtualAddress; // RVA of its first byte
  uint32_t virtualSize;    // bytes it takes in memory (0 read as rawSize)
  uint32_t rawOffset;      // file offset of its data (0 when it has none)
  uint32_t rawSize;        // bytes of data in the file
  size_t headerOffset;     // file offset of its IMAGE_SECTION_HEADER
};

// Data directory indices used here.
enum : uint32_t {
  kExportDirectory = 0,
  kResourceDirectory = 2,
  kSecurityDirectory = 4,
  kRelocationDirectory = 5,
};

class PeImage {
public:
  // Reads the headers of `bytes` (kept by reference: it must outlive this
  // object and stay unchanged). False with *problem set when it is not a PE
  // image this code can work on.
  bool parse(const std::vector<uint8_t>& bytes, std::string* problem);

  // The name string of the export directory ("" when there is none or it
  // cannot be read within the image).
  std::string exportName() const;

  // File offset of `size` bytes at `rva`, all inside one section's file
  // data; false when they are not.
  bool fileOffset(uint32_t rva, uint32_t size, size_t* offset) const;

  // The section that holds `rva`, or null.
  const PeSection* sectionOf(uint32_t rva) const;

  bool is64 = false;              // PE32+ (x86_64) rather than PE32 (i686)
  uint16_t machine = 0;           // IMAGE_FILE_HEADER.Machine
  size_t optionalHeader = 0;      // file offset of the optional header
  uint32_t sectionAlignment = 0;  // a power of two, at least fileAlignment
  uint32_t fileAlignment = 0;     // a power of two from 512 to 64 KiB
  uint32_t sizeOfImage = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t directoryCount = 0;    // NumberOfRvaAndSizes, at most 16
  uint32_t imageEnd = 0;          // end of the last section's file data
  std::vector<PeSection> sections;

  // The file offsets of header fields that an editor rewrites.
  size_t checksumField() const { return optionalHeader + 64; }
  size_t sizeOfImageField() const { return optionalHeader + 56; }
  size_t sizeOfInitializedDataField() const { return optionalHeader + 8; }
  size_t directoryField(uint32_t index) const { return optionalHeader + (is64 ? 112 : 96) + index * 8; }
  uint32_t directoryRva(uint32_t index) const;
  uint32_t directorySize(uint32_t index) const;

private:
  const std::vector<uint8_t>* bytes_ = nullptr;
};

// Whether `bytes` is one of our modules: a PE image for i686 or x86_64 whose
// export directory carries kModuleExportName. False with *problem set
// otherwise.
bool isSelfExtractorModule(const std::vector<uint8_t>& bytes, std::string* problem);

// The PE checksum of `bytes` (the 16-bit one's-complement sum of the file
// with the checksum field taken as zero, plus the file length), as the
// linker and the image help library compute it.
uint32_t peChecksum(const std::vector<uint8_t>& bytes, size_t checksumField);

// Little-endian access to a byte buffer (the caller checks the bounds).
inline uint16_t readLe16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t readLe32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void writeLe16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline void writeLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

} // namespace zop
