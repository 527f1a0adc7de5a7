// Reading bitmap files into packed DIBs.
#include "writer/BitmapFile.h"

#include "writer/PeImage.h"

namespace zop {

namespace {

const size_t kFileHeader = 14;     // "BM", file size, reserved, pixel offset
const int32_t kMaxSide = 16384;    // pixels of the widest or tallest bitmap taken
const uint32_t kRgb = 0;           // BI_RGB
const uint32_t kBitFields = 3;     // BI_BITFIELDS

} // namespace

// Every check comes before the first write to the outputs, so a rejected file leaves *dib and
// *size as they were and sets only *problem.
bool readBitmapFile(const std::vector<uint8_t>& file, std::vector<uint8_t>* dib, BitmapSize* size,
                    std::string* problem) {
  auto fail = [problem](const std::string& why) {
    *problem = why;
    return false;
  };
  const uint8_t* b = file.data();
  // 54 bytes cover the file header and the smallest info header, so the fixed-offset reads below,
  // the last ending at byte 50, stay inside the file.
  if (file.size() < kFileHeader + 40 || b[0] != 'B' || b[1] != 'M') return fail("not a bitmap file (no BM header)");
  // Held in 64 bits so that adding pixelBytes further down cannot wrap round and slip past the
  // size check.
  uint64_t pixelOffset = readLe32(b + 10);
  const uint8_t* info = b + kFileHeader;
  uint64_t headerSize = readLe32(info);
  if (headerSize < 40 || headerSize > 124 || kFileHeader + headerSize > file.size())
    return fail("the bitmap's header is not a BITMAPINFOHEADER or later form");
  int32_t width = (int32_t)readLe32(info + 4);
  int32_t height = (int32_t)readLe32(info + 8);
  uint16_t planes = readLe16(info + 12);
  uint16_t bitCount = readLe16(info + 14);
  uint32_t compression = readLe32(info + 16);
  uint64_t colorsUsed = readLe32(info + 32);
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
    return fail("the bitmap's size is not 1 to 16384 pixels a side");
  if (planes != 1 || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
                      bitCount != 32))
    return fail("the bitmap has " + std::to_string(bitCount) + " bits a pixel; 1, 4, 8, 16, 24 or 32 are taken");
  bool fields = compression == kBitFields && (bitCount == 16 || bitCount == 32);
  if (compression != kRgb && !fields) return fail("the bitmap is compressed; an uncompressed bitmap is needed");
  uint64_t paletteLimit = bitCount <= 8 ? 1u << bitCount : 0;
  // A count of zero stands for the full palette: 16 entries at 4 bits a pixel, none above 8 bits.
  if (colorsUsed == 0) colorsUsed = paletteLimit;
  if (colorsUsed > 256) return fail("the bitmap's colour table has more than 256 entries");
  // The colour masks of BI_BITFIELDS follow a 40-byte header; later headers hold them.
  uint64_t tableSize = colorsUsed * 4 + (fields && headerSize == 40 ? 12 : 0);
  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes.
  uint64_t rowBytes = ((uint64_t)width * bitCount + 31) / 32 * 4;
  // A top-down bitmap has a negative height; only its magnitude counts here, while size->height
  // keeps the sign.
  uint64_t pixelBytes = rowBytes * (uint64_t)(height < 0 ? -(int64_t)height : height);
  uint64_t tableEnd = kFileHeader + headerSize + tableSize;
  if (tableEnd > file.size()) return fail("the bitmap's colour table is cut short");
  // The pixels may start later than the table's end but not inside it; such a gap is not copied,
  // so the two pieces become adjacent in *dib.
  if (pixelOffset < tableEnd || pixelOffset + pixelBytes > file.size())
    return fail("the bitmap's pixels lie outside the file");
  // The resource holds the pixels right after the colour table.
  dib->assign(b + kFileHeader, b + tableEnd);
  dib->insert(dib->end(), b + pixelOffset, b + pixelOffset + pixelBytes);
  size->width = width;
  size->height = height;
  size->bitCount = bitCount;
  return true;
}

} // namespace zop
