// ConsoleHost: zop's side of the platform seam (platform/Host.h) — the core's
// messages on the terminal in English, its questions on the terminal when
// there is one. These settings choose how the current-file lines read.
#pragma once

namespace zop {

struct ConsoleHostSettings {
  bool testing = false;   // current-file lines read "Testing NAME" instead of "Extracting NAME"
  bool quietInfo = false; // plain lines (volume changes) are not shown: stdout carries a listing
  bool silent = false;    // none of the core's lines are shown (a second pass over the headers)
  bool passwordRefused = false; // a password was needed and none came
  unsigned long files = 0; // entries the core has started on (not the ones it only skipped)
};

ConsoleHostSettings& consoleHost();

} // namespace zop
