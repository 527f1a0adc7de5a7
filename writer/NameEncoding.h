// Name encoding: how an entry's name is stored in the name field of its
// header, and the compact Unicode encoding that pairs a name with its 8-bit
// rendering.
//
// Three forms, chosen per name:
//   - plain 8-bit (flag 0x0200 clear): names made only of ASCII characters;
//   - 8-bit rendering, a zero byte, then the compact encoding (flag 0x0200):
//     names that have a rendering in the OEM code page, the 8-bit form being
//     that rendering. The Unicode form is carried as well because the
//     extracting machine may use another OEM page;
//   - UTF-8 without a zero byte (flag 0x0200): names with characters the OEM
//     page cannot hold (and names whose compact form would not fit the field).
// The OEM page is the one the platform seam is configured with
// (OSTREL_CODEPAGES, the OEM half).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace zop {

// Encodes `name16` against `name8` (the 8-bit part of the field, without its
// terminator): decodeUnicodeName over the result, with `name8` as the 8-bit
// name, gives back exactly `name16`. Works for any pair of texts; a close
// rendering gives a short encoding. `name16` must hold no zero unit.
std::vector<uint8_t> encodeUnicodeName(const std::string& name8, const std::u16string& name16);

// The rendering of `name` in the OEM code page; false when some character of
// the name has none (or the page cannot give it back unchanged).
bool oemRendering(const std::u16string& name, std::string* oem);

enum NameForm { kNamePlain, kNameCompact, kNameUtf8 };

struct NameField {
  std::vector<uint8_t> bytes; // the whole name field
  NameForm form;
  bool unicode() const { return form != kNamePlain; } // flag 0x0200
};

// The name field for an archive name (UTF-16, "\" separators, no zero unit).
NameField makeNameField(const std::u16string& name);

// The longest name, in UTF-16 units, that every form keeps whole: the reader
// decodes UTF-8 names into 1023 units with room for a terminator.
enum : size_t { kMaxNameUnits = kNameSize - 2, kMaxName8Bytes = kNameSize - 1 };

} // namespace zop
