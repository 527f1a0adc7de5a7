// The elevation channel: ids, names, parameters and the shared block's
// extension. The system calls around it (random bytes, the mapping, the
// start of the elevated copy) are in driver/win/Elevation.cpp.
#include "driver/ElevationChannel.h"

#include "platform/Memory.h"
#include "platform/Strings.h"

namespace {

// The fourteen visible characters are padded with two zeros to the field's 16 bytes. takeChannel
// compares all 16, so the padding is part of the match.
const char kTag[kChannelTagSize] = {'o', 's', 't', 'r', 'e', 'l', '-', 'e',
                                    'l', 'e', 'v', '-', 'v', '1', 0, 0};
const char kHexDigits[] = "0123456789abcdef";

bool isLowerHex(WChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Volatile stores: the other process polls the state field, which must not
// be written before the fields it vouches for.
void put32(uint8_t* p, uint32_t v) {
  // Least significant byte first. The state only goes 0, 1, 2, so just its low byte ever changes
  // and a polling reader cannot see a half-written number.
  volatile uint8_t* q = p;
  for (int i = 0; i < 4; i++) q[i] = (uint8_t)(v >> (8 * i));
}

uint32_t get32(const volatile uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Appends `value` with every double quote doubled; stops before the last
// unit of the buffer.
void appendDoublingQuotes(WChar* out, size_t* length, size_t size, const WChar* value) {
  for (; *value != 0; value++) {
    size_t need = *value == '"' ? 2 : 1;
    // A quote counts as two units, so its pair is never split. With size 10 and length 8, a letter
    // still fits at index 8 and the terminator at 9, but a quote ends the copy there.
    if (*length + need >= size) break;
    out[(*length)++] = *value;
    if (*value == '"') out[(*length)++] = '"';
  }
  out[*length] = 0;
}

void appendText(WChar* out, size_t* length, size_t size, const WChar* text) {
  for (; *text != 0 && *length + 1 < size; text++) out[(*length)++] = *text;
  out[*length] = 0;
}

} // namespace

// ===========================================================================
// Ids, names, parameters
// ===========================================================================

void formatChannelId(const uint8_t* random, WChar* id) {
  for (uint32_t i = 0; i < kChannelRandomBytes; i++) {
    // The high nibble comes first: the byte 0xA7 becomes "a7".
    id[2 * i] = (WChar)kHexDigits[random[i] >> 4];
    id[2 * i + 1] = (WChar)kHexDigits[random[i] & 15];
  }
  id[kChannelIdUnits] = 0;
}

bool isChannelId(const WChar* text) {
  // A terminator is not a hex digit, so a text that is too short fails here before anything past
  // its end is read.
  for (uint32_t i = 0; i < kChannelIdUnits; i++)
    if (!isLowerHex(text[i])) return false;
  return text[kChannelIdUnits] == 0;
}

bool findChannelSwitch(const WChar* commandLine, WChar* id) {
  WChar token[kNameSize];
  bool found = false;
  const WChar* p = nextArgument(commandLine, nullptr, 0); // the program itself
  while (p != nullptr && (p = nextArgument(p, token, kNameSize)) != nullptr) {
    if ((token[0] == '-' || token[0] == '/') && upperChar(token[1]) == 'E' &&
        upperChar(token[2]) == 'B') {
      // A later switch replaces an earlier one, as for every switch.
      found = isChannelId(token + 3);
      // `id` is written only for a well-formed value. If a malformed switch follows a good one,
      // `id` keeps the earlier value while the result is false, so callers must go by the result.
      if (found) copyBounded(id, token + 3, kChannelIdUnits + 1);
    }
  }
  return found;
}

void channelMappingName(const WChar* id, WChar* name, size_t size) {
  formatText(name, size, u"Local\\ostrelsfxmappingfile.tmp.%s", id);
}

size_t buildRelaunchParameters(const WChar* destination, const WChar* setupParams,
                               const WChar* channelId, WChar* out) {
  const size_t size = kRelaunchParameterUnits;
  size_t length = 0;
  out[0] = 0;
  // The opening quote stands before the switch itself, so a destination with spaces stays one
  // token with its "-d".
  appendText(out, &length, size, u"-el -s2 \"-d");
  appendDoublingQuotes(out, &length, size, destination);
  appendText(out, &length, size, u"\" \"-sp");
  appendDoublingQuotes(out, &length, size, setupParams);
  appendText(out, &length, size, u"\" -eb");
  // An empty id leaves a bare "-eb", which findChannelSwitch rejects; the copy then runs without
  // the block.
  appendText(out, &length, size, channelId);
  return length;
}

// ===========================================================================
// The shared block
// ===========================================================================

void writeChannel(uint8_t* view, const uint8_t* block, const WChar* channelId, uint32_t processId,
                  const ProtectedPassword& password) {
  // Clearing first also sets the state to 0, which takeChannel refuses, so a block that is still
  // being filled is not accepted.
  memFill(view, 0, kChannelSize);
  memCopy(view, block, kElevationBlockSize);
  memCopy(view + kChannelTagOffset, kTag, kChannelTagSize);
  for (uint32_t i = 0; i < kChannelIdUnits; i++) view[kChannelIdOffset + i] = (uint8_t)channelId[i];
  put32(view + kChannelPidOffset, processId);
  WChar plain[ProtectedPassword::kUnits];
  password.getPassword(plain, ProtectedPassword::kUnits);
  uint8_t* field = view + kChannelPasswordOffset;
  for (uint32_t i = 0; i < ProtectedPassword::kUnits; i++) {
    field[2 * i] = (uint8_t)plain[i];
    field[2 * i + 1] = (uint8_t)(plain[i] >> 8);
  }
  memWipe(plain, sizeof plain);
  // This must stay the last store: it declares all the fields above complete.
  put32(view + kChannelStateOffset, kChannelWritten);
}

bool takeChannel(uint8_t* view, bool writable, const WChar* channelId, uint32_t parentId,
                 uint8_t* block, ProtectedPassword& password) {
  if (!memEqual(view + kChannelTagOffset, kTag, kChannelTagSize)) return false;
  for (uint32_t i = 0; i < kChannelIdUnits; i++)
    if (view[kChannelIdOffset + i] != channelId[i]) return false;
  if (get32(view + kChannelPidOffset) != parentId) return false;
  // A block already marked taken fails here too, so it cannot be taken twice through a writable
  // view. Up to this point neither the outputs nor the view have been touched.
  if (get32(view + kChannelStateOffset) != kChannelWritten) return false;

  memCopy(block, view, kElevationBlockSize);
  WChar plain[ProtectedPassword::kUnits];
  const uint8_t* field = view + kChannelPasswordOffset;
  for (uint32_t i = 0; i < ProtectedPassword::kUnits; i++)
    plain[i] = (WChar)(field[2 * i] | field[2 * i + 1] << 8);
  // The units come from shared memory, so the terminator is forced rather than assumed.
  plain[ProtectedPassword::kUnits - 1] = 0;
  // An empty field means no password was sent; whatever `password` already holds is then kept.
  if (plain[0] != 0) password.setPassword(plain);
  memWipe(plain, sizeof plain);
  if (writable) {
    memWipe(view + kChannelPasswordOffset, kChannelPasswordBytes);
    // Marked only after everything is copied out, because waitForTake stops on this value and the
    // first instance then wipes the whole view.
    put32(view + kChannelStateOffset, kChannelTaken);
  }
  return true;
}

uint32_t channelState(const uint8_t* view) {
  // The volatile read keeps the compiler from reusing an earlier value in waitForTake's polling
  // loop.
  return get32(reinterpret_cast<const volatile uint8_t*>(view + kChannelStateOffset));
}
