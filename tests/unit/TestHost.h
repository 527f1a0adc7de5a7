// The host of the unit tests: records what the core shows and answers its
// questions from scripted values, so tests can check messages and decisions.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct TestHostState {
  std::vector<std::u16string> errorLines;   // highlighted log lines, in order
  std::vector<std::u16string> infoLines;    // plain log lines
  std::vector<std::u16string> fileLines;    // current-file lines ("S:" prefix when skipping)
  bool cancelled = false;                   // what userCancelled() answers
  std::deque<char> replaceAnswers;          // answers of replaceDialog; 'N' when empty
  std::deque<std::u16string> renameAnswers; // new names; empty deque = cancel
  std::deque<std::u16string> passwordAnswers; // entered passwords; empty deque = cancel
  std::deque<std::u16string> volumeAnswers;   // edited volume paths; empty deque = cancel
  int replaceAsked = 0, passwordAsked = 0, volumeAsked = 0, retryAsked = 0;
  bool retryAnswer = false;
  bool chineseStrings = true;               // loadString returns the module's table
  // exitProcess throws this (the tests catch it) instead of ending the test binary.
  struct Exit { uint32_t code; };
};

TestHostState& testHost();
// Resets every record and answer.
void resetTestHost();
// Runs `f`, returning the exit code when the core ended the process, -1 otherwise.
template <class F>
int64_t catchExit(F f) {
  try {
    f();
  } catch (const TestHostState::Exit& e) {
    return e.code;
  }
  return -1;
}
// The module's string `id` as UTF-16 (from the module's string table).
std::u16string moduleString(uint32_t id);
// UTF-16 <-> UTF-8 helpers for assertions.
std::string toUtf8(const std::u16string& s);
std::u16string fromUtf8(const std::string& s);
