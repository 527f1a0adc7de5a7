// StandardFilters: the seven filter programs known in advance, recognised
// by the CRC-32 and length of their code and run as native code over the
// filter machine's memory instead of being interpreted.
//
// Every filter finds its input block at address 0 and its length in R4. The
// in-place filters (x86Call, x86CallJump, ia64Branch) leave the result where
// the input was; the others write their output right after the input and
// point the result address (global offset 0x20) at it. Each filter first
// checks a size bound and does nothing beyond it.
#pragma once

#include "format/FilterFormat.h"
#include "platform/Types.h"

// The filter whose code has this length and complemented CRC-32, or
// kStandardNone. Rows are tried in the order x86Call, x86CallJump,
// ia64Branch, delta, rgbImage, audio, textCase.
uint32_t findStandardFilter(uint32_t codeLength, uint32_t codeCrc);

// Runs filter `number` over `memory` (kVmMemoryAlloc bytes) with registers
// R0..R7; an unknown number does nothing.
void runStandardFilter(uint32_t number, uint8_t* memory, const uint32_t* registers);

// The individual filters (the tests call them directly).
void x86CallFilter(uint8_t* memory, const uint32_t* registers, bool jumpsToo);
void ia64BranchFilter(uint8_t* memory, const uint32_t* registers);
void deltaFilter(uint8_t* memory, const uint32_t* registers);
void rgbImageFilter(uint8_t* memory, const uint32_t* registers);
void audioFilter(uint8_t* memory, const uint32_t* registers);
void textCaseFilter(uint8_t* memory, const uint32_t* registers);
