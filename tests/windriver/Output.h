// Output of the Windows-side test driver.
//
// Every result is one line "key=value" on standard output, UTF-8 encoded, so
// that shell tests can grep for it. Values are escaped so that each stays on
// one line: backslash, CR, LF and TAB become \\ \r \n \t, other control
// characters \xNN. Lines are written straight to the output handle (no
// buffering), so a driver that is killed still leaves what it printed.
#pragma once

#include <string>

// Converts between UTF-16 and UTF-8 (invalid units become U+FFFD).
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// The escaped form of a value (see above).
std::wstring escapeValue(const std::wstring& value);

// Prints "key=escaped value".
void printValue(const std::wstring& key, const std::wstring& value);

// Prints a line as it is (a bare word such as "timeout", or several
// key=value pairs whose values are already escaped).
void printLine(const std::wstring& line);
