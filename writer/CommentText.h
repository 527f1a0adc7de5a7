// Comment text: the archive comment (the installer's script) as it is stored
// in the "CMT" sub-block — UTF-16 text, low byte first, marked with
// sub-block flag 0x01.
//
// The source is a text file in UTF-8, or in UTF-16 (either byte order) when
// it starts with the UTF-16 byte-order mark. A byte-order mark at its start
// is dropped and lone line feeds become CR LF, the line end of the Windows
// programs that show and run the script; no terminator is stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zop {

// False when `text` is not valid UTF-8 or UTF-16 (*badOffset: the first bad
// byte).
bool commentToUtf16le(const std::string& text, std::vector<uint8_t>* data, size_t* badOffset);

} // namespace zop
