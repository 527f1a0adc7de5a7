// The compression levels (see LevelSettings.h).
#include "writer/lz/LevelSettings.h"

namespace zop {
namespace lz {

// Chains with greedy or lazy parsing are fast; from level 3 on, binary
// trees feed the optimal parser, which gains more per second spent than
// deeper chains do; level 4 parses every chunk twice, level 5 three times
// (each pass priced with the tables the pass before planned).
LevelSettings settingsForLevel(int level) {
  LevelSettings s{};
  s.chunk = 1u << 20;
  switch (level) {
  case 1:
    s.finder = MatchFinder::kHashChain;
    s.depth = 4;
    s.parser.lazySteps = 0;
    s.parser.niceLength = 32;
    s.parser.insertAll = false;
    break;
  case 2:
    s.finder = MatchFinder::kHashChain;
    s.depth = 12;
    s.parser.lazySteps = 1;
    s.parser.niceLength = 48;
    break;
  case 3:
    s.finder = MatchFinder::kBinaryTree;
    s.depth = 12;
    s.parser.optimal = true;
    s.parser.niceLength = 32;
    break;
  case 4:
    s.finder = MatchFinder::kBinaryTree;
    s.depth = 32;
    s.parser.optimal = true;
    s.parser.niceLength = 64;
    s.parser.passes = 2;
    break;
  default:
    s.finder = MatchFinder::kBinaryTree;
    s.depth = 96;
    s.parser.optimal = true;
    s.parser.niceLength = 160;
    s.parser.passes = 3;
    break;
  }
  return s;
}

} // namespace lz
} // namespace zop
