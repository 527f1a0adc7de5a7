// Sizes as the prompt dialogs show them: decimal digits in groups of three.
// The module formats through the system's number formatter for the user's
// locale; this is the locale-independent form it starts from and falls back
// to when the system formatter cannot be used.
#pragma once

#include "platform/Types.h"

// Writes `value` in decimal with `separator` between groups of three digits
// (none when the separator is 0) into `out` of `size` units (cut and always
// terminated). Returns the length written.
size_t groupDigits(uint64_t value, WChar separator, WChar* out, size_t size);
