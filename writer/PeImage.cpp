// Reading the headers of a PE image, recognising our modules, the checksum.
#include "writer/PeImage.h"

namespace zop {

// Reads the headers of a 32-bit or 64-bit PE image, recognises the project's modules by their
// export name and computes the PE checksum. parse must succeed before the lookups are used, and it
// keeps a pointer to the caller's vector, which must stay alive and unchanged meanwhile. The
// lookups lead from a data directory's RVA through its section to a file offset; exportName
// follows that path for isSelfExtractorModule.
const char kModuleExportName[] = "OSTREL.SFX";

namespace {

const uint16_t kMachineI386 = 0x14C;
const uint16_t kMachineAmd64 = 0x8664;
const uint32_t kMaxSections = 96; // the loader's own limit

// A power of two has a single bit, which the AND clears: 0x200 & 0x1FF is 0, but 0x300 & 0x2FF
// leaves 0x200.
bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Rounds up to a multiple: 0x1234 with alignment 0x1000 gives 0x2000, while 0x1000 stays. The
// alignment must not be zero.
uint64_t alignUp(uint64_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

} // namespace

// ===========================================================================
// Headers and sections
// ===========================================================================

bool PeImage::parse(const std::vector<uint8_t>& bytes, std::string* problem) {
  // A failure leaves the fields read up to that point set, so they mean nothing unless the result
  // is true.
  bytes_ = &bytes;
  sections.clear();
  const uint8_t* b = bytes.data();
  const uint64_t size = bytes.size();
  auto fail = [problem](const char* why) {
    *problem = why;
    return false;
  };
  // 64 bytes is the whole DOS header; its last four, at 0x3C, locate the PE header.
  if (size < 64 || b[0] != 'M' || b[1] != 'Z') return fail("not a Windows program (no MZ header)");
  uint64_t pe = readLe32(b + 0x3C);
  // 24 bytes are the 4-byte signature and the 20-byte file header.
  if (pe + 24 > size || b[pe] != 'P' || b[pe + 1] != 'E' || b[pe + 2] != 0 || b[pe + 3] != 0)
    return fail("not a Windows program (no PE header)");
  machine = readLe16(b + pe + 4);
  uint32_t sectionCount = readLe16(b + pe + 6);
  uint32_t optionalSize = readLe16(b + pe + 20);
  optionalHeader = (size_t)(pe + 24);
  if (optionalHeader + 2 > size) return fail("the PE header is cut short");
  uint16_t magic = readLe16(b + optionalHeader);
  if (magic == 0x10B && machine == kMachineI386) {
    is64 = false;
  } else if (magic == 0x20B && machine == kMachineAmd64) {
    is64 = true;
  } else {
    return fail("not a Windows program for i686 or x86_64");
  }
  // The 64-bit header has wider address and size fields ahead of this one, which moves it 16 bytes
  // further on.
  const uint64_t countField = optionalHeader + (is64 ? 108 : 92);
  if (countField + 4 > size) return fail("the optional header is cut short");
  directoryCount = readLe32(b + countField);
  if (directoryCount > 16) return fail("the optional header has more than 16 data directories");
  // A 64-bit image with 16 directories needs 108 + 4 + 128 = 240 bytes of optional header.
  if (countField + 4 + (uint64_t)directoryCount * 8 > optionalHeader + optionalSize ||
      optionalHeader + optionalSize > size)
    return fail("the optional header does not hold its data directories");
  // These four fields lie at the same offsets in both header forms.
  sectionAlignment = readLe32(b + optionalHeader + 32);
  fileAlignment = readLe32(b + optionalHeader + 36);
  sizeOfImage = readLe32(b + optionalHeader + 56);
  sizeOfHeaders = readLe32(b + optionalHeader + 60);
  // Besides matching the format, this rules out a zero alignment, by which alignUp and the
  // remainder below would divide.
  if (!isPowerOfTwo(fileAlignment) || fileAlignment < 512 || fileAlignment > 65536 ||
      !isPowerOfTwo(sectionAlignment) || sectionAlignment < fileAlignment)
    return fail("the image's section or file alignment is not valid");

  uint64_t table = optionalHeader + optionalSize;
  if (sectionCount == 0 || sectionCount > kMaxSections) return fail("the image has no or too many sections");
  if (table + (uint64_t)sectionCount * 40 > sizeOfHeaders || sizeOfHeaders > size)
    return fail("the section table lies outside the image's headers");
  // The lowest address the next section may take. With 0x400 bytes of headers and alignment 0x1000
  // it is 0x1000; a section there of size 0x1234 moves it to 0x3000.
  uint64_t nextAddress = alignUp(sizeOfHeaders, sectionAlignment);
  uint64_t end = sizeOfHeaders;
  for (uint32_t i = 0; i < sectionCount; i++) {
    const uint8_t* h = b + table + i * 40;
    PeSection s;
    // A name that fills all 8 bytes has no terminator, so the length is counted with a limit.
    size_t nameLength = 0;
    while (nameLength < 8 && h[nameLength] != 0) nameLength++;
    s.name.assign(reinterpret_cast<const char*>(h), nameLength);
    s.virtualSize = readLe32(h + 8);
    s.virtualAddress = readLe32(h + 12);
    s.rawSize = readLe32(h + 16);
    s.rawOffset = readLe32(h + 20);
    s.headerOffset = (size_t)(table + i * 40);
    if (s.rawSize == 0) s.rawOffset = 0;
    // A virtual size of zero means that the raw size counts; sectionOf applies the same rule.
    uint64_t memorySize = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    if (s.virtualAddress < nextAddress || s.virtualAddress % sectionAlignment != 0)
      return fail("the image's sections are not in ascending, aligned order");
    if (s.rawSize != 0 && ((uint64_t)s.rawOffset + s.rawSize > size || s.rawOffset < sizeOfHeaders))
      return fail("a section's data lies outside the file");
    nextAddress = alignUp((uint64_t)s.virtualAddress + memorySize, sectionAlignment);
    if (nextAddress > sizeOfImage) return fail("a section lies beyond the image's size");
    // Takes the maximum because sections are ordered by address, while their data may lie in the
    // file in another order.
    if (s.rawSize != 0 && (uint64_t)s.rawOffset + s.rawSize > end) end = (uint64_t)s.rawOffset + s.rawSize;
    sections.push_back(s);
  }
  imageEnd = (uint32_t)end;
  return true;
}

uint32_t PeImage::directoryRva(uint32_t index) const {
  // An index beyond the directories present reads as zero, the same as an empty directory.
  return index < directoryCount ? readLe32(bytes_->data() + directoryField(index)) : 0;
}

uint32_t PeImage::directorySize(uint32_t index) const {
  return index < directoryCount ? readLe32(bytes_->data() + directoryField(index) + 4) : 0;
}

const PeSection* PeImage::sectionOf(uint32_t rva) const {
  for (const PeSection& s : sections) {
    uint64_t memorySize = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    if (rva >= s.virtualAddress && rva < (uint64_t)s.virtualAddress + memorySize) return &s;
  }
  return nullptr;
}

bool PeImage::fileOffset(uint32_t rva, uint32_t size, size_t* offset) const {
  const PeSection* s = sectionOf(rva);
  if (s == nullptr) return false;
  uint64_t inSection = rva - s->virtualAddress;
  // Memory past the raw size has no bytes in the file. With rawSize 0x200, 32 bytes from 0x1F0
  // would end at 0x210 and are refused.
  if (inSection + size > s->rawSize) return false; // not (all) backed by file data
  *offset = (size_t)(s->rawOffset + inSection);
  return true;
}

std::string PeImage::exportName() const {
  size_t directory = 0;
  // 40 bytes is the size of the export directory table; the name's RVA is at offset 12 in it.
  if (directorySize(kExportDirectory) < 40 || !fileOffset(directoryRva(kExportDirectory), 40, &directory))
    return "";
  uint32_t nameRva = readLe32(bytes_->data() + directory + 12);
  std::string name;
  size_t at = 0;
  // The name is short; 256 characters are more than any module name.
  for (uint32_t i = 0; i < 256; i++) {
    // Each character is mapped on its own, so a name that runs off its section's file data gives
    // an empty result instead of reading on.
    if (!fileOffset(nameRva + i, 1, &at)) return "";
    char c = (char)(*bytes_)[at];
    if (c == 0) return name;
    name += c;
  }
  return "";
}

// ===========================================================================
// Our modules
// ===========================================================================

bool isSelfExtractorModule(const std::vector<uint8_t>& bytes, std::string* problem) {
  PeImage image;
  if (!image.parse(bytes, problem)) return false;
  if (image.exportName() != kModuleExportName) {
    *problem = std::string("a Windows program, but not an Ostrel self-extractor module (its export name is not ") +
               kModuleExportName + ")";
    return false;
  }
  return true;
}

// ===========================================================================
// Checksum
// ===========================================================================

uint32_t peChecksum(const std::vector<uint8_t>& bytes, size_t checksumField) {
  uint64_t sum = 0;
  size_t size = bytes.size();
  // The checksum field itself counts as zero.
  auto byteAt = [&](size_t i) -> uint32_t {
    // Positions past the end also give zero, which pads an odd-sized file to a whole word.
    return i >= size || (i >= checksumField && i < checksumField + 4) ? 0 : bytes[i];
  };
  for (size_t i = 0; i < size; i += 2) {
    uint32_t word = byteAt(i) | byteAt(i + 1) << 8;
    sum += word;
    // Adds the carry back in to keep 16 bits: 0xFFFF + 3 = 0x10002 becomes 0x0003.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // The file's length is added unfolded: bytes 01 02 03, with the field elsewhere, give 0x0201 +
  // 0x0003 + 3 = 0x0207.
  return (uint32_t)(sum + size);
}

} // namespace zop
