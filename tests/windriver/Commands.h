// The commands of the test driver: one table row per command with its
// parameters and handler. A new command is one handler and one row.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Script.h"
#include "Target.h"

// What the steps of one driver run share.
struct Session {
  Target target;                // the program under test; not started before "run"/"start"
  HWND dialog = nullptr;        // window chosen by the last find; null before it and after wait-gone/wait
  DWORD timeoutMs = 30000;      // default time limit of the waiting commands ("timeout" changes it)
  std::wstring directory;       // working directory for the next start; empty = the driver's own
};

// How a command's last parameter is taken from the step.
enum class Tail {
  None,  // every parameter is one word
  Raw,   // the last parameter is the rest of the step, verbatim
  Text,  // the same, but a single quoted word is taken without its quotes
};

using Handler = bool (*)(Session& session, const std::vector<std::wstring>& args, std::wstring& error);

struct Command {
  const wchar_t* name;
  const wchar_t* params;  // for the usage text
  int minArgs;
  int maxArgs;            // -1: any number; with a Tail, the last one is the tail
  Tail tail;
  Handler handler;
  const wchar_t* help;
};

const std::vector<Command>& commandTable();
const Command* findCommand(const std::wstring& name);

// The arguments of a step for its command; false with an error when their
// number does not fit.
bool stepArguments(const Command& command, const Step& step, std::vector<std::wstring>& args, std::wstring& error);
