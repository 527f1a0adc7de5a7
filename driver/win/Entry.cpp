// The module's entry routine. There is no run-time library start-up: this
// routine constructs the process-wide objects that need an initial state, in
// this order, and hands over to sfxMain, which never returns.
//   1. the lead-byte table of the ANSI code page
//   2. the error state (exit code 0, no errors)
//   3. the message table (empty, left-to-right: its zero-filled storage)
//   4. the extraction options
// Every other global starts zero-filled, which is its valid initial state.
#include "driver/win/SfxMain.h"
#include "extract/Options.h"
#include "platform/ErrorState.h"
#include "platform/Strings.h"

extern "C" __attribute__((force_align_arg_pointer)) void __stdcall sfxEntry() {
  codePageInfo.fill();
  errorState.reset();
  options.construct();
  sfxMain();
}
