// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320): the one checksum of
// the system. Header checks, file data, packed volume parts, standard filter
// recognition and message-table keys all go through crcExtend.
#pragma once

#include "platform/Types.h"

// Builds the eight 256-entry tables (idempotent; crcExtend calls it itself
// when needed, so the first caller never sees empty tables).
void crcBuildTables();
// Continues `crc` over `count` bytes; no inversion on entry or exit: callers
// start with 0xFFFFFFFF and complement the final value.
uint32_t crcExtend(uint32_t crc, const void* data, size_t count);
// The block-header check register: 0xFFFFFFFF when the header buffer holds
// fewer than 3 bytes (bufferLength), else crcExtend from 0xFFFFFFFF over the
// n - 2 bytes starting at byte 2. The header is good when its stored 16-bit
// check equals the low 16 bits of ~result.
uint32_t headerCheck16(const uint8_t* header, size_t bufferLength, size_t n);

// Long runs are folded with carry-less multiplication when the processor
// has it (chosen with the tables), otherwise they go through the tables;
// both give the same register.
bool crcFoldingAvailable();
// Tests and benchmarks: true makes crcExtend use the tables alone, false
// returns to the processor's choice.
void crcForceTables(bool tablesOnly);
