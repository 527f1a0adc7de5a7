// HuffmanTable: a canonical Huffman code built from code lengths (0 to 15
// bits per symbol), decoded through a BitReader.
//
// Why decoding is fast: one lookup resolves every code of up to quickBits
// bits (10 for the 299-symbol main code, 7 for the others) - the first
// quickBits bits of the input index a table whose entry holds the symbol and
// the number of bits to consume. Only longer codes, which are rare by
// construction, fall back to a linear search over at most eight length
// limits. The quick entry packs symbol and length into 16 bits, so the main
// code's table is 2 KiB and stays in the first-level cache.
#pragma once

#include "format/LzFormat.h"
#include "platform/Types.h"
#include "unpack/BitReader.h"

class HuffmanTable {
public:
  enum : uint32_t {
    kMaxSymbols = kMainCodeSize, // the main code
    kMaxLength = kMaxCodeLength,
    kMaxQuickBits = 10,
  };

  // Zero-fills the table (a decoder starting a non-solid file). A zero table
  // decodes every bit pattern as symbol 0 and consumes 15 bits each time.
  void clear();

  // Builds the code from one length per symbol; only the low 4 bits of each
  // length byte count, 0 meaning the symbol does not occur.
  void buildTable(const uint8_t* lengths, uint32_t count);

  // Reads one symbol through a BitReader or a BitCursor. Never fails:
  // patterns the lengths leave unassigned still yield a symbol (damage shows
  // in the file's CRC).
  template <class Reader> uint32_t decodeSymbol(Reader& in) const {
    uint32_t f = in.peek16() & 0xFFFE;
    uint32_t entry = f < quickLimit ? quick[f >> quickShift] : decodeLong(f);
    in.skipBits(entry >> kQuickLengthShift);
    return entry & kQuickSymbolMask;
  }

  // ---- table contents (read by the tests) --------------------------------
  uint32_t symbolCount;  // symbols of the code (20, 28, 17, 60 or 299); 0 when cleared
  uint32_t limits[16];   // limits[k]: left-justified exclusive upper bound of the
                         // codes of length <= k; limits[0] = 0; non-decreasing
  uint32_t firstIndex[16]; // firstIndex[k]: position in `sorted` of the first
                           // symbol of length k; firstIndex[0] = 0
  uint32_t quickBits;    // 10 for a code of 298 or 299 symbols, else 7; 0 when cleared
  uint32_t quickLimit;   // limits[quickBits], kept beside it so that decoding
                         // needs no dependent load; 0 when cleared
  uint32_t quickShift;   // 16 - quickBits (0 when cleared; unused then)
  // quick[v] for v < 2^quickBits: symbol | length << kQuickLengthShift of the
  // code that starts with the bits v. Only entries below limits[quickBits]
  // are consulted; their length is at most quickBits.
  uint16_t quick[1 << kMaxQuickBits];
  uint16_t sorted[kMaxSymbols]; // symbols with a non-zero length, by length, then value

private:
  enum : uint32_t { kQuickLengthShift = 12, kQuickSymbolMask = 0x0FFF };
  // Codes longer than quickBits (and every pattern of a cleared table), for
  // the 16 input bits f (lowest bit clear): symbol | length << kQuickLengthShift.
  uint32_t decodeLong(uint32_t f) const;
};
