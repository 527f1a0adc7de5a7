// UTF-8 <-> UTF-16 for the writer: names read from the file system, the
// comment file, and UTF-8 name fields.
#pragma once

#include <cstdint>
#include <string>

namespace zop {

// One step of decoding: the code point at text[*pos] (advancing *pos), or
// false when no valid UTF-8 sequence starts there (overlong forms,
// surrogates and values above U+10FFFF are invalid; *pos is unchanged).
bool nextCodePoint(const std::string& text, size_t* pos, uint32_t* code);

// Strict decoding: false at the first invalid sequence (*badOffset its start).
bool decodeUtf8Strict(const std::string& text, std::u16string* out, size_t* badOffset);
// Tolerant decoding: a byte that starts no valid sequence becomes the
// Latin-1 character of the same value and sets *lossy.
std::u16string decodeUtf8Lossy(const std::string& text, bool* lossy);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string toUtf8(const std::u16string& text);
// Appends a code point as UTF-16 (one unit or a surrogate pair).
void appendUtf16(std::u16string& out, uint32_t code);

} // namespace zop
