// UTF-8 <-> UTF-16 in std::string form for the native programs: the POSIX
// side of the platform seam (names handed to the system, environment
// values), zop and its writer (names, comments, passwords, message tables)
// and the tests. Loops over the steps of platform/Utf.h; they differ only in
// what becomes of a sequence that is not valid UTF-8.
#pragma once

#include <string>

#include "platform/Types.h"

// Tolerant: every invalid or unpaired piece becomes U+FFFD (text from the
// system).
std::u16string utf8ToU16(const char* s);
// Strict: false at the first invalid sequence (*badOffset its start);
// overlong forms, surrogates and values above U+10FFFF are invalid.
bool decodeUtf8Strict(const std::string& text, std::u16string* out, size_t* badOffset);
// Lenient: a byte that starts no valid sequence becomes the Latin-1
// character of the same value and sets *lossy.
std::u16string decodeUtf8Lossy(const std::string& text, bool* lossy);
// One strict step: the code point at text[*pos] (advancing *pos), or false
// when no valid sequence starts there (*pos is unchanged).
bool nextCodePoint(const std::string& text, size_t* pos, uint32_t* code);
// Appends a code point as UTF-16 (one unit or a surrogate pair).
void appendUtf16(std::u16string& out, uint32_t code);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string u16ToUtf8(const WChar* s);
std::string u16ToUtf8(const std::u16string& s);

// A core name (UTF-16, either separator) as a POSIX path: UTF-8 with '/'.
std::string posixPath(const WChar* name);
