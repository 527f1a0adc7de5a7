// The extraction of the module's own archive: fills the process-wide options
// as the start window does (extract with full paths, every entry, all three
// times restored, security data restored, relative to the current directory)
// and runs one Extractor over them.
#pragma once

#include "platform/Types.h"

void startExtraction(const WChar* archivePath);
