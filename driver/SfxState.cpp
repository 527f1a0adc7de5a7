// The process-wide SfxState (zero-filled storage is its initial state).
#include "driver/SfxState.h"

SfxState sfx;
