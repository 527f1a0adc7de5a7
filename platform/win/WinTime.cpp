// Windows side of the platform seam: time. FILETIME ticks in UTC, the local
// time zone through FileTimeToLocalFileTime / LocalFileTimeToFileTime (the
// bias in force now), broken-down time through SYSTEMTIME, the tick count and
// sleeping.
#include <windows.h>

#include "platform/Platform.h"

namespace sys {

namespace {
inline uint64_t ticksOf(const FILETIME& ft) {
  return ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}
inline FILETIME fileTimeOf(uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = (DWORD)t;
  ft.dwHighDateTime = (DWORD)(t >> 32);
  return ft;
}
inline bool fitsWord(int32_t v) { return v >= 0 && v <= 0xFFFF; }
} // namespace

uint64_t nowFileTime() {
  SYSTEMTIME st;
  GetSystemTime(&st);
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  return ticksOf(ft);
}

bool fileTimeToLocal(uint64_t utc, uint64_t* local) {
  FILETIME in = fileTimeOf(utc), out;
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  *local = ticksOf(out);
  return true;
}

bool localToFileTime(uint64_t local, uint64_t* utc) {
  FILETIME in = fileTimeOf(local), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  *utc = ticksOf(out);
  return true;
}

bool fileTimeToCivil(uint64_t ticks, CivilTime* out) {
  FILETIME ft = fileTimeOf(ticks);
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st)) return false;
  out->year = st.wYear;
  out->month = st.wMonth;
  out->day = st.wDay;
  out->hour = st.wHour;
  out->minute = st.wMinute;
  out->second = st.wSecond;
  out->milliseconds = st.wMilliseconds;
  return true;
}

bool civilToFileTime(const CivilTime& in, uint64_t* ticks) {
  // SYSTEMTIME holds 16-bit fields: a value that does not fit is refused
  // here instead of wrapping into a valid-looking date.
  if (!fitsWord(in.year) || !fitsWord(in.month) || !fitsWord(in.day) || !fitsWord(in.hour) ||
      !fitsWord(in.minute) || !fitsWord(in.second) || !fitsWord(in.milliseconds))
    return false;
  SYSTEMTIME st;
  st.wYear = (WORD)in.year;
  st.wMonth = (WORD)in.month;
  st.wDayOfWeek = 0;
  st.wDay = (WORD)in.day;
  st.wHour = (WORD)in.hour;
  st.wMinute = (WORD)in.minute;
  st.wSecond = (WORD)in.second;
  st.wMilliseconds = (WORD)in.milliseconds;
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  *ticks = ticksOf(ft);
  return true;
}

uint32_t tickCount() { return GetTickCount(); }

void sleepMs(uint32_t ms) { Sleep(ms); }

} // namespace sys
