// FileStamp and the time part of the platform seam: DOS stamps, FILETIME
// ticks and broken-down local time, checked against the C library's own
// calendar (timegm/gmtime_r, mktime/localtime_r) under several time zones.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <random>
#include <string>

#include "platform/FileStamp.h"
#include "platform/Platform.h"

namespace {

const int64_t kEpochSeconds = 11644473600; // 1601-01-01 to 1970-01-01
const uint64_t kTicksPerSecond = 10000000;

// Sets TZ for one scope and restores the previous value.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = getenv("TZ");
    hadOld = old != nullptr;
    if (hadOld) oldValue = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld)
      setenv("TZ", oldValue.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  bool hadOld;
  std::string oldValue;
};

FileStamp stampOf(int y, int mo, int d, int h, int mi, int s, int fraction) {
  FileStamp st;
  st.year = y, st.month = mo, st.day = d, st.hour = h, st.minute = mi, st.second = s;
  st.fraction = fraction;
  return st;
}

std::string describe(const FileStamp& s) {
  char text[96];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +%d", s.year, s.month, s.day, s.hour,
           s.minute, s.second, s.fraction);
  return text;
}

// The host's answer: the UTC seconds since 1970 of a local wall-clock time.
time_t hostLocalToUtc(const FileStamp& s) {
  struct tm tm = {};
  tm.tm_year = s.year - 1900;
  tm.tm_mon = s.month - 1;
  tm.tm_mday = s.day;
  tm.tm_hour = s.hour;
  tm.tm_min = s.minute;
  tm.tm_sec = s.second;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

struct DateCase {
  int year, month, day, hour, minute, second, fraction;
};

// Whole seconds and fractions, the DOS range from its first to its last day,
// leap days, odd seconds (which only an extended time gives) and a time in
// summer time for the zones that have it.
const DateCase kDates[] = {
    {1980, 1, 1, 0, 0, 0, 0},          {1980, 1, 1, 0, 0, 1, 1},
    {2000, 2, 29, 12, 34, 56, 0},      {2000, 2, 29, 23, 59, 59, 9999999},
    {2024, 2, 29, 6, 7, 9, 1234567},   {2018, 4, 15, 15, 17, 28, 0},
    {2018, 7, 1, 2, 30, 31, 5000000},  {2099, 12, 31, 23, 59, 58, 0},
    {2107, 12, 31, 23, 59, 59, 42},    {1999, 12, 31, 23, 59, 59, 9999999},
};

const char* const kZones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "CST-8",
                              "EST5EDT,M3.2.0,M11.1.0"};

} // namespace

// ===========================================================================
// DOS stamps
// ===========================================================================
TEST(FileStamp, DosStampZeroIsTheEpochWithZeroMonthAndDay) {
  FileStamp s;
  s.fromDosStamp(0);
  EXPECT_EQ(describe(s), "1980-00-00 00:00:00 +0");
  EXPECT_TRUE(s.hasValue());
  EXPECT_EQ(s.toDosStamp(), 0u);
}

TEST(FileStamp, DosStampFieldsAndRoundTrip) {
  FileStamp s;
  s.fromDosStamp(0x4C8F7A2E);
  EXPECT_EQ(describe(s), "2018-04-15 15:17:28 +0");
  EXPECT_EQ(s.toDosStamp(), 0x4C8F7A2Eu);

  // Every date of the table survives a DOS round trip with the seconds
  // rounded down to even and the fraction dropped.
  for (const DateCase& d : kDates) {
    FileStamp in = stampOf(d.year, d.month, d.day, d.hour, d.minute, d.second, d.fraction);
    FileStamp out;
    out.fromDosStamp(in.toDosStamp());
    FileStamp expected = stampOf(d.year, d.month, d.day, d.hour, d.minute, d.second & ~1, 0);
    EXPECT_TRUE(out.sameAs(expected)) << describe(in) << " -> " << describe(out);
  }
}

TEST(FileStamp, DosStampKeepsOnlySevenYearBits) {
  FileStamp s = stampOf(2108, 1, 1, 0, 0, 0, 0); // 128 years after 1980
  FileStamp back;
  back.fromDosStamp(s.toDosStamp());
  EXPECT_EQ(back.year, 1980);
}

// ===========================================================================
// FILETIME, local time and the fraction
// ===========================================================================
TEST(FileStamp, ToFileTimeMatchesHostCalendarInEveryZone) {
  for (const char* zone : kZones) {
    ScopedTimeZone tz(zone);
    for (const DateCase& d : kDates) {
      FileStamp s = stampOf(d.year, d.month, d.day, d.hour, d.minute, d.second, d.fraction);
      uint64_t ticks = 0;
      ASSERT_TRUE(s.toFileTime(&ticks)) << zone << " " << describe(s);
      time_t utc = hostLocalToUtc(s);
      uint64_t expected = (uint64_t)(utc + kEpochSeconds) * kTicksPerSecond + (uint64_t)d.fraction;
      EXPECT_EQ(ticks, expected) << zone << " " << describe(s);
      EXPECT_EQ(s.toTicks(), expected);

      // Reading the ticks back gives the same fields and fraction.
      FileStamp back;
      back.fromFileTime(ticks);
      EXPECT_TRUE(back.sameAs(s)) << zone << " " << describe(s) << " -> " << describe(back);
    }
  }
}

TEST(FileStamp, FromFileTimeMatchesLocaltime) {
  std::mt19937_64 rng(1980);
  for (const char* zone : kZones) {
    ScopedTimeZone tz(zone);
    for (int i = 0; i < 300; i++) {
      // Any moment from 1980 to 2107.
      int64_t seconds = 315532800 + (int64_t)(rng() % (4354819200ull - 315532800ull));
      uint32_t fraction = (uint32_t)(rng() % kTicksPerSecond);
      uint64_t ticks = (uint64_t)(seconds + kEpochSeconds) * kTicksPerSecond + fraction;
      FileStamp s;
      s.fromFileTime(ticks);
      time_t t = (time_t)seconds;
      struct tm tm;
      ASSERT_NE(localtime_r(&t, &tm), nullptr);
      FileStamp expected = stampOf(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                   tm.tm_min, tm.tm_sec, (int)fraction);
      ASSERT_TRUE(s.sameAs(expected)) << zone << " " << describe(s) << " vs " << describe(expected);
    }
  }
}

TEST(FileStamp, FractionBelowTheSecond) {
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  FileStamp whole = stampOf(2018, 4, 15, 15, 17, 29, 0);
  uint64_t ticks = 0;
  ASSERT_TRUE(whole.toFileTime(&ticks));
  FileStamp s;
  s.fromFileTime(ticks + 1234567);
  EXPECT_EQ(s.fraction, 1234567);
  EXPECT_EQ(s.second, 29);
  // DOS drops the fraction and halves the seconds.
  uint32_t dos = s.toDosStamp();
  EXPECT_EQ(dos & 0x1F, 14u);
  EXPECT_EQ(dos, whole.toDosStamp());
}

TEST(FileStamp, ExtendedFractionBeyondOneSecondCarries) {
  // Archive times may store up to 24 bits in the fraction: 1.6777215 s here,
  // so 23:59:59 becomes 00:00:00.6777215 of the next day.
  ScopedTimeZone tz("UTC0");
  FileStamp s = stampOf(2024, 2, 29, 23, 59, 59, 0xFFFFFF);
  uint64_t ticks = 0;
  ASSERT_TRUE(s.toFileTime(&ticks));
  FileStamp back;
  back.fromFileTime(ticks);
  EXPECT_EQ(describe(back), "2024-03-01 00:00:00 +6777215");
}

TEST(FileStamp, OrderAndEquality) {
  ScopedTimeZone tz("CST-8");
  FileStamp a = stampOf(2020, 5, 6, 7, 8, 9, 100);
  FileStamp b = a;
  b.fraction = 101;
  EXPECT_FALSE(a.sameAs(b));
  EXPECT_TRUE(b.isLaterThan(a));
  EXPECT_TRUE(a.isEarlierThan(b));
  EXPECT_TRUE(b.isLaterOrSame(a));
  EXPECT_FALSE(a.isLaterOrSame(b));
  EXPECT_TRUE(a.isLaterOrSame(a));

  // A stamp without value is earlier than every stamp with one.
  FileStamp none = a;
  none.clear();
  EXPECT_FALSE(none.hasValue());
  EXPECT_EQ(none.toTicks(), 0u);
  EXPECT_TRUE(none.isEarlierThan(a));
  EXPECT_TRUE(a.isLaterThan(none));
}

TEST(FileStamp, InvalidFieldsAreNotConverted) {
  const FileStamp invalid[] = {
      stampOf(1980, 0, 0, 0, 0, 0, 0),    // DOS stamp 0
      stampOf(2021, 2, 29, 0, 0, 0, 0),   // no leap day
      stampOf(2020, 1, 1, 0, 0, 60, 0),   // second 60 of an extended time
      stampOf(2020, 1, 1, 24, 0, 0, 0),   // hour 24
      stampOf(2020, 13, 1, 0, 0, 0, 0),   // month 13
      stampOf(-5, 1, 1, 0, 0, 0, 0),      // negative year
  };
  for (const FileStamp& s : invalid) {
    uint64_t ticks = 12345;
    EXPECT_FALSE(s.toFileTime(&ticks)) << describe(s);
    EXPECT_EQ(s.toTicks(), 0u) << describe(s);
  }
}

TEST(FileStamp, SetToNowIsTheCurrentTime) {
  ScopedTimeZone tz("EST5EDT,M3.2.0,M11.1.0");
  FileStamp s;
  s.setToNow();
  ASSERT_TRUE(s.hasValue());
  int64_t nowTicks = (int64_t)(time(nullptr) + kEpochSeconds) * (int64_t)kTicksPerSecond;
  int64_t diff = (int64_t)s.toTicks() - nowTicks;
  EXPECT_LT(std::llabs(diff), 5 * (int64_t)kTicksPerSecond);
  EXPECT_EQ(s.fraction % 10000, 0); // the system time has milliseconds
}

// ===========================================================================
// Seam calendar against the C library over its whole range
// ===========================================================================
TEST(TimeSeam, CivilConversionsMatchGmtime) {
  std::mt19937_64 rng(1601);
  for (int i = 0; i < 20000; i++) {
    // 1601-01-01 up to the last day SYSTEMTIME can hold (30827-12-31).
    uint64_t ticks = rng() % 0x7FFF35F4F06C58F0ull;
    sys::CivilTime civil;
    ASSERT_TRUE(sys::fileTimeToCivil(ticks, &civil));
    time_t seconds = (time_t)((int64_t)(ticks / kTicksPerSecond) - kEpochSeconds);
    struct tm tm;
    ASSERT_NE(gmtime_r(&seconds, &tm), nullptr);
    ASSERT_EQ(civil.year, tm.tm_year + 1900) << ticks;
    ASSERT_EQ(civil.month, tm.tm_mon + 1) << ticks;
    ASSERT_EQ(civil.day, tm.tm_mday) << ticks;
    ASSERT_EQ(civil.hour, tm.tm_hour) << ticks;
    ASSERT_EQ(civil.minute, tm.tm_min) << ticks;
    ASSERT_EQ(civil.second, tm.tm_sec) << ticks;
    ASSERT_EQ(civil.milliseconds, (int)(ticks % kTicksPerSecond / 10000)) << ticks;

    uint64_t back = 0;
    ASSERT_TRUE(sys::civilToFileTime(civil, &back));
    ASSERT_EQ(back, ticks - ticks % 10000) << ticks;
    ASSERT_EQ((int64_t)(back / kTicksPerSecond) - kEpochSeconds, (int64_t)timegm(&tm));
  }
}

TEST(TimeSeam, RangeLimits) {
  sys::CivilTime first = {1601, 1, 1, 0, 0, 0, 0};
  uint64_t ticks = 99;
  ASSERT_TRUE(sys::civilToFileTime(first, &ticks));
  EXPECT_EQ(ticks, 0u);
  sys::CivilTime before = {1600, 12, 31, 23, 59, 59, 999};
  EXPECT_FALSE(sys::civilToFileTime(before, &ticks));
  sys::CivilTime civil;
  EXPECT_FALSE(sys::fileTimeToCivil(0x8000000000000000ull, &civil));
}

TEST(TimeSeam, LocalRoundTripAwayFromTransitions) {
  for (const char* zone : kZones) {
    ScopedTimeZone tz(zone);
    for (const DateCase& d : kDates) {
      time_t utc = hostLocalToUtc(stampOf(d.year, d.month, d.day, d.hour, d.minute, d.second, 0));
      uint64_t ticks = (uint64_t)(utc + kEpochSeconds) * kTicksPerSecond + (uint64_t)d.fraction;
      uint64_t local = 0, again = 0;
      ASSERT_TRUE(sys::fileTimeToLocal(ticks, &local));
      ASSERT_TRUE(sys::localToFileTime(local, &again));
      EXPECT_EQ(again, ticks) << zone;
      struct tm tm;
      ASSERT_NE(localtime_r(&utc, &tm), nullptr);
      EXPECT_EQ((int64_t)local - (int64_t)ticks, (int64_t)tm.tm_gmtoff * (int64_t)kTicksPerSecond)
          << zone;
    }
  }
}
