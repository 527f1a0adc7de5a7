// Screen resolution and dialog bitmaps.
#include "ui/win/DisplayScale.h"

#include "state/SfxState.h"
#include "ui/DialogScale.h"

namespace {

// The screen's dots per inch; 0 until first read.
int32_t dotsPerInchX;
int32_t dotsPerInchY;

// The walk over a dialog's controls stops after this many.
const int kMaxChildren = 512;

// dotsPerInchX alone marks both values as read. The fallbacks leave it positive, so the screen is
// asked once and a later change of resolution is not noticed.
void readResolution() {
  if (dotsPerInchX != 0) return;
  HDC screen = GetDC(nullptr);
  dotsPerInchX = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  dotsPerInchY = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (dotsPerInchX <= 0) dotsPerInchX = 96;
  if (dotsPerInchY <= 0) dotsPerInchY = 96;
}

// A copy of `bitmap` stretched to width by height, compatible with the screen.
HBITMAP stretchedCopy(HBITMAP bitmap, int width, int height, int newWidth, int newHeight) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return nullptr;
  // Made from the screen's context: a new memory context holds a monochrome bitmap and would give
  // a monochrome copy.
  HBITMAP copy = CreateCompatibleBitmap(screen, newWidth, newHeight);
  HDC from = CreateCompatibleDC(screen);
  HDC to = CreateCompatibleDC(screen);
  if (copy != nullptr && from != nullptr && to != nullptr) {
    HGDIOBJ oldFrom = SelectObject(from, bitmap);
    HGDIOBJ oldTo = SelectObject(to, copy);
    StretchBlt(to, 0, 0, newWidth, newHeight, from, 0, 0, width, height, SRCCOPY);
    // Both bitmaps must leave their contexts before these are deleted, since the copy goes to a
    // control and the old bitmap may be deleted.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
  }
  if (from != nullptr) DeleteDC(from);
  if (to != nullptr) DeleteDC(to);
  ReleaseDC(nullptr, screen);
  return copy;
}

bool isBitmapStatic(HWND window) {
  wchar_t klass[16];
  if (GetClassNameW(window, klass, 16) == 0 || lstrcmpiW(klass, L"STATIC") != 0) return false;
  // The control type is a number in the low bits, not a flag, so it is compared under the mask;
  // testing single bits would match other types too.
  return (GetWindowLongPtrW(window, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP;
}

} // namespace

int32_t scaleX(int32_t value) {
  readResolution();
  return scaleByDpi(value, dotsPerInchX);
}

int32_t scaleY(int32_t value) {
  readResolution();
  return scaleByDpi(value, dotsPerInchY);
}

bool isHighDpi() {
  readResolution();
  // 120 dots per inch turn 100 into 125, which counts as high; 96 leave it at 100.
  return isHighDpiFor(dotsPerInchX, dotsPerInchY);
}

void rescaleDialogBitmaps(HWND dialog) {
  if (!isHighDpi()) return;
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int count = 0; child != nullptr && count < kMaxChildren; count++) {
    if (isBitmapStatic(child)) {
      HBITMAP bitmap = reinterpret_cast<HBITMAP>(SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
      BITMAP info;
      if (bitmap != nullptr && GetObjectW(bitmap, sizeof info, &info) != 0 && info.bmWidth > 0) {
        int32_t width, height;
        scaledBitmapSize(info.bmWidth, info.bmHeight, scaleX(info.bmWidth), scaleY(info.bmHeight),
                         &width, &height);
        HBITMAP copy = stretchedCopy(bitmap, info.bmWidth, info.bmHeight, width, height);
        // Without a copy the control keeps its old bitmap.
        if (copy != nullptr) {
          SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(copy));
          // STM_SETIMAGE does not free the bitmap it replaces, so this is done here, after the
          // control has let go of it. The program's own bitmap stays, as sfx still refers to it.
          if (bitmap != static_cast<HBITMAP>(sfx.appBitmap)) DeleteObject(bitmap);
        }
      }
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}
