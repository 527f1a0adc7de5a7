// Time encoding: an entry's times as the header stores them — the DOS
// date-time field (local time, two-second steps) and the extended-time
// records that restore the odd second and the 100-ns fraction, for the
// modification, creation and access times.
//
// Extended times: a 16-bit flags word, then one record per present time, in
// the order modification, creation, access (archiving times are not
// written). Each time owns a 4-bit group of the flags word (bits 12-15
// modification, 8-11 creation, 4-7 access): bit 3 present, bit 2 "add one
// second", bits 0-1 the number n of fraction bytes. A record is a DOS
// date-time (not for the modification time, which is the main DOS field)
// followed by the n most significant bytes of the 24-bit fraction, lowest of
// them first. n is the least count that keeps the fraction exact.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/FileStamp.h"

namespace zop {

enum : uint64_t {
  kTicksPerSecond = 10000000ull,
  kUnixEpochTicks = 116444736000000000ull, // FILETIME of 1970-01-01 00:00 UTC
};

// FILETIME ticks (UTC) of a POSIX time.
uint64_t ticksFromUnix(int64_t seconds, uint32_t nanoseconds);

// The local broken-down time of UTC ticks, clamped to the range a DOS
// date-time holds (1980-01-01 00:00:00 to 2107-12-31 23:59:59 local): an
// earlier time becomes the first moment of that range, a later one its last
// whole second.
FileStamp stampFromTicks(uint64_t utcTicks);

// The times of one entry as UTC ticks; a time that is not known is absent.
struct EntryTimes {
  uint64_t modification = 0;
  bool hasCreation = false;
  uint64_t creation = 0;
  bool hasAccess = false;
  uint64_t access = 0;
};

// Times later than `limit` become `limit` (SOURCE_DATE_EPOCH).
EntryTimes clampTimes(const EntryTimes& times, uint64_t limit);

struct EncodedTimes {
  uint32_t dosTime = 0;               // the header's DOS field (modification time)
  std::vector<uint8_t> extended;      // flags word and records
};

EncodedTimes encodeTimes(const EntryTimes& times);
// The same from broken-down local times (creation and access may be null).
EncodedTimes encodeStamps(const FileStamp& modification, const FileStamp* creation,
                          const FileStamp* access);

// Parses SOURCE_DATE_EPOCH (decimal seconds since 1970); false when the text
// is not such a number.
bool parseSourceDateEpoch(const char* text, uint64_t* ticks);

} // namespace zop
