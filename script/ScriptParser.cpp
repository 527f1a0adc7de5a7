// Line, value, field and block reading of the script.
#include "script/ScriptParser.h"

#include "platform/Memory.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

// ===========================================================================
// Lines
// ===========================================================================

bool readRawScriptLine(const WChar** pos, WChar* line, bool* cut) {
  const WChar* p = *pos;
  if (*p == 0) return false;
  size_t n = 0;
  *cut = false;
  for (;;) {
    WChar c = *p;
    if (c == 0) break;
    if (c == '\r') {
      p++;
      if (*p != 0) p++; // the LF of a CR LF pair (whatever follows the CR)
      break;
    }
    if (c == '\n') {
      p++;
      break;
    }
    if (n == kScriptLineChars) { // longer than a line may be: the rest is the next line
      *cut = true;
      break;
    }
    line[n++] = c;
    p++;
  }
  line[n] = 0;
  *pos = p;
  return true;
}

bool readScriptLine(const WChar** pos, ScriptLine* line) {
  WChar raw[kScriptLineChars + 1];
  if (!readRawScriptLine(pos, raw, &line->tooLong)) return false;
  const WChar* equals = strFind(raw, (WChar)'=');
  line->hasEquals = equals != nullptr;
  line->value[0] = 0;
  if (equals != nullptr) {
    size_t nameLength = (size_t)(equals - raw);
    memCopy(line->name, raw, nameLength * sizeof(WChar));
    line->name[nameLength] = 0;
    WChar expanded[kScriptValueSize];
    expandEnvironment(equals + 1, expanded, kScriptValueSize);
    copyBounded(line->value, expanded, kScriptValueSize); // at most 4095 characters
  } else {
    strCopy(line->name, raw);
  }
  splitScriptFields(line->value, line->fields);
  return true;
}

// ===========================================================================
// Fields
// ===========================================================================

void splitScriptFields(const WChar* value, WChar (*fields)[kScriptValueSize]) {
  const WChar* p = value;
  for (uint32_t f = 0; f < kScriptFieldCount; f++) {
    WChar* out = fields[f];
    size_t n = 0;
    if (p[0] == '"' && p[1] == '"' && (p[2] == ',' || p[2] == 0)) {
      p += 2; // an empty quoted field
    } else {
      bool quoted = false;
      while (*p != 0) {
        WChar c = *p;
        if (c == '"') {
          if (p[1] == '"') { // a literal quote
            if (n + 1 < kScriptValueSize) out[n++] = '"';
            p += 2;
            continue;
          }
          if (quoted) {
            quoted = false;
            p++;
            continue;
          }
          if (strFind(p + 1, (WChar)'"') != nullptr) {
            quoted = true;
            p++;
            continue;
          }
        } else if (c == ',' && !quoted) {
          break;
        }
        if (n + 1 < kScriptValueSize) out[n++] = c;
        p++;
      }
    }
    out[n] = 0;
    if (*p == ',') {
      p++;
      while (isBlank(*p)) p++;
    }
  }
}

// ===========================================================================
// Blocks
// ===========================================================================

WChar* readScriptBlock(const WChar** pos) {
  WChar* text = static_cast<WChar*>(memAlloc(kScriptBlockChars * sizeof(WChar)));
  if (text == nullptr) failOutOfMemory();
  size_t length = 0; // units collected
  text[0] = 0;
  WChar line[kScriptLineChars + 1];
  bool cut = false;
  while (readRawScriptLine(pos, line, &cut)) {
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    // The room check counts everything collected: after a line that was cut
    // for its length, the text still ends in that chunk's spaces (they are
    // trimmed only at the next line end), and they stay in the buffer.
    size_t lineLength = strLength(line);
    if (length + lineLength > kScriptBlockChars - 5) break; // that line is dropped
    memCopy(text + length, line, lineLength * sizeof(WChar));
    length += lineLength;
    if (!cut) {
      while (length > 0 && text[length - 1] == ' ') length--;
      text[length++] = '\r';
      text[length++] = '\n';
    }
    text[length] = 0;
  }
  return text;
}

// ===========================================================================
// Environment variables
// ===========================================================================

void expandEnvironment(const WChar* text, WChar* out, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  auto put = [&](const WChar* s, size_t count) {
    for (size_t i = 0; i < count && n + 1 < size; i++) out[n++] = s[i];
  };
  const WChar* p = text;
  while (*p != 0 && n + 1 < size) {
    if (*p != '%') {
      put(p, 1);
      p++;
      continue;
    }
    const WChar* close = strFind(p + 1, (WChar)'%');
    if (close == nullptr) { // an unfinished name: the rest as it is
      put(p, strLength(p));
      break;
    }
    size_t nameLength = (size_t)(close - p - 1);
    WChar name[kScriptValueSize];
    WChar value[kScriptValueSize];
    uint32_t valueLength = 0;
    if (nameLength > 0 && nameLength < kScriptValueSize) {
      memCopy(name, p + 1, nameLength * sizeof(WChar));
      name[nameLength] = 0;
      valueLength = sys::getEnvironment(name, value, kScriptValueSize);
    }
    if (valueLength > 0) {
      put(value, strLength(value));
    } else {
      put(p, nameLength + 2); // the name with its percent signs
    }
    p = close + 1;
  }
  out[n] = 0;
}
