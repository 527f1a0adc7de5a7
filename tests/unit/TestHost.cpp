// The unit tests' implementation of the host side of the platform seam.
#include "tests/unit/TestHost.h"

#include <map>

#include "crypt/ProtectedPassword.h"
#include "platform/Host.h"
#include "platform/posix/PosixUtf.h"

namespace {
// One shared instance for the whole test binary: host functions append records and take answers
// here, so contents carry over between tests until resetTestHost() runs.
TestHostState state;

// The static table is filled on the first call, with each OSTREL_STRING entry expanding to one id
// and text pair. If an id occurred twice, the map would keep the first text.
const std::map<uint32_t, std::string>& stringTable() {
  static const std::map<uint32_t, std::string> table = {
#define OSTREL_STRING(id, text) {id, text},
#include "resources/StringTable.inc"
#undef OSTREL_STRING
  };
  return table;
}

// Requires a non-empty queue, so callers test for that first. The text is copied before the pop
// because pop_front destroys the element.
std::u16string takeFront(std::deque<std::u16string>& q) {
  std::u16string s = q.front();
  q.pop_front();
  return s;
}
} // namespace

TestHostState& testHost() { return state; }
// Assigning a fresh value keeps references from testHost() valid while restoring the defaults,
// including chineseStrings = true.
void resetTestHost() { state = TestHostState(); }

std::string toUtf8(const std::u16string& s) { return u16ToUtf8(s.c_str()); }
std::u16string fromUtf8(const std::string& s) { return utf8ToU16(s.c_str()); }

std::u16string moduleString(uint32_t id) {
  auto it = stringTable().find(id);
  return it == stringTable().end() ? u"" : fromUtf8(it->second);
}

namespace host {

void appendLogLine(const WChar* text, bool error) {
  (error ? state.errorLines : state.infoLines).push_back(text);
}
void showInfoLine(const WChar* text) { state.infoLines.push_back(text); }
bool showFileLine(const WChar* name, bool skipping) {
  state.fileLines.push_back((skipping ? u"S:" : u"") + std::u16string(name));
  // The line is recorded even when the answer is false, so tests still see the file at which the
  // cancel took effect.
  return !state.cancelled;
}
void showProgress(uint64_t, uint64_t) {}
bool askRetry(const WChar*, const WChar*) {
  state.retryAsked++;
  return state.retryAnswer;
}
char replaceDialog(const WChar*, uint64_t, uint32_t) {
  state.replaceAsked++;
  if (state.replaceAnswers.empty()) return 'N';
  char c = state.replaceAnswers.front();
  state.replaceAnswers.pop_front();
  return c;
}
bool renameDialog(WChar* path) {
  if (state.renameAnswers.empty()) return false;
  std::u16string s = takeFront(state.renameAnswers);
  // Clipped to kNameSize - 1 units so the terminator below still fits in a path buffer of
  // kNameSize units.
  s.resize(std::min<size_t>(s.size(), kNameSize - 1));
  std::copy(s.begin(), s.end(), path);
  path[s.size()] = 0;
  return true;
}
bool passwordDialog(uint32_t, const WChar*, ProtectedPassword& entered) {
  state.passwordAsked++;
  if (state.passwordAnswers.empty()) return false;
  std::u16string s = takeFront(state.passwordAnswers);
  entered.setPassword(s.c_str());
  return true;
}
bool nextVolumeDialog(WChar* path) {
  state.volumeAsked++;
  if (state.volumeAnswers.empty()) return false;
  std::u16string s = takeFront(state.volumeAnswers);
  std::copy(s.begin(), s.end(), path);
  path[s.size()] = 0;
  return true;
}
void pumpOneMessage() {}
bool userCancelled() { return state.cancelled; }
void loadString(uint32_t id, WChar* buffer, uint32_t size) {
  buffer[0] = 0;
  if (!state.chineseStrings || size == 0) return;
  std::u16string s = moduleString(id);
  // One unit stays reserved for the terminator: with size 4, a six-unit string gives three units
  // and a zero at index 3. The size check above keeps size - 1 from wrapping.
  size_t n = std::min<size_t>(s.size(), size - 1);
  std::copy(s.begin(), s.begin() + n, buffer);
  buffer[n] = 0;
}
void finishAfterFatalError() {}
// Throwing keeps the promise that this call does not return to the core; catchExit turns the
// exception back into the code.
void exitProcess(uint32_t code) { throw TestHostState::Exit{code}; }

} // namespace host
