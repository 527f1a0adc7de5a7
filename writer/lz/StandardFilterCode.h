// StandardFilterCode: the program code the encoder sends for the standard
// filters it uses. A reader recognises these programs by the length and the
// CRC-32 of their code and runs its built-in filter instead; the code itself
// is ours (see StandardFilterCode.cpp for how it was made).
#pragma once

#include <cstdint>
#include <vector>

#include "writer/lz/FilterSelect.h"

namespace zop {
namespace lz {

// The code bytes sent in the first record of a filter of this kind.
const std::vector<uint8_t>& standardFilterCode(FilterKind kind);

// Rebuilds the code from its source (the tool behind the stored bytes).
std::vector<uint8_t> buildStandardFilterCode(FilterKind kind);

// The working part of a genuine program: the same instructions without the
// checksum tail, with the check byte fixed for this length. A machine that
// does not know the checksum interprets it; empty for constructed code.
std::vector<uint8_t> standardFilterProgram(FilterKind kind);

// Whether the code of this kind is a genuine program for the filter machine.
bool standardFilterIsGenuine(FilterKind kind);

} // namespace lz
} // namespace zop
