// IconFile: an icon file (.ico) read as the images of an icon group, the
// form in which a program carries its icon: one RT_ICON resource per image
// and an RT_GROUP_ICON resource that lists them by number.
//
// The file comes from the user: the directory and every image are checked
// against the file's size, and each image must be a PNG or a bitmap with a
// BITMAPINFOHEADER, the two forms Windows draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zop {

struct IconImage {
  uint8_t width = 0;      // pixels; 0 stands for 256
  uint8_t height = 0;     // pixels; 0 stands for 256
  uint8_t colorCount = 0; // palette entries; 0 for 256 or more
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  std::vector<uint8_t> data; // the image as it is in the file
};

// False with *problem set when `file` is not an icon file.
bool readIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images, std::string* problem);

// The RT_GROUP_ICON data for `images` stored as RT_ICON resources numbered
// firstId, firstId + 1, ...
std::vector<uint8_t> iconGroupData(const std::vector<IconImage>& images, uint16_t firstId);

// The RT_ICON numbers listed in RT_GROUP_ICON data (none when it is too
// short for what it claims).
std::vector<uint16_t> iconGroupMembers(const std::vector<uint8_t>& group);

} // namespace zop
