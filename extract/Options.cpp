// Storage of the process-wide extraction options.
#include "extract/Options.h"

ProcessGlobal<Options> options;
