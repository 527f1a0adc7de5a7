// Locale formatting of sizes and times through the system's formatters.
#include "ui/win/LocaleFormat.h"

#include "platform/ErrorState.h"
#include "platform/Strings.h"
#include "ui/NumberText.h"

namespace {

inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }

// The first character of the user's thousands separator; read once
// (`separatorRead` is set then; the character may be 0 for none).
bool separatorRead;
WChar thousandsSeparator[2];

// The formatted number: at most 50 characters.
const int kNumberUnits = 50;

void formatSize(uint64_t bytes, WChar* out) {
  if (!separatorRead) {
    // Set even if the read fails: the separator then stays 0 and the digits run together, without
    // another attempt.
    separatorRead = true;
    WChar text[8];
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, W(text), 8) > 0) thousandsSeparator[0] = text[0];
    thousandsSeparator[1] = 0;
  }
  WChar digits[24];
  formatDecimal(bytes, digits);
  // A format of its own, because the locale's default may add decimals. With a comma as separator,
  // 1234567 becomes "1,234,567".
  NUMBERFMTW format;
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<wchar_t*>(L".");
  format.lpThousandSep = W(thousandsSeparator);
  format.NegativeOrder = 0;
  // The largest value has 20 digits and 6 separators, so 50 units are ample. If the system's
  // formatter fails, the digits are grouped by groupDigits.
  if (GetNumberFormatW(LOCALE_USER_DEFAULT, 0, W(digits), &format, W(out), kNumberUnits) == 0)
    groupDigits(bytes, thousandsSeparator[0], out, kNumberUnits);
}

} // namespace

void formatSizeLine(uint64_t bytes, WChar* out, size_t size) {
  WChar number[kNumberUnits];
  formatSize(bytes, number);
  formatText(out, size, u"%s %s", number, loadString(128));
}

void formatTimeLine(const SYSTEMTIME& local, WChar* out, size_t size) {
  WChar date[64], time[64];
  // A part that cannot be formatted is left empty, and the rest of the line still appears.
  if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, W(date), 64) == 0) date[0] = 0;
  if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, W(time), 64) == 0) time[0] = 0;
  formatText(out, size, u"%s %s %s", loadString(129), date, time);
}

bool fileTimeToLocalSystemTime(const FILETIME& utc, SYSTEMTIME* local) {
  FILETIME localTime;
  return FileTimeToLocalFileTime(&utc, &localTime) && FileTimeToSystemTime(&localTime, local);
}

bool dosTimeToSystemTime(uint32_t dosTime, SYSTEMTIME* local) {
  FILETIME time;
  // The date is in the high word, the time in the low one: 0x58216000 is 1 January 2024, 12:00.
  // The file time only links the two calls, so no time zone is applied. An impossible date, such
  // as month 0, gives false.
  return DosDateTimeToFileTime(HIWORD(dosTime), LOWORD(dosTime), &time) &&
         FileTimeToSystemTime(&time, local);
}
