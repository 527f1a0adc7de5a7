// LzDecoder: the LZ block decoder over the 4 MiB ring, with the block
// switching to PPM and the filter records of the stream.
//
// Why the hot loop is fast:
// - The common symbols run in an inner loop on local copies of the input
//   and ring positions (a BitCursor and a local write position), which stay
//   in registers: the byte stores into the ring would otherwise force them
//   back to memory around every store. Only the end of a block, a filter
//   record, a refill or a write-out leaves the inner loop, after copying the
//   positions back.
// - One border check per symbol, not per byte: the input is refilled when
//   the position passes read top - 30, and the ring is written out when at
//   most 260 bytes of room remain; no symbol reads more than 30 bytes or
//   writes more than 260, so nothing inside a symbol checks again.
// - Symbols come from the quick tables of HuffmanTable: one lookup for main
//   codes of up to 10 bits and the other codes of up to 7 bits.
// - Literals, the most frequent symbols, are tested first and cost one
//   store; new matches are tested next.
// - Matches copy eight bytes per step when neither stretch crosses the end
//   of the ring, short-period repeats included (RingWindow::copyMatchAt).
#include "unpack/LzDecoder.h"

#include <new>

#include "platform/Memory.h"
#include "unpack/LzDecoderState.h"

namespace {

// ===========================================================================
// Distance slots
// ===========================================================================

// distanceBases / distanceExtraBits (format/LzFormat.h), derived the first
// time a decoder runs. Zero-filled until then (no static constructor).
struct DistanceTables {
  DistanceSlots slots;
  bool ready; // set after both arrays are final
};
DistanceTables distanceTables;

void buildDistanceTables() {
  if (distanceTables.ready) return;
  buildDistanceSlots(distanceTables.slots);
  distanceTables.ready = true;
}

// Room the ring must have before a symbol: the longest LZ match.
const uint32_t kLzMatchRoom = kMaxMatchLength;

} // namespace

// ===========================================================================
// Decoder object
// ===========================================================================

LzDecoder::LzDecoder(PackedStream& stream) {
  void* block = memAlloc(sizeof(State));
  if (block == nullptr) failOutOfMemory();
  state = new (block) State(stream);
}

LzDecoder::~LzDecoder() {
  state->~State();
  memFree(state);
}

void LzDecoder::setUnpackedLimit(uint64_t size) { state->window.unpackedLimit = size; }

void LzDecoder::decode(uint32_t unpackVersion, bool solid) {
  if (unpackVersion != 29 && unpackVersion != 36) return;
  state->decodeFile(solid);
}

void LzDecoder::releaseFilters() { state->filters.discardFilters(); }

// ===========================================================================
// File start
// ===========================================================================

void LzDecoder::State::resetSolidState() {
  tablesValid = false;
  for (uint32_t& d : recentDistances) d = 0;
  lastLength = 0;
  lastLowDistance = 0;
  lowDistanceRepeat = 0;
  memFill(previousLengths, 0, sizeof(previousLengths));
  mainCode.clear();
  distanceCode.clear();
  lowDistanceCode.clear();
  repeatLengthCode.clear();
  preCode.clear();
  window.writePos = 0;
  window.flushedPos = 0;
  escapeByte = 2;
  blockKind = BlockKind::kLz;
  filters.discardFilters();
}

void LzDecoder::State::decodeFile(bool solid) {
  buildDistanceTables();
  if (!solid) resetSolidState();
  input.restart();
  window.writtenCount = 0;

  if (!input.refillInput()) return;
  if ((!solid || !tablesValid) && !readCodeTables()) return;
  runMainLoop();
}

// ===========================================================================
// Code tables
// ===========================================================================

bool LzDecoder::State::readCodeTables() {
  BitReader& in = input.bits;
  uint32_t header;
  uint8_t preLengths[kPreCodeSize];
  uint8_t lengths[kTableLengths];

  if (in.bytePos > input.readTop - 25 && !input.refillInput()) goto bad;
  in.alignToByte();

  header = in.peek16();
  if (header & 0x8000) {
    // ---- PPM seam: a PPM block; PpmModel reads its parameters from this
    // same byte (the flag bit is not consumed).
    blockKind = BlockKind::kPpm;
    return ppm.startPpmBlock(input, escapeByte);
  }
  blockKind = BlockKind::kLz;
  lastLowDistance = 0;
  lowDistanceRepeat = 0;
  if ((header & 0x4000) == 0) memFill(previousLengths, 0, sizeof(previousLengths));
  in.skipBits(2);

  // The pre code: 4 bits per length; 15 escapes a zero run or a real 15.
  for (uint32_t i = 0; i < kPreCodeSize;) {
    uint32_t v = in.readBits(4);
    if (v == 15) {
      uint32_t zeros = in.readBits(4);
      if (zeros == 0) {
        preLengths[i++] = 15;
      } else {
        for (uint32_t k = 0; k < zeros + 2 && i < kPreCodeSize; k++) preLengths[i++] = 0;
      }
    } else {
      preLengths[i++] = (uint8_t)v;
    }
  }
  preCode.buildTable(preLengths, kPreCodeSize);

  // The 404 lengths, as deltas to the previous set, repeats and zero runs.
  for (uint32_t i = 0; i < kTableLengths;) {
    if (in.bytePos > input.readTop - 5 && !input.refillInput()) goto bad;
    uint32_t p = preCode.decodeSymbol(in);
    if (p < 16) {
      lengths[i] = (uint8_t)((previousLengths[i] + p) & 15);
      i++;
    } else if (p < 18) {
      uint32_t count = p == 16 ? in.readBits(3) + 3 : in.readBits(7) + 11;
      if (i == 0) goto bad; // nothing precedes the first position to repeat
      uint8_t repeated = lengths[i - 1];
      for (; count > 0 && i < kTableLengths; count--) lengths[i++] = repeated;
    } else {
      uint32_t count = p == 18 ? in.readBits(3) + 3 : in.readBits(7) + 11;
      for (; count > 0 && i < kTableLengths; count--) lengths[i++] = 0;
    }
  }

  tablesValid = true;
  if (in.bytePos > input.readTop) goto bad; // the tables were cut off

  mainCode.buildTable(lengths + kMainOffset, kMainCodeSize);
  distanceCode.buildTable(lengths + kDistanceOffset, kDistanceCodeSize);
  lowDistanceCode.buildTable(lengths + kLowOffset, kLowDistanceCodeSize);
  repeatLengthCode.buildTable(lengths + kRepeatLengthOffset, kRepeatLengthCodeSize);
  memCopy(previousLengths, lengths, sizeof(lengths));
  return true;

bad: // input failed, ran out or is damaged
  return false;
}

// ===========================================================================
// Main loop
// ===========================================================================

// Room left before the write position would reach the flushed position:
// the whole ring when nothing waits.
static int32_t roomLeft(const RingWindow& w) {
  if (w.flushedPos == w.writePos) return (int32_t)RingWindow::kSize;
  return (int32_t)((w.flushedPos - w.writePos) & RingWindow::kMask);
}

void LzDecoder::State::runMainLoop() {
  BitReader& in = input.bits;
  RingWindow& w = window;
  const uint32_t mask = RingWindow::kMask;

  for (;;) {
    // ---- Between runs the members hold the whole state: refill, write out,
    // PPM steps and the rare symbols work on them.
    w.writePos &= mask;
    if (in.bytePos > input.readBorder && !input.refillInput()) break;
    if (roomLeft(w) <= (int32_t)kLzMatchRoom) {
      flushWindow();
      if (w.writtenCount > w.unpackedLimit) return;
    }

    // ---- PPM seam: inside a PPM block the model supplies the bytes and
    // escape commands (decodePpmRun); the checks above apply to both kinds.
    if (blockKind == BlockKind::kPpm) {
      if (!decodePpmRun()) break;
      continue;
    }

    // ---- A run of LZ symbols on local copies of the positions, until the
    // input passes the read border, the room falls to one longest match, or
    // a symbol needs the members (end of block, filter record).
    BitCursor bits(in);             // the input position; in's copy is stale
    uint8_t* const ring = w.bytes;
    uint32_t pos = w.writePos;      // < kSize: w.writePos while the run lasts
    int32_t room = roomLeft(w);     // room left at pos; the run goes on while
                                    // it exceeds kLzMatchRoom (the first
                                    // symbol runs whatever the room, as the
                                    // write-out above may have left it short)
    const int32_t border = input.readBorder;
    uint32_t stop = 0;              // 256 or 257 when such a symbol ended the run
    do {
      uint32_t s = mainCode.decodeSymbol(bits);
      if (s < 256) {
        ring[pos] = (uint8_t)s;
        pos = (pos + 1) & mask;
        room--;
        continue;
      }

      uint32_t length, distance;
      if (s >= kSymLength) {
        // A new match: length slot, distance slot, extra bits, low part.
        uint32_t r = s - kSymLength;
        length = kLengthBases[r] + 3u;
        if (kLengthExtraBits[r] != 0) length += bits.readBits(kLengthExtraBits[r]);
        uint32_t d = distanceCode.decodeSymbol(bits);
        distance = distanceTables.slots.bases[d] + 1;
        uint32_t e = distanceTables.slots.extraBits[d];
        if (e > 0) {
          if (d >= kFirstLowCodedSlot) {
            if (e > 4) distance += bits.readBits(e - 4) << 4;
            if (lowDistanceRepeat > 0) {
              lowDistanceRepeat--;
              distance += lastLowDistance;
            } else {
              uint32_t low = lowDistanceCode.decodeSymbol(bits);
              if (low == kLowRepeat) {
                lowDistanceRepeat = 15;
                distance += lastLowDistance;
              } else {
                distance += low;
                lastLowDistance = low;
              }
            }
          } else {
            distance += bits.readBits(e);
          }
        }
        if (distance >= kBonusDistance1) {
          length++;
          if (distance >= kBonusDistance2) length++;
        }
        recentDistances[3] = recentDistances[2];
        recentDistances[2] = recentDistances[1];
        recentDistances[1] = recentDistances[0];
        recentDistances[0] = distance;
      } else if (s == kSymLastMatch) {
        // The last match again.
        if (lastLength == 0) continue;
        length = lastLength;
        distance = recentDistances[0];
      } else if (s >= kSymRecent && s < kSymShort) {
        // A match at one of the recent distances, which moves to the front.
        uint32_t i = s - kSymRecent;
        distance = recentDistances[i];
        for (; i > 0; i--) recentDistances[i] = recentDistances[i - 1];
        recentDistances[0] = distance;
        uint32_t r = repeatLengthCode.decodeSymbol(bits);
        length = kLengthBases[r] + 2u;
        if (kLengthExtraBits[r] != 0) length += bits.readBits(kLengthExtraBits[r]);
      } else if (s >= kSymShort) {
        // 263..270: a match of length 2 at a short distance.
        uint32_t i = s - kSymShort;
        distance = kShortDistanceBases[i] + 1u + bits.readBits(kShortDistanceExtraBits[i]);
        recentDistances[3] = recentDistances[2];
        recentDistances[2] = recentDistances[1];
        recentDistances[1] = recentDistances[0];
        recentDistances[0] = distance;
        length = 2;
      } else {
        stop = s; // kSymEndOfBlock or kSymFilter
        break;
      }
      lastLength = length;
      pos = RingWindow::copyMatchAt(ring, pos, length, distance);
      room -= (int32_t)length;
    } while (bits.bytePos <= border && room > (int32_t)kLzMatchRoom);
    bits.storeTo(in);
    w.writePos = pos;

    if (stop == kSymEndOfBlock) {
      // End of block: 1 = new tables follow; 00 = end of file, tables kept
      // for a following solid file; 01 = end of file, tables not kept.
      uint32_t b = in.peek16();
      if (b & 0x8000) {
        in.skipBits(1);
        tablesValid = false;
        if (!readCodeTables()) break;
        continue;
      }
      in.skipBits(2);
      tablesValid = (b & 0x4000) == 0;
      break;
    }
    if (stop == kSymFilter && !filters.readFilterFromLz(input, w)) break;
  }
  flushWindow();
}

// ===========================================================================
// PPM blocks
// ===========================================================================
// The model itself lives in PpmModel; here are the run of plain bytes and
// the escape commands, which write into the same ring as LZ blocks and may
// switch back to LZ.

bool LzDecoder::State::decodePpmRun() {
  RingWindow& w = window;
  int32_t c;
  {
    // Plain bytes go straight into the ring on a local write position and
    // room, under the main loop's two checks (the input border, which the
    // range decoder's refills move, is read again for every byte).
    uint8_t* const ring = w.bytes;
    uint32_t pos = w.writePos; // < kSize
    int32_t room = roomLeft(w);
    for (;;) {
      c = ppm.decodePpmByte(input);
      if (c < 0 || c == escapeByte) break;
      ring[pos] = (uint8_t)c;
      pos = (pos + 1) & RingWindow::kMask;
      if (--room <= (int32_t)kLzMatchRoom || input.bits.bytePos > input.readBorder) break;
    }
    w.writePos = pos;
  }
  if (c < 0) goto failed;
  if (c != escapeByte) return true; // back to the main loop's checks

  {
    int32_t command = ppm.decodePpmByte(input);
    if (command < 0) goto failed;
    switch (command) {
    case kEscapeNewTables: return readCodeTables();
    case kEscapeEndOfFile: return false;
    case kEscapeFilter:
      if (filters.readFilterFromPpm(ppm, input, w)) return true;
      if (ppm.failed) goto failed; // the model failed inside the record
      return false;
    case kEscapeMatch: {
      uint32_t distance = 0;
      for (int k = 0; k < 3; k++) {
        int32_t b = ppm.decodePpmByte(input);
        if (b < 0) goto failed;
        distance = distance << 8 | (uint32_t)b;
      }
      int32_t l = ppm.decodePpmByte(input);
      if (l < 0) goto failed;
      uint32_t length = (uint32_t)l + kEscapeMatchMinLength;
      // Up to 287 bytes, longer than the room the main loop keeps: write
      // out first rather than overwrite bytes that still wait. A copy of
      // exactly the room left is no better: it brings the write position
      // onto the flushed one, and a full ring would then read as empty.
      if (w.flushedPos != w.writePos && ((w.flushedPos - w.writePos) & RingWindow::kMask) <= length)
        flushWindow();
      w.copyMatch(length, distance + kEscapeMatchDistanceBias);
      return true;
    }
    case kEscapeRun: {
      int32_t l = ppm.decodePpmByte(input);
      if (l < 0) goto failed;
      // At most 259 bytes: the room the main loop keeps suffices.
      w.copyMatch((uint32_t)l + kEscapeRunMinLength, 1);
      return true;
    }
    default: w.putByte(escapeByte); return true;
    }
  }

failed: // the model could not decode: start a fresh one and end the file
  ppm.resetPpmAfterError();
  blockKind = BlockKind::kLz;
  return false;
}

// ===========================================================================
// Write-out
// ===========================================================================

void LzDecoder::State::flushWindow() {
  if (filters.pending.size() != 0) {
    filters.flushWindow(window);
    return;
  }
  window.writePlain(window.flushedPos, window.writePos);
  window.flushedPos = window.writePos;
}
