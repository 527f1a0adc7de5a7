// Test data for the PPM tests and the PPM fuzzer's seeds: text, source
// code, binary records and random bytes, all generated from a seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Generates buffers of an exact requested length with four different kinds of statistics, from
// word-like text to noise. Each generator seeds its own engine from the seed argument, so they
// share no state and can be called in any order. The three structured ones append whole units
// until the size is reached and then cut the surplus, while the random one allocates its final
// size up front.
typedef std::vector<uint8_t> PpmBytes;

namespace ppmdata {

// English-like text: words from a small vocabulary with a skewed choice,
// sentences and paragraphs.
inline PpmBytes text(size_t size, uint32_t seed) {
  // The order matters: the skewed pick favours early entries. Each word must start with a
  // lowercase ASCII letter for the capitalisation below.
  static const char* const kWords[] = {
      "the",     "of",      "and",    "a",        "to",       "in",      "is",     "archive", "file",
      "model",   "context", "symbol", "window",   "decoder",  "encoder", "block",  "that",    "with",
      "for",     "it",      "as",     "was",      "on",       "are",     "by",     "this",    "be",
      "from",    "or",      "which",  "data",     "byte",     "order",   "memory", "escape",  "range",
      "prefix",  "match",   "table",  "stream",   "volume",   "header",  "setup",  "install", "folder",
      "program", "user",    "system", "windows",  "extract",  "compressed", "frequency", "state"};
  std::mt19937 rng(seed);
  // Index 0 is drawn about 9% of the time and the mean index is about 10; the rare draws past the
  // last word wrap to the front.
  std::geometric_distribution<int> pick(0.09);
  std::uniform_int_distribution<int> sentence(4, 18), paragraph(2, 7);
  std::string out;
  while (out.size() < size) {
    int sentences = paragraph(rng);
    // The size is tested again before each sentence, so the surplus stays below one sentence plus
    // the paragraph break.
    for (int s = 0; s < sentences && out.size() < size; s++) {
      int words = sentence(rng);
      for (int w = 0; w < words; w++) {
        std::string word = kWords[pick(rng) % (sizeof(kWords) / sizeof(kWords[0]))];
        if (w == 0) word[0] = (char)(word[0] - 'a' + 'A');
        out += word;
        out += w + 1 == words ? ". " : (rng() % 11 == 0 ? ", " : " ");
      }
    }
    out += "\n\n";
  }
  // The cut may fall inside a word. For size 0 the loop never runs and the result is empty.
  out.resize(size);
  return PpmBytes(out.begin(), out.end());
}

// C-like source: declarations, functions with loops and calls, comments,
// indentation.
inline PpmBytes source(size_t size, uint32_t seed) {
  static const char* const kNames[] = {"count", "buffer", "length", "offset", "state", "next",
                                       "value", "table",  "index",  "result", "limit", "flags"};
  static const char* const kTypes[] = {"uint32_t", "int", "size_t", "uint8_t*", "bool"};
  std::mt19937 rng(seed);
  // The literal 12 must follow the number of names. Several calls within one expression may run in
  // either order, so exact text can differ between compilers.
  auto name = [&] { return std::string(kNames[rng() % 12]); };
  std::string out;
  int fn = 0;
  while (out.size() < size) {
    out += "// Computes the " + name() + " of the " + name() + " for block " + std::to_string(fn) + ".\n";
    out += std::string(kTypes[rng() % 5]) + " compute_" + name() + std::to_string(fn++) + "(" +
           kTypes[rng() % 5] + " " + name() + ", " + kTypes[rng() % 5] + " " + name() + ") {\n";
    int lines = 3 + (int)(rng() % 12);
    for (int l = 0; l < lines; l++) {
      switch (rng() % 4) {
      case 0: out += "  " + name() + " = " + name() + " + " + std::to_string(rng() % 100) + ";\n"; break;
      case 1:
        out += "  for (int i = 0; i < " + name() + "; i++) {\n    " + name() + "[i] = " + name() +
               "[i] >> " + std::to_string(rng() % 8) + ";\n  }\n";
        break;
      case 2: out += "  if (" + name() + " == " + name() + ") return " + name() + ";\n"; break;
      default: out += "  " + name() + " = update_" + name() + "(" + name() + ", " + name() + ");\n"; break;
      }
    }
    out += "  return " + name() + ";\n}\n\n";
  }
  out.resize(size);
  return PpmBytes(out.begin(), out.end());
}

// Binary records: little-endian counters, small integers, pointers with
// shared high bytes, short strings and zero padding - like an executable's
// data sections.
inline PpmBytes binary(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  PpmBytes out;
  // Successive counter records differ by 16, so mostly the low byte changes and the upper ones
  // repeat.
  uint32_t counter = rng();
  while (out.size() < size) {
    switch (rng() % 5) {
    case 0:
      for (int k = 0; k < 4; k++) out.push_back((uint8_t)(counter >> (8 * k)));
      counter += 16;
      break;
    case 1: out.push_back((uint8_t)(rng() % 8)); break;
    case 2: {
      // Gives multiples of 4 from 0x00400000 to 0x0043FFFC; stored low byte first, the last byte
      // is always 0.
      uint32_t p = 0x00400000u + (rng() % 0x10000) * 4;
      for (int k = 0; k < 4; k++) out.push_back((uint8_t)(p >> (8 * k)));
      break;
    }
    case 3: {
      const char* s = rng() % 2 ? "kernel32.dll" : "GetProcAddress";
      while (*s) out.push_back((uint8_t)*s++);
      out.push_back(0);
      break;
    }
    // Zero to 23 bytes; a run of zero adds nothing and the loop simply draws again.
    default: out.insert(out.end(), rng() % 24, 0); break;
    }
  }
  out.resize(size);
  return out;
}

inline PpmBytes random(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  PpmBytes out(size);
  for (uint8_t& b : out) b = (uint8_t)rng();
  return out;
}

} // namespace ppmdata
