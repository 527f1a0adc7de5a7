// DOS and extended times of the headers zop writes.
#include "writer/TimeEncoding.h"

#include <cerrno>
#include <cstdlib>

#include "format/BlockFormat.h"

namespace zop {

namespace {

// The 4-bit group of one time and its record (without the DOS part).
uint8_t timeGroup(const FileStamp& s, std::vector<uint8_t>* fractionBytes) {
  uint32_t fraction = (uint32_t)s.fraction & 0xFFFFFF;
  // Trailing zero bytes are dropped: 0x123456 needs 3 bytes, 0x123400 needs 2, 0x120000 needs 1.
  int n = fraction == 0 ? 0 : (fraction & 0xFFFF) == 0 ? 1 : (fraction & 0xFF) == 0 ? 2 : 3;
  // The kept bytes go out lowest first, ending with the top one: 0x123400 gives 34 12.
  for (int k = 0; k < n; k++) fractionBytes->push_back((uint8_t)(fraction >> (8 * (3 - n + k))));
  // DOS times count in steps of two seconds, so an odd second needs its own bit.
  return (uint8_t)(kTimePresent | (s.second & 1 ? (uint32_t)kTimeOneMoreSecond : 0u) | (uint32_t)n);
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int k = 0; k < 4; k++) b.push_back((uint8_t)(v >> (8 * k)));
}

} // namespace

uint64_t ticksFromUnix(int64_t seconds, uint32_t nanoseconds) {
  int64_t ticks = seconds * (int64_t)kTicksPerSecond + nanoseconds / 100 + (int64_t)kUnixEpochTicks;
  // A time before the tick count's zero becomes 0 instead of wrapping to a huge unsigned value.
  return ticks < 0 ? 0 : (uint64_t)ticks;
}

FileStamp stampFromTicks(uint64_t utcTicks) {
  FileStamp s;
  s.fromFileTime(utcTicks);
  if (s.year < 1980 || !s.hasValue()) {
    s = FileStamp{1980, 1, 1, 0, 0, 0, 0};
  } else if (s.year > 2107) {
    s = FileStamp{2107, 12, 31, 23, 59, 59, 0};
  }
  return s;
}

EntryTimes clampTimes(const EntryTimes& times, uint64_t limit) {
  EntryTimes t = times;
  if (t.modification > limit) t.modification = limit;
  if (t.creation > limit) t.creation = limit;
  if (t.access > limit) t.access = limit;
  return t;
}

EncodedTimes encodeStamps(const FileStamp& modification, const FileStamp* creation,
                          const FileStamp* access) {
  EncodedTimes out;
  out.dosTime = modification.toDosStamp();
  std::vector<uint8_t> records;
  // Each time has 4 bits in the flags: modification at bit 12, creation at 8, access at 4.
  uint16_t flags = (uint16_t)(timeGroup(modification, &records) << 12);
  const FileStamp* others[2] = {creation, access};
  for (int k = 0; k < 2; k++) {
    if (others[k] == nullptr) continue;
    // The modification's DOS stamp travels apart in dosTime; these two carry theirs in the record,
    // ahead of the fraction.
    put32(records, others[k]->toDosStamp());
    std::vector<uint8_t> fraction;
    flags |= (uint16_t)(timeGroup(*others[k], &fraction) << (8 - 4 * k));
    records.insert(records.end(), fraction.begin(), fraction.end());
  }
  out.extended.push_back((uint8_t)flags);
  out.extended.push_back((uint8_t)(flags >> 8));
  out.extended.insert(out.extended.end(), records.begin(), records.end());
  return out;
}

EncodedTimes encodeTimes(const EntryTimes& times) {
  FileStamp modification = stampFromTicks(times.modification);
  FileStamp creation = stampFromTicks(times.creation);
  FileStamp access = stampFromTicks(times.access);
  return encodeStamps(modification, times.hasCreation ? &creation : nullptr,
                      times.hasAccess ? &access : nullptr);
}

bool parseSourceDateEpoch(const char* text, uint64_t* ticks) {
  if (text == nullptr || *text == 0) return false;
  // strtoull would accept leading spaces and a sign, so anything but digits is refused first.
  for (const char* p = text; *p != 0; p++)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  unsigned long long seconds = strtoull(text, nullptr, 10);
  // At 100 ns a tick, 900000000000 seconds make 9.0e18 ticks, below int64_t's limit of about
  // 9.22e18, so the multiplication in ticksFromUnix can't overflow.
  if (errno != 0 || seconds > 900000000000ull) return false;
  *ticks = ticksFromUnix((int64_t)seconds, 0);
  return true;
}

} // namespace zop
