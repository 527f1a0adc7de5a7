// The arithmetic of dialog scaling: the percentages a message table gives a
// dialog, the new size and place of the dialog, the new rectangles of its
// controls, and the size a bitmap is stretched to on a high-resolution
// screen. The window calls that measure and move are in ui/win/DialogHook.
#pragma once

#include "platform/Types.h"

// A rectangle in pixels, as the system gives it (right and bottom exclusive).
struct ScaleRect {
  int32_t left, top, right, bottom;
};

// The percentages from the translation of a dialog's empty text: "150*120"
// gives 150 and 120; a text without "*" gives 100 and 100. Returns whether
// the dialog is scaled (not both exactly 100).
bool parseScalePercent(const WChar* text, int32_t* horizontal, int32_t* vertical);

// A dialog's frame from its window rectangle W and client rectangle C.
struct DialogFrame {
  int32_t outerWidth, outerHeight; // W.right - W.left + 1, W.bottom - W.top + 1
  int32_t frameWidth, frameHeight; // outer width - C.right, outer height - C.bottom
};
DialogFrame measureFrame(const ScaleRect& window, const ScaleRect& client);

// The new window rectangle of a scaled dialog: the client area scaled, the
// frame kept, the centre kept (left and top at least 0). `right` and
// `bottom` hold left + width and top + height.
ScaleRect scaledDialogRect(const ScaleRect& window, const ScaleRect& client, int32_t horizontal,
                           int32_t vertical);

// The new rectangle of a control, in the dialog's client coordinates, from
// its screen rectangle and the dialog's (re-measured) window rectangle.
// `titleHeight` estimates the caption: frame height minus the system's
// dialog frame height.
ScaleRect scaledChildRect(const ScaleRect& child, const ScaleRect& window, int32_t frameWidth,
                          int32_t titleHeight, int32_t horizontal, int32_t vertical);

// The size a dialog bitmap is stretched to: the scaled width, and the scaled
// height but no taller than the bitmap's aspect ratio allows.
void scaledBitmapSize(int32_t width, int32_t height, int32_t scaledWidth, int32_t scaledHeight,
                      int32_t* newWidth, int32_t* newHeight);

// value * dotsPerInch / 96, truncated (the screen's scale applied to a value).
int32_t scaleByDpi(int32_t value, int32_t dotsPerInch);
// True when either resolution makes 100 larger than 124 (125 % and above).
bool isHighDpiFor(int32_t dotsPerInchX, int32_t dotsPerInchY);
