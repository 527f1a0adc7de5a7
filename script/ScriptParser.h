// The script's syntax: command lines ("Name=value"), the six comma-separated
// fields of a value, multi-line blocks (Text and License) and the expansion
// of environment variables in values.
//
// Lines end at CR (the character after it is skipped too), at LF or at the
// end of the text. At most 4096 characters of a line are taken; the rest of
// a longer line is read as the following line. Nothing is trimmed: spaces
// around the name belong to it.
#pragma once

#include "platform/Types.h"

enum : uint32_t {
  kScriptLineChars = 4096,  // characters taken from one line
  kScriptValueSize = 4096,  // units of a value or field buffer, terminator included
  kScriptFieldCount = 6,
  kScriptBlockChars = 65536 // characters of a block buffer
};

// One command line as the stage runner sees it.
struct ScriptLine {
  WChar name[kScriptLineChars + 1];                  // text before the first "="
  WChar value[kScriptValueSize];                     // text after it, expanded
  bool hasEquals;                                    // the line had an "="
  bool tooLong;                                      // the line was cut after 4096 characters
  WChar fields[kScriptFieldCount][kScriptValueSize]; // the value split at commas
};

// Reads the raw line at *pos into `line` (kScriptLineChars + 1 units) and
// advances *pos past it. Returns false, leaving everything unchanged, when
// *pos stands at the end of the text. *cut tells whether the line was longer
// than kScriptLineChars characters (its rest is the next line).
bool readRawScriptLine(const WChar** pos, WChar* line, bool* cut);

// Reads a command line: name, value (expanded, at most 4095 characters),
// the "=" flag and the fields. False at the end of the script.
bool readScriptLine(const WChar** pos, ScriptLine* line);

// Splits a value into the six fields (each kScriptValueSize units): commas
// outside quotes separate fields, blanks after a comma are skipped, a quote
// opens a quoted part only when another quote follows later, "" stands for
// one quote (an empty quoted field when it is all the field holds).
void splitScriptFields(const WChar* value, WChar (*fields)[kScriptValueSize]);

// Reads a block (the lines after Text or License) from *pos up to a line
// beginning with "}" or the end of the script; leading "{" lines are
// skipped, trailing spaces of each line removed, lines joined with CR LF.
// Returns a new heap text (memFree); ends the process as out of memory when
// the buffer cannot be allocated.
WChar* readScriptBlock(const WChar** pos);

// Replaces %NAME% by the value of the environment variable NAME; a name that
// is not set (or empty) keeps its percent signs, and a lone percent sign
// stays. The result is cut to size - 1 units and terminated.
void expandEnvironment(const WChar* text, WChar* out, size_t size);
