// VersionResource: the VS_VERSIONINFO resource (RT_VERSION) that Explorer
// shows as a program's details, made from KEY=VALUE pairs: a
// VS_FIXEDFILEINFO, one string table (US English, UTF-16) with the pairs
// in the order given, and the translation that names that table.
//
// The numeric file and product versions of VS_FIXEDFILEINFO come from the
// FileVersion and ProductVersion strings ("1.2.3.4"; missing parts are 0;
// each the other's fallback); a version string that does not start with a
// number leaves them 0.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zop {

using VersionStrings = std::vector<std::pair<std::u16string, std::u16string>>;

// The string table's block name and translation: US English, Unicode.
extern const char16_t kVersionTableName[];

std::vector<uint8_t> versionResourceData(const VersionStrings& strings);

// Parses "1.2.3.4" (up to four numbers of at most 65535 separated by dots;
// more text after them is ignored) into the two 32-bit halves. False when
// the text does not start with a number.
bool parseVersionNumbers(const std::u16string& text, uint32_t* high, uint32_t* low);

} // namespace zop
