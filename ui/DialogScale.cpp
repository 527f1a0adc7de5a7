// Dialog scaling arithmetic. Divisions truncate toward zero throughout, as
// the window calls expect integer pixels.
#include "ui/DialogScale.h"

#include "platform/Strings.h"

namespace {

// No dialog is drawn at more than ten times its size; the cap also keeps
// the pixel arithmetic below (coordinates times percent) inside 32 bits
// whatever number a message table holds.
const uint32_t kMostPercent = 1000;

// Compared while still unsigned, so a value above the int32_t range becomes 1000 instead of
// turning negative.
int32_t cappedPercent(uint32_t value) {
  return (int32_t)(value < kMostPercent ? value : kMostPercent);
}

} // namespace

bool parseScalePercent(const WChar* text, int32_t* horizontal, int32_t* vertical) {
  *horizontal = 100;
  *vertical = 100;
  // Both results already hold 100 here, so a caller can use them even when false is returned for a
  // missing star.
  const WChar* star = strFind(text, u'*');
  if (star == nullptr) return false;
  *horizontal = cappedPercent(parseDecimal(text));
  *vertical = cappedPercent(parseDecimal(star + 1));
  return !(*horizontal == 100 && *vertical == 100);
}

DialogFrame measureFrame(const ScaleRect& window, const ScaleRect& client) {
  DialogFrame f;
  f.outerWidth = window.right - window.left + 1;
  f.outerHeight = window.bottom - window.top + 1;
  // Subtracting client.right alone assumes a client rectangle that starts at 0,0, where right is
  // its width.
  f.frameWidth = f.outerWidth - client.right;
  f.frameHeight = f.outerHeight - client.bottom;
  return f;
}

// Example: window 100,100,499,399 measures 400 by 300; with a client area of 384 by 262 the frame
// is 16 by 38. At 150 and 100 percent the width is 384 * 150 / 100 + 16 = 592, and left moves to
// 100 + (400 - 592) / 2 = 4.
ScaleRect scaledDialogRect(const ScaleRect& window, const ScaleRect& client, int32_t horizontal,
                           int32_t vertical) {
  DialogFrame f = measureFrame(window, client);
  int32_t width = client.right * horizontal / 100 + f.frameWidth;
  int32_t height = client.bottom * vertical / 100 + f.frameHeight;
  int32_t left = window.left + (f.outerWidth - width) / 2;
  int32_t top = window.top + (f.outerHeight - height) / 2;
  // Clamping moves the dialog without shrinking it, so the centre shifts and the right or bottom
  // edge may still leave the screen.
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  return ScaleRect{left, top, left + width, top + height};
}

ScaleRect scaledChildRect(const ScaleRect& child, const ScaleRect& window, int32_t frameWidth,
                          int32_t titleHeight, int32_t horizontal, int32_t vertical) {
  // Half the frame width stands for the left border. With frame 16, window.left 100 and child.left
  // 158 the offset is 50, which becomes 75 at 150 percent.
  int32_t left = (child.left - frameWidth / 2 - window.left) * horizontal / 100;
  int32_t top = (child.top - titleHeight - window.top) * vertical / 100;
  int32_t width = (child.right - child.left + 1) * horizontal / 100;
  int32_t height = (child.bottom - child.top + 1) * vertical / 100;
  return ScaleRect{left, top, left + width, top + height};
}

void scaledBitmapSize(int32_t width, int32_t height, int32_t scaledWidth, int32_t scaledHeight,
                      int32_t* newWidth, int32_t* newHeight) {
  *newWidth = scaledWidth;
  *newHeight = scaledHeight;
  // Guards the division; without a positive width the scaled height stands.
  if (width > 0) {
    // A 200 by 100 bitmap stretched to 300 by 200 gets height 300 * 100 / 200 = 150. The product
    // is 64-bit to avoid overflow.
    int32_t byAspect = (int32_t)((int64_t)scaledWidth * height / width);
    if (byAspect < *newHeight) *newHeight = byAspect;
  }
}

int32_t scaleByDpi(int32_t value, int32_t dotsPerInch) {
  return (int32_t)((int64_t)value * dotsPerInch / 96);
}

// Truncation puts the threshold at 120 dots per inch: 120 gives 125, while 119 gives 123.
bool isHighDpiFor(int32_t dotsPerInchX, int32_t dotsPerInchY) {
  return scaleByDpi(100, dotsPerInchX) > 124 || scaleByDpi(100, dotsPerInchY) > 124;
}
