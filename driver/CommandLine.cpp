// Switch parsing. Tokens follow the quoting rules of nextArgument; a token is
// a switch only when it begins with "/" or "-"; its second character,
// upper-cased, selects the switch and the rest is the value.
#include "driver/CommandLine.h"

#include "platform/Strings.h"

void parseCommandLine(const WChar* commandLine, SfxState& state) {
  WChar token[kNameSize];
  const WChar* p = nextArgument(commandLine, nullptr, 0); // the program itself
  while (p != nullptr && (p = nextArgument(p, token, kNameSize)) != nullptr) {
    if (token[0] != '-' && token[0] != '/') continue;
    const WChar* value = token + 2;
    switch (upperChar(token[1])) {
      case 'D':
        copyBounded(state.destPath, value, kNameSize);
        break;
      case 'E':
        if (upperChar(token[2]) == 'L' && token[3] == 0) state.elevated = true;
        break;
      case 'P':
        state.cmdPassword.setPassword(value);
        break;
      case 'S':
        if (token[2] == 0 || token[2] == '1') {
          state.silentMode = 1;
          state.silentFromCommandLine = true;
        } else if (token[2] == '2') {
          state.silentMode = 2;
          state.silentFromCommandLine = true;
        } else if (upperChar(token[2]) == 'P') {
          copyBounded(state.setupParams, token + 3, kNameSize);
        }
        break;
      default:
        break;
    }
  }
  memWipe(token, sizeof token);
}
