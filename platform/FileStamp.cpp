// FileStamp conversions. The broken-down fields are local time: the DOS times
// of archive headers are local, and every conversion to or from the UTC ticks
// of the file system passes through the machine's time zone (the seam's
// fileTimeToLocal / localToFileTime). The 100-ns fraction below the second is
// carried separately so that the broken-down fields stay whole seconds.
#include "platform/FileStamp.h"

#include "platform/Platform.h"

// ===========================================================================
// DOS date and time
// ===========================================================================
void FileStamp::fromDosStamp(uint32_t dos) {
  second = (int32_t)(dos & 0x1F) * 2;
  minute = (int32_t)((dos >> 5) & 0x3F);
  hour = (int32_t)((dos >> 11) & 0x1F);
  day = (int32_t)((dos >> 16) & 0x1F);
  month = (int32_t)((dos >> 21) & 0x0F);
  year = (int32_t)(dos >> 25) + 1980;
  fraction = 0;
}

uint32_t FileStamp::toDosStamp() const {
  // The fields are not masked: only valid times give a valid value. The year
  // keeps its low 7 bits through the shift.
  return (uint32_t)(year - 1980) << 25 | (uint32_t)month << 21 | (uint32_t)day << 16 |
         (uint32_t)hour << 11 | (uint32_t)minute << 5 | (uint32_t)second / 2;
}

// ===========================================================================
// FILETIME ticks (UTC)
// ===========================================================================
void FileStamp::fromFileTime(uint64_t utcTicks) {
  uint64_t local;
  sys::CivilTime civil;
  if (!sys::fileTimeToLocal(utcTicks, &local) || !sys::fileTimeToCivil(local, &civil)) {
    year = month = day = hour = minute = second = fraction = 0;
    return;
  }
  year = civil.year;
  month = civil.month;
  day = civil.day;
  hour = civil.hour;
  minute = civil.minute;
  second = civil.second;
  // The ticks below the whole second: local time minus the same time with
  // the milliseconds cleared, taken in the low 32 bits.
  civil.milliseconds = 0;
  uint64_t whole = local;
  sys::civilToFileTime(civil, &whole);
  fraction = (int32_t)((uint32_t)local - (uint32_t)whole);
}

bool FileStamp::toFileTime(uint64_t* utcTicks) const {
  sys::CivilTime civil = {year, month, day, hour, minute, second, 0};
  uint64_t local;
  if (!sys::civilToFileTime(civil, &local)) return false;
  local += (uint32_t)fraction;
  return sys::localToFileTime(local, utcTicks);
}

uint64_t FileStamp::toTicks() const {
  uint64_t ticks;
  if (!hasValue() || !toFileTime(&ticks)) return 0;
  return ticks;
}

void FileStamp::setToNow() { fromFileTime(sys::nowFileTime()); }

bool FileStamp::sameAs(const FileStamp& o) const {
  return year == o.year && month == o.month && day == o.day && hour == o.hour &&
         minute == o.minute && second == o.second && fraction == o.fraction;
}
