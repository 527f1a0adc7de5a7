// The message table: translations of the module's texts placed in the file
// between the module and the archive. Without a loaded table every text stays
// as it is.
#pragma once

#include "platform/Types.h"

// Replaces `text` (a buffer of `size` units) by its translation of the given
// kind ('s' string, 'd' dialog text, ...) and dialog name (or null), when a
// table is loaded and holds one. Returns whether the text was replaced.
bool translateText(WChar* text, size_t size, char kind, const WChar* dialogName);
