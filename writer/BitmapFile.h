// BitmapFile: a bitmap file (.bmp) as the RT_BITMAP resource a program
// carries: the packed DIB (header, colour table, pixels in a row) without
// the file header.
//
// The file comes from the user: the header, the colour table and every row
// of pixels are checked against the file's size; only uncompressed bitmaps
// (BI_RGB, or BI_BITFIELDS with 16 or 32 bits a pixel) of at most 16384
// pixels a side are taken, the forms the start window draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zop {

struct BitmapSize {
  int32_t width = 0;
  int32_t height = 0; // rows; negative when stored top-down
  uint16_t bitCount = 0;
};

// False with *problem set when `file` is not a bitmap of the forms above.
bool readBitmapFile(const std::vector<uint8_t>& file, std::vector<uint8_t>* dib, BitmapSize* size,
                    std::string* problem);

} // namespace zop
