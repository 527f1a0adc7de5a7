// Time for the POSIX side of the platform seam: FILETIME ticks (100 ns since
// 1601-01-01 UTC), the proleptic Gregorian calendar of SYSTEMTIME, and the
// local time zone of the C library (TZ is honoured: tzset runs before every
// conversion). Unlike Windows, which applies the bias in force now, the
// offset used is the one in force at the converted date.
#include "platform/Platform.h"

#include <errno.h>
#include <time.h>

namespace {

const uint64_t kTicksPerSecond = 10000000;
const uint64_t kTicksPerDay = kTicksPerSecond * 86400;
// Seconds from 1601-01-01 to 1970-01-01.
const int64_t kEpochSeconds = 11644473600;
// Days from 1970-01-01 back to 1601-01-01.
const int64_t kEpochDays = -134774;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int32_t* y, int32_t* m, int32_t* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = (int32_t)(doy - (153 * mp + 2) / 5 + 1);
  *m = (int32_t)(mp < 10 ? mp + 3 : mp - 9);
  *y = (int32_t)(yoe + era * 400 + (*m <= 2));
}

bool isLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t daysInMonth(int32_t y, int32_t m) {
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

} // namespace

namespace sys {

uint64_t nowFileTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t ticks = (uint64_t)(ts.tv_sec + kEpochSeconds) * kTicksPerSecond + (uint64_t)ts.tv_nsec / 100;
  return ticks - ticks % 10000; // milliseconds, as the system time of Windows
}

bool fileTimeToLocal(uint64_t utc, uint64_t* local) {
  if (utc >= 0x8000000000000000ull) return false;
  time_t seconds = (time_t)((int64_t)(utc / kTicksPerSecond) - kEpochSeconds);
  struct tm tm;
  tzset();
  if (localtime_r(&seconds, &tm) == nullptr) return false;
  int64_t offset = (int64_t)timegm(&tm) - (int64_t)seconds;
  int64_t result = (int64_t)utc + offset * (int64_t)kTicksPerSecond;
  if (result < 0) return false;
  *local = (uint64_t)result;
  return true;
}

bool localToFileTime(uint64_t local, uint64_t* utc) {
  if (local >= 0x8000000000000000ull) return false;
  time_t wall = (time_t)((int64_t)(local / kTicksPerSecond) - kEpochSeconds);
  struct tm tm;
  if (gmtime_r(&wall, &tm) == nullptr) return false;
  tm.tm_isdst = -1;
  errno = 0;
  time_t seconds = mktime(&tm);
  if (seconds == (time_t)-1 && errno != 0) return false;
  int64_t since1601 = (int64_t)seconds + kEpochSeconds;
  if (since1601 < 0) return false;
  *utc = (uint64_t)since1601 * kTicksPerSecond + local % kTicksPerSecond;
  return true;
}

bool fileTimeToCivil(uint64_t ticks, CivilTime* out) {
  if (ticks >= 0x8000000000000000ull) return false;
  int64_t days = (int64_t)(ticks / kTicksPerDay);
  uint64_t rest = ticks % kTicksPerDay;
  civilFromDays(days + kEpochDays, &out->year, &out->month, &out->day);
  uint64_t seconds = rest / kTicksPerSecond;
  out->hour = (int32_t)(seconds / 3600);
  out->minute = (int32_t)(seconds / 60 % 60);
  out->second = (int32_t)(seconds % 60);
  out->milliseconds = (int32_t)(rest % kTicksPerSecond / 10000);
  return true;
}

bool civilToFileTime(const CivilTime& in, uint64_t* ticks) {
  // The range SystemTimeToFileTime accepts.
  if (in.year < 1601 || in.year > 30827 || in.month < 1 || in.month > 12 || in.day < 1 ||
      in.day > daysInMonth(in.year, in.month) || in.hour < 0 || in.hour > 23 || in.minute < 0 ||
      in.minute > 59 || in.second < 0 || in.second > 59 || in.milliseconds < 0 ||
      in.milliseconds > 999)
    return false;
  int64_t days = daysFromCivil(in.year, in.month, in.day) - kEpochDays;
  int64_t seconds = ((days * 24 + in.hour) * 60 + in.minute) * 60 + in.second;
  *ticks = (uint64_t)seconds * kTicksPerSecond + (uint64_t)in.milliseconds * 10000;
  return true;
}

uint32_t tickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)((uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000);
}

void sleepMs(uint32_t ms) {
  struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

} // namespace sys
