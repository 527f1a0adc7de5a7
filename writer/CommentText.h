// Comment text: the archive comment (the installer's script) as it is stored
// in the "CMT" sub-block — UTF-16 text, low byte first, marked with
// sub-block flag 0x01.
//
// The source is a UTF-8 text file. A byte-order mark at its start is dropped
// and lone line feeds become CR LF, the line end of the Windows programs
// that show and run the script; no terminator is stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zop {

// False when `utf8` is not valid UTF-8 (*badOffset: the first bad byte).
bool commentToUtf16le(const std::string& utf8, std::vector<uint8_t>* data, size_t* badOffset);

} // namespace zop
