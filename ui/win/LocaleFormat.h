// Sizes and times as the replace question shows them, in the user's locale:
// sizes without decimals in groups of three digits, times as the short date
// and the time without seconds.
#pragma once

#include <windows.h>

#include "platform/Types.h"

// "<size> <string 128>" ("字节", bytes) into `out` of `size` units.
void formatSizeLine(uint64_t bytes, WChar* out, size_t size);
// "<string 129> <date> <time>" ("修改于", modified on) of a local time.
void formatTimeLine(const SYSTEMTIME& local, WChar* out, size_t size);
// A file time (UTC) as local broken-down time.
bool fileTimeToLocalSystemTime(const FILETIME& utc, SYSTEMTIME* local);
// A DOS date and time (taken as local time) as broken-down time.
bool dosTimeToSystemTime(uint32_t dosTime, SYSTEMTIME* local);
