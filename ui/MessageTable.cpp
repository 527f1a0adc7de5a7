// The message table: finding it in the file, processing it, keys and lookup.
//
// The marker is never stored in one piece in the program (the code compares
// two asterisks and then "*messages**"), so that the search through the
// program's own file cannot find it inside the program.
#include "ui/MessageTable.h"

#include "archive/Marker.h"
#include "crypt/Crc32.h"
#include "platform/DiskFile.h"
#include "platform/Memory.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

MessageTable messageTable;

namespace {

// The marker after its two leading asterisks.
const char kMarkerTail[] = "*messages**";
const size_t kMarkerTailLength = 11;

// ===========================================================================
// Marker
// ===========================================================================

bool marker8At(const uint8_t* p) {
  if (p[0] != '*' || p[1] != '*') return false;
  for (size_t i = 0; i < kMarkerTailLength; i++)
    if (p[2 + i] != (uint8_t)kMarkerTail[i]) return false;
  return true;
}

bool marker16At(const uint8_t* p) {
  if (p[0] != '*' || p[1] != 0 || p[2] != '*' || p[3] != 0) return false;
  for (size_t i = 0; i < kMarkerTailLength; i++)
    if (p[4 + 2 * i] != (uint8_t)kMarkerTail[i] || p[5 + 2 * i] != 0) return false;
  return true;
}

// ===========================================================================
// Keys
// ===========================================================================

// The 8-bit form of at most `maxBytes` bytes of a text.
void keyBytes(const WChar* text, bool utf8, size_t maxBytes, GrowArray<char>& out) {
  size_t units = strLength(text);
  if (units > maxBytes) units = maxBytes; // every unit gives at least one byte
  GrowArray<WChar> part;
  part.resize(units + 1);
  memCopy(part.data(), text, units * sizeof(WChar));
  part[units] = 0;
  out.resize(units * 4 + 1);
  if (utf8) {
    encodeUtf8(part.data(), out.data(), out.size());
  } else if (!wideToAnsi(part.data(), out.data(), out.size())) {
    out[0] = 0;
  }
  size_t n = strLength(out.data());
  out.resize(n < maxBytes ? n : maxBytes);
}

// The first entry with this key.
bool findEntry(uint32_t key, TableEntry* found) {
  size_t position = 0;
  TableEntry entry;
  while (nextTableEntry(messageTable.tableText, messageTable.tableLength, &position, &entry)) {
    if (entry.key == key) {
      *found = entry;
      return true;
    }
  }
  return false;
}

uint32_t hexDigitValue(WChar c) {
  if (c >= '0' && c <= '9') return (uint32_t)(c - '0');
  if (c >= 'a' && c <= 'f') return (uint32_t)(c - 'a' + 10);
  return 16; // upper-case digits never match: keys are written in lower case
}

// Reads the table from `offset` and stores it processed. The buffer holds
// what the file has from there on, at most kTableMaxBytes.
void readTable(DiskFile& file, uint64_t offset, bool wide) {
  uint64_t fileLength = file.length();
  if (fileLength <= offset || !file.seek((int64_t)offset, sys::kSeekBegin)) return;
  uint64_t left = fileLength - offset;
  size_t wanted = left < kTableMaxBytes ? (size_t)left : (size_t)kTableMaxBytes;
  uint8_t* raw = static_cast<uint8_t*>(memAlloc(wanted + 2));
  if (raw == nullptr) return;
  int32_t got = file.read(raw, (uint32_t)wanted);
  if (got <= 0) {
    memFree(raw);
    return;
  }
  size_t bytes = (size_t)got;
  raw[bytes] = 0;
  raw[bytes + 1] = 0;

  size_t units = wide ? bytes / 2 : bytes;
  WChar* text = static_cast<WChar*>(memAlloc((units + 1) * sizeof(WChar)));
  if (text == nullptr) {
    memFree(raw);
    return;
  }
  if (wide) {
    for (size_t i = 0; i < units; i++) text[i] = (WChar)(raw[2 * i] | (raw[2 * i + 1] << 8));
    text[units] = 0;
  } else if (!ansiToWide(reinterpret_cast<const char*>(raw), text, units + 1)) {
    memFree(text);
    memFree(raw);
    return;
  }
  memFree(raw);
  size_t length = strLength(text);
  if (length > kTableMaxUnits) length = kTableMaxUnits;
  length = processTableText(text, length, text);
  messageTable.tableText = text;
  messageTable.tableLength = (uint32_t)length;
}

} // namespace

// ===========================================================================
// Finding and loading
// ===========================================================================

TableMarkerForm testTableMarker(const uint8_t* p, size_t available) {
  if (available >= 2 * kTableMarkerUnits && marker16At(p)) return kTableMarker16;
  if (available >= kTableMarkerUnits && marker8At(p)) return kTableMarker8;
  return kNoTableMarker;
}

// Reads of 8192 bytes; each following read starts 32 bytes before the end of
// the previous one. Within a read, an 8-bit marker is tested at positions up
// to 16 bytes before its end and a UTF-16 marker (26 bytes) up to 32 bytes
// before it, so with the 32-byte overlap every position is tested in one of
// the reads for both forms. The archive signature ends the search.
TableMarkerForm findTableMarker(DiskFile& file, uint64_t* offset) {
  uint8_t* buffer = static_cast<uint8_t*>(memAlloc(kTableReadSize));
  if (buffer == nullptr) return kNoTableMarker;
  TableMarkerForm result = kNoTableMarker;
  uint64_t position = 0;
  for (uint32_t reads = 0; reads < kTableMaxReads && result == kNoTableMarker; reads++) {
    if (!file.seek((int64_t)position, sys::kSeekBegin)) break;
    int32_t got = file.read(buffer, kTableReadSize);
    if (got < 16) break;
    size_t n = (size_t)got;
    bool archiveMet = false;
    for (size_t i = 0; i + 16 <= n; i++) {
      if (testMarker(buffer + i, n - i) != MarkerKind::None) {
        archiveMet = true;
        break;
      }
      if (i + 32 <= n && marker16At(buffer + i)) {
        result = kTableMarker16;
      } else if (marker8At(buffer + i)) {
        result = kTableMarker8;
      }
      if (result != kNoTableMarker) {
        *offset = position + i;
        break;
      }
    }
    if (archiveMet || n < kTableReadSize) break;
    position += n - kTableReadOverlap;
  }
  memFree(buffer);
  return result;
}

void loadMessageTable(const WChar* fileName) {
  releaseMessageTable();
  WChar path[kNameSize];
  if (strFindAny(fileName, u"\\/") == nullptr) {
    // A plain name: the file of that name in the program's folder.
    WChar program[kNameSize];
    if (sys::modulePath(program, kNameSize) == 0) return;
    copyFolderPart(program, path, kNameSize);
    appendBackslash(path);
    appendBounded(path, fileName, kNameSize);
  } else {
    copyBounded(path, fileName, kNameSize);
  }
  DiskFile file;
  file.reportErrors = false;
  if (!file.open(nullptr, path, DiskFile::kModeShareWrite)) return;
  uint64_t offset = 0;
  TableMarkerForm form = findTableMarker(file, &offset);
  if (form != kNoTableMarker) readTable(file, offset, form == kTableMarker16);
  file.close();
  // The table's half of the reading direction (detectReadingDirection adds
  // the program's own "RTL" dialog resource).
  messageTable.rightToLeft = tableSaysRightToLeft();
}

void releaseMessageTable() {
  memFree(messageTable.tableText);
  messageTable.tableText = nullptr;
  messageTable.tableLength = 0;
  messageTable.rightToLeft = false;
}

// ===========================================================================
// Processing
// ===========================================================================

size_t processTableText(const WChar* in, size_t n, WChar* out) {
  size_t o = 0;
  for (size_t i = 0; i < n && in[i] != 0; i++) {
    WChar c = in[i];
    if (c == '\r' || c == '\n') {
      out[o++] = kTableLineSeparator;
      continue;
    }
    if (c == '\\' && i + 1 < n) {
      WChar escaped = 0;
      switch (in[i + 1]) {
        case '"': escaped = '"'; break;
        case '\\': escaped = '\\'; break;
        case 'n': escaped = '\n'; break;
        case 'r': escaped = '\r'; break;
        case 't': escaped = '\t'; break;
        default: break;
      }
      if (escaped != 0) {
        out[o++] = escaped;
        i++;
        continue;
      }
    }
    out[o++] = c;
  }
  out[o] = 0;
  return o;
}

// ===========================================================================
// Keys and translation
// ===========================================================================

uint32_t messageKey(char kind, const WChar* dialogName, const WChar* text, bool utf8) {
  uint32_t crc = crcExtend(0xFFFFFFFFu, &kind, 1);
  GrowArray<char> bytes;
  if (dialogName != nullptr) {
    keyBytes(dialogName, utf8, kNameSize, bytes);
    crc = crcExtend(crc, bytes.data(), bytes.size());
  }
  keyBytes(text, utf8, kKeyTextBytes, bytes);
  crc = crcExtend(crc, bytes.data(), bytes.size());
  return ~crc;
}

bool nextTableEntry(const WChar* t, size_t n, size_t* position, TableEntry* entry) {
  size_t i = *position;
  while (i < n) {
    while (i < n && t[i] == kTableLineSeparator) i++;
    size_t lineStart = i;
    while (i < n && t[i] != kTableLineSeparator) i++;
    if (i - lineStart < 10 || t[lineStart + 8] != '=' || t[lineStart + 9] != '"') continue;
    uint32_t key = 0;
    size_t d = 0;
    for (; d < 8 && hexDigitValue(t[lineStart + d]) < 16; d++) key = key << 4 | hexDigitValue(t[lineStart + d]);
    if (d < 8) continue;
    entry->key = key;
    entry->value = t + lineStart + 10;
    entry->length = i - (lineStart + 10);
    if (i == n && entry->length > kUnendedValueUnits) entry->length = kUnendedValueUnits;
    *position = i;
    return true;
  }
  *position = i;
  return false;
}

size_t takeTranslation(const TableEntry& entry, WChar* output, size_t capacity) {
  size_t count = entry.length < capacity - 1 ? entry.length : capacity - 1;
  memMove(output, entry.value, count * sizeof(WChar));
  output[count] = 0;
  for (size_t i = count; i > 0; i--) {
    if (output[i - 1] == '"') {
      output[i - 1] = 0;
      return i - 1;
    }
  }
  return count;
}

bool translateText(const WChar* text, WChar* output, size_t capacity, char kind,
                   const WChar* dialogName) {
  if (capacity == 0) return false;
  TableEntry entry;
  bool found = false;
  if (messageTable.tableText != nullptr) {
    uint32_t ansiKey = messageKey(kind, dialogName, text, false);
    found = findEntry(ansiKey, &entry);
    if (!found) {
      uint32_t utf8Key = messageKey(kind, dialogName, text, true);
      if (utf8Key != ansiKey) found = findEntry(utf8Key, &entry);
    }
  }
  // Texts are used as formats: a translation counts only when it reads the
  // same arguments as the text (more or other directives would read
  // arguments that were never passed). The check runs on a copy, since the
  // output may be the text itself.
  WChar* translation = nullptr;
  if (found) {
    translation = static_cast<WChar*>(memAlloc(capacity * sizeof(WChar)));
    found = translation != nullptr;
  }
  if (found) {
    takeTranslation(entry, translation, capacity);
    found = sameFormatArguments(text, translation);
  }
  if (found)
    strCopy(output, translation);
  else if (output != text)
    copyBounded(output, text, capacity);
  memFree(translation);
  return found;
}

bool translateText(WChar* text, size_t size, char kind, const WChar* dialogName) {
  return translateText(text, text, size, kind, dialogName);
}

bool tableSaysRightToLeft() {
  WChar result[8];
  if (!translateText(u"LTR", result, 8, '$', u"LTR")) return false;
  return strCompare(result, u"RTL") == 0;
}
