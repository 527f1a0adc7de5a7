// Fuzzer of the module's command line and of the channel to its elevated
// copy: the switches of an arbitrary command line; the "-eb" channel switch;
// the parameters the first instance builds for the copy from what it read,
// which must give the copy the same destination and setup parameters back;
// and an arbitrary shared block as the copy takes it.
//
// Input layout: bytes 0-1 = the length in bytes of the command line
// (little-endian, modulo the input's size), then the command line as
// UTF-16LE (a zero unit ends it); the rest is the start of the shared block
// (zero-filled to its size). The block carries the id of the command line's
// "-eb" switch (or of "0123...", without one) and the parent process id 1.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/CommandLine.h"
#include "driver/ElevationChannel.h"
#include "state/SfxState.h"
#include "platform/Memory.h"
#include "platform/Strings.h"
#include "tests/fuzz/FuzzHost.h"

namespace {

// Values up to these lengths reach the copy whole: a switch token keeps at
// most 1,023 characters, "-d" and "-sp" included.
const size_t kWholeDestination = 1021;
const size_t kWholeSetupParams = 1020;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t lineBytes = (size_t)(data[0] | data[1] << 8) % (size - 1);
  std::vector<WChar> line;
  for (size_t i = 0; i + 1 < lineBytes; i += 2) line.push_back((WChar)(data[2 + i] | data[3 + i] << 8));
  line.push_back(0);
  const uint8_t* blockBytes = data + 2 + lineBytes;
  size_t blockSize = size - 2 - lineBytes;

  static SfxState& state = *new SfxState();
  static SfxState& copy = *new SfxState();
  memset(&state, 0, sizeof state);
  memset(&copy, 0, sizeof copy);
  try {
    parseCommandLine(line.data(), state);
    WChar id[kChannelIdUnits + 1];
    bool haveId = findChannelSwitch(line.data(), id);
    if (haveId) check(isChannelId(id));
    else copyBounded(id, u"0123456789abcdef0123456789abcdef", kChannelIdUnits + 1);

    // The relaunch: the copy must read back what this instance passes.
    std::vector<WChar> parameters(kRelaunchParameterUnits);
    buildRelaunchParameters(state.destPath, state.setupParams, id, parameters.data());
    std::vector<WChar> copyLine;
    for (const char16_t* p = u"\"C:\\setup.exe\" "; *p != 0; p++) copyLine.push_back(*p);
    copyLine.insert(copyLine.end(), parameters.begin(), parameters.begin() + (long)strLength(parameters.data()));
    copyLine.push_back(0);
    parseCommandLine(copyLine.data(), copy);
    check(copy.elevated && copy.silentMode == 2 && copy.silentFromCommandLine);
    if (strLength(state.destPath) <= kWholeDestination) check(strCompare(copy.destPath, state.destPath) == 0);
    if (strLength(state.setupParams) <= kWholeSetupParams)
      check(strCompare(copy.setupParams, state.setupParams) == 0);
    WChar copyId[kChannelIdUnits + 1];
    check(findChannelSwitch(copyLine.data(), copyId) && strCompare(copyId, id) == 0);

    // The shared block as the copy finds it.
    std::vector<uint8_t> view(kChannelSize, 0);
    memcpy(view.data(), blockBytes, blockSize < view.size() ? blockSize : view.size());
    std::vector<uint8_t> block(kElevationBlockSize);
    if (takeChannel(view.data(), true, id, 1, block.data(), copy.cmdPassword)) {
      check(channelState(view.data()) == kChannelTaken);
      for (uint32_t i = 0; i < kChannelPasswordBytes; i++) check(view[kChannelPasswordOffset + i] == 0);
    }
  } catch (const FuzzExit&) {
  }
  state.cmdPassword.destroyPassword();
  copy.cmdPassword.destroyPassword();
  return 0;
}
