// The message table. No table is loaded yet in this module build, so every
// text keeps the form of the string table.
#include "ui/MessageTable.h"

bool translateText(WChar* text, size_t size, char kind, const WChar* dialogName) {
  return false;
}
