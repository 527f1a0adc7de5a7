// The screen's resolution and what follows from it: values scaled from 96
// dots per inch, the high-resolution test, and the stretching of the bitmaps
// in the start and license dialogs.
#pragma once

#include <windows.h>

#include "platform/Types.h"

// value * the screen's horizontal (vertical) dots per inch / 96; each
// resolution is read once and kept.
int32_t scaleX(int32_t value);
int32_t scaleY(int32_t value);
// True at 125 % and above (scaleX(100) or scaleY(100) greater than 124).
bool isHighDpi();
// On a high-resolution screen, stretches the bitmap of every bitmap static
// control of the dialog to the screen's scale (keeping its aspect ratio) and
// deletes the old bitmap unless it is the program's own (sfx.appBitmap).
void rescaleDialogBitmaps(HWND dialog);
