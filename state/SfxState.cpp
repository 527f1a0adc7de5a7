// The process-wide SfxState (zero-filled storage is its initial state).
#include "state/SfxState.h"

SfxState sfx;
