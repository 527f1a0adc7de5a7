// The fuzzers' host: nothing is shown, every question is answered with its
// cancel or safe answer, and ending the process throws FuzzExit so that one
// input's run ends without ending the fuzzer (or, built with
// OSTREL_HOST_EXITS=1, ends the process).
#include "tests/fuzz/FuzzHost.h"

#include <cstdlib>

#include "crypt/ProtectedPassword.h"
#include "platform/Host.h"

namespace host {
void appendLogLine(const WChar*, bool) {}
void showInfoLine(const WChar*) {}
bool showFileLine(const WChar*, bool) { return true; }
void showProgress(uint64_t, uint64_t) {}
bool askRetry(const WChar*, const WChar*) { return false; }
char replaceDialog(const WChar*, uint64_t, uint32_t) { return 'Y'; }
bool renameDialog(WChar*) { return false; }
bool passwordDialog(uint32_t, const WChar*, ProtectedPassword& entered) {
  entered.clearPassword();
  return true;
}
bool nextVolumeDialog(WChar*) { return false; }
void pumpOneMessage() {}
bool userCancelled() { return false; }
void loadString(uint32_t, WChar* buffer, uint32_t size) {
  if (size > 0) buffer[0] = 0;
}
void finishAfterFatalError() {}
#if OSTREL_HOST_EXITS
// Programs whose core is compiled without exceptions (bench/module_extract):
// the process ends here with the code.
void exitProcess(uint32_t code) { std::_Exit((int)code); }
#else
void exitProcess(uint32_t code) { throw FuzzExit{code}; }
#endif
} // namespace host
