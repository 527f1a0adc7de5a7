// Reading icon files and writing icon groups.
#include "writer/IconFile.h"

#include <algorithm>

#include "writer/PeImage.h"

namespace zop {

namespace {

// Turns an icon file into a list of images, and builds or reads the group resource that lists
// them. readIconFile checks the directory and copies out each image's fields and bytes;
// iconGroupData lays those fields out again, and iconGroupMembers pulls the resource numbers back
// out. The first 12 bytes of both entry layouts agree; only the tail differs, a 4-byte file offset
// against a 2-byte number.
const size_t kDirectoryHeader = 6; // reserved, type (1 = icon), count
const size_t kFileEntry = 16;      // ICONDIRENTRY: ..., bytes, file offset
const size_t kGroupEntry = 14;     // GRPICONDIRENTRY: ..., bytes, resource number

} // namespace

// On failure *images keeps the entries accepted before the bad one, so look at the result first.
bool readIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images, std::string* problem) {
  images->clear();
  const uint8_t* b = file.data();
  if (file.size() < kDirectoryHeader || readLe16(b) != 0 || readLe16(b + 2) != 1) {
    *problem = "not an icon file (no icon directory)";
    return false;
  }
  size_t count = readLe16(b + 4);
  // Two entries need 6 + 2 * 16 = 38 bytes; this bound covers every entry read in the loop.
  if (count == 0 || kDirectoryHeader + count * kFileEntry > file.size()) {
    *problem = "the icon file's directory is empty or cut short";
    return false;
  }
  uint64_t total = 0; // bytes of all images: entries sharing data cannot multiply it
  for (size_t i = 0; i < count; i++) {
    const uint8_t* entry = b + kDirectoryHeader + i * kFileEntry;
    IconImage image;
    image.width = entry[0];
    image.height = entry[1];
    image.colorCount = entry[2];
    image.planes = readLe16(entry + 4);
    image.bitCount = readLe16(entry + 6);
    uint64_t size = readLe32(entry + 8);
    uint64_t offset = readLe32(entry + 12);
    // Both values are 64-bit, so their sum cannot wrap. The minimum of 8 bytes lets the PNG
    // signature be compared without reading past the image.
    if (size < 8 || offset + size > file.size()) {
      *problem = "icon image " + std::to_string(i + 1) + " lies outside the file";
      return false;
    }
    total += size;
    // In a 1000-byte file, two entries naming the same 600 bytes reach 1200 here, so the second is
    // refused before its copy is made.
    if (total > file.size()) {
      *problem = "the icon file's images overlap";
      return false;
    }
    const uint8_t* data = b + offset;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bool png = std::equal(kPng, kPng + 8, data);
    if (!png && (size < 40 || readLe32(data) != 40)) {
      *problem = "icon image " + std::to_string(i + 1) + " is neither a PNG nor a bitmap";
      return false;
    }
    image.data.assign(data, data + size);
    images->push_back(std::move(image));
  }
  return true;
}

std::vector<uint8_t> iconGroupData(const std::vector<IconImage>& images, uint16_t firstId) {
  // Zero-filled, so the reserved word and byte 3 of each entry need no write.
  std::vector<uint8_t> group(kDirectoryHeader + images.size() * kGroupEntry, 0);
  writeLe16(&group[2], 1);
  writeLe16(&group[4], (uint32_t)images.size());
  for (size_t i = 0; i < images.size(); i++) {
    uint8_t* entry = &group[kDirectoryHeader + i * kGroupEntry];
    const IconImage& image = images[i];
    entry[0] = image.width;
    entry[1] = image.height;
    entry[2] = image.colorCount;
    writeLe16(entry + 4, image.planes);
    writeLe16(entry + 6, image.bitCount);
    writeLe32(entry + 8, (uint32_t)image.data.size());
    writeLe16(entry + 12, (uint32_t)(firstId + i));
  }
  return group;
}

std::vector<uint16_t> iconGroupMembers(const std::vector<uint8_t>& group) {
  std::vector<uint16_t> members;
  if (group.size() < kDirectoryHeader) return members;
  size_t count = readLe16(&group[4]);
  // A count larger than the data can hold gives an empty list, not a partial one.
  if (kDirectoryHeader + count * kGroupEntry > group.size()) return members;
  for (size_t i = 0; i < count; i++) members.push_back(readLe16(&group[kDirectoryHeader + i * kGroupEntry + 12]));
  return members;
}

} // namespace zop
