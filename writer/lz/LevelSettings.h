// LevelSettings: what each compression level of the LZ encoder does - the
// match finder and its depth, the parser and its passes, and the sizes of
// the pieces the work is cut into.
#pragma once

#include <cstdint>

#include "writer/lz/LzParser.h"
#include "writer/lz/MatchFinder.h"

namespace zop {
namespace lz {

// What a compression level does.
struct LevelSettings {
  MatchFinder::Kind finder;
  uint32_t depth;        // match finder links per search
  ParserSettings parser;
  uint32_t chunk;        // bytes parsed at a time (the passes go over a chunk)
  uint32_t segment = 8u << 20;  // bytes of a stream coded apart (see writer/StreamSegment.h)
  uint32_t history = kWindowSize; // bytes before a segment that its matches may reach
  uint32_t historyLinks = 4;    // finder links when the history is indexed
};
LevelSettings settingsForLevel(int level); // 1..5

} // namespace lz
} // namespace zop
