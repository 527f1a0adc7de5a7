// FileStamp: a broken-down local time with a 100-ns fraction, converting from
// and to the DOS date-time of archive headers and the UTC FILETIME ticks of
// the file system.
#pragma once

#include "platform/Types.h"

struct FileStamp {
  int32_t year;     // full year; 0 = the stamp holds no time
  int32_t month;    // 1..12
  int32_t day;      // 1..31
  int32_t hour;     // 0..23
  int32_t minute;   // 0..59
  int32_t second;   // 0..59 (an extended time may add one)
  int32_t fraction; // 100-ns units below the second (up to 24 bits from archives)

  void clear() { year = 0; }
  bool hasValue() const { return year != 0; }
  void fromDosStamp(uint32_t dos);
  uint32_t toDosStamp() const;
  void fromFileTime(uint64_t utcTicks);
  // False when the fields do not form a time the system can convert; the
  // caller then must not set that time.
  bool toFileTime(uint64_t* utcTicks) const;
  uint64_t toTicks() const; // 0 without a value (or when not convertible)
  void setToNow();
  bool sameAs(const FileStamp& o) const;
  bool isEarlierThan(const FileStamp& o) const { return toTicks() < o.toTicks(); }
  bool isLaterThan(const FileStamp& o) const { return toTicks() > o.toTicks(); }
  bool isLaterOrSame(const FileStamp& o) const { return isLaterThan(o) || sameAs(o); }
};
