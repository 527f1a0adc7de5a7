// The message table: translations of the module's texts, placed in the
// self-extracting file between the module and the archive. Every string-table
// text (kind 's') and every dialog text (kind '$', with the dialog's resource
// name) passes through translateText; an entry for the empty dialog text
// scales that dialog, and an entry turning "LTR" into "RTL" switches the
// interface to right-to-left layout. Without a loaded table every text stays
// as it is.
//
// The table in the file begins with a 13-character marker (two asterisks and
// "*messages**"), as 8-bit text in the ANSI code page or as UTF-16LE. After
// processing (line ends become form feeds, backslash escapes are resolved)
// each entry is a line
//     kkkkkkkk="translation"
// where kkkkkkkk is the key of the original text in eight lower-case
// hexadecimal digits: the CRC-32 of the kind character, the dialog name and
// the text. The key is taken over the 8-bit form of name and text in the ANSI
// code page; when no entry has that key, the key over their UTF-8 form is
// tried. The ANSI form of a Chinese text depends on the system it runs on
// (on a Western system every Chinese character becomes "?", so different
// texts share a key); the UTF-8 form does not, which is why the tables made
// with zop carry UTF-8 keys.
#pragma once

#include "platform/Types.h"

struct MessageTable {
  WChar* tableText;     // the processed table (memAlloc), terminated; null when there is none
  uint32_t tableLength; // units of tableText before its terminator; 0 without a table
  bool rightToLeft;     // the interface is laid out right to left (set once at start)
};

// The process-wide table; zero-filled storage is its initial state (empty,
// left to right).
extern MessageTable messageTable;

enum : uint32_t {
  kTableReadSize = 8192,         // bytes per read of the marker search
  kTableReadOverlap = 32,        // each read starts this many bytes before the end of the last
  kTableMaxReads = 128,          // reads of the marker search
  kTableMaxBytes = 524288,       // bytes read from the marker on
  kTableMaxUnits = 262144,       // characters kept of the table
  kTableMarkerUnits = 13,        // characters of the marker
  kUnendedValueUnits = 255,      // a translation on a last line without a line end
  kKeyTextBytes = 4095,          // bytes of a text that count for its key
  kTableLineSeparator = 12,      // what CR and LF become (form feed)
};

// What testTableMarker found at a position.
enum TableMarkerForm { kNoTableMarker, kTableMarker8, kTableMarker16 };

// Loads the table of `fileName` (a name without a folder separator, \ or /,
// is looked for in the program's folder). An earlier table is released first. Any failure
// leaves the table empty; nothing is reported.
void loadMessageTable(const WChar* fileName);
// Forgets the loaded table and the reading direction.
void releaseMessageTable();

// The marker search of loadMessageTable over an already opened file image:
// the offset of the table's first byte and its form, or kNoTableMarker when
// there is none before the archive signature (or within the searched part).
TableMarkerForm findTableMarker(class DiskFile& file, uint64_t* offset);
// Tests the bytes at `p` (`available` of them) for either form of the marker.
TableMarkerForm testTableMarker(const uint8_t* p, size_t available);
// Processes `n` units of raw table text into `out` (which may be `in`): CR
// and LF become kTableLineSeparator, the escapes \" \\ \n \r \t are resolved,
// any other backslash stays, a zero unit ends the text. Returns the processed
// length; out is terminated.
size_t processTableText(const WChar* in, size_t n, WChar* out);

// The key of a text: CRC-32 of the kind character, the dialog name (none for
// kind 's') and at most kKeyTextBytes bytes of the text, each in the ANSI
// code page or (utf8) in UTF-8.
uint32_t messageKey(char kind, const WChar* dialogName, const WChar* text, bool utf8);

// An entry of a processed table: its key and its translation as it stands
// in the table (up to the line end, before the cut at its last quote).
struct TableEntry {
  uint32_t key;
  const WChar* value;
  size_t length; // units; at most kUnendedValueUnits on a last line without an end
};
// The next entry of the processed table text `t` (`n` units) from
// *position on; false when there is none. Lines of any other form are
// skipped.
bool nextTableEntry(const WChar* t, size_t n, size_t* position, TableEntry* entry);
// Writes an entry's translation as a text of `capacity` units (> 0) receives
// it: at most capacity - 1 units, then cut at its last double quote.
// Returns its length.
size_t takeTranslation(const TableEntry& entry, WChar* output, size_t capacity);

// Writes the translation of `text` into `output` (capacity units, always
// terminated; `output` may be `text`), or the text unchanged when the table
// has no entry for it, or the translation does not read the same format
// arguments as the text (sameFormatArguments). A translation is cut to
// capacity - 1 units and ends at its last double quote. Returns whether a
// translation was written.
bool translateText(const WChar* text, WChar* output, size_t capacity, char kind,
                   const WChar* dialogName);
// The same in place: `text` is a buffer of `size` units.
bool translateText(WChar* text, size_t size, char kind, const WChar* dialogName);

// True when the table translates the text "LTR" of kind '$' with the dialog
// name "LTR" to exactly "RTL" (the table's half of detectReadingDirection).
bool tableSaysRightToLeft();
