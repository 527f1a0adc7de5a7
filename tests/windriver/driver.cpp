// sfxdriver64.exe / sfxdriver32.exe: the Windows-side test driver.
//
// Wine hands only the low 8 bits of a Windows exit code to the Linux side,
// and a shell cannot see or press the buttons of a Windows dialog. This
// program runs inside Wine next to the program under test, starts it, drives
// its dialogs and reports what it saw as "key=value" lines on standard
// output (see Output.h), including the full 32-bit exit code.
//
//   sfxdriver64.exe <step> [; <step>...]     steps on the command line
//   sfxdriver64.exe -f <script.txt>          steps in a UTF-8 file
//   sfxdriver64.exe -h                       the list of commands
//
// Every step is checked before the first one runs. A failing step prints
// "error=<where> <command>: <reason>" and ends the run: the program under
// test and its descendants are killed. One still running after the last
// step is killed too ("left-running=<pid>").
//
// Driver exit code: 0 all steps done, 1 a step failed, 2 bad script.
#include <windows.h>

#include <string>
#include <vector>

#include "Commands.h"
#include "Dialogs.h"
#include "Output.h"
#include "Script.h"

static void printUsage() {
  printLine(L"usage: sfxdriver <step> [; <step>...] | -f <script file>");
  for (const Command& command : commandTable())
    printLine(std::wstring(L"  ") + command.name + L" " + command.params + L"\n      " + command.help);
  printLine(L"dialogs known by their controls: " + builtinDialogNames() + L" #MSGBOX");
}

int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  if (argc < 2 || std::wstring(argv[1]) == L"-h") {
    printUsage();
    return argc < 2 ? 2 : 0;
  }

  std::vector<Step> steps;
  if (std::wstring(argv[1]) == L"-f") {
    if (argc != 3 || !stepsFromFile(argv[2], steps)) {
      printValue(L"error", std::wstring(L"cannot read the script file ") + (argc > 2 ? argv[2] : L""));
      return 2;
    }
  } else {
    steps = stepsFromArguments(argc - 1, argv + 1);
  }

  // Check the whole script first, so that a typo does not leave a program
  // half driven.
  std::vector<const Command*> commands;
  std::vector<std::vector<std::wstring>> arguments;
  for (const Step& step : steps) {
    const Command* command = findCommand(step.words[0]);
    if (!command) {
      printValue(L"error", step.where + L": unknown command " + step.words[0]);
      return 2;
    }
    std::vector<std::wstring> args;
    std::wstring error;
    if (!stepArguments(*command, step, args, error)) {
      printValue(L"error", step.where + L": " + error);
      return 2;
    }
    commands.push_back(command);
    arguments.push_back(args);
  }

  Session session;
  for (size_t i = 0; i < steps.size(); ++i) {
    std::wstring error;
    if (!commands[i]->handler(session, arguments[i], error)) {
      printValue(L"error", steps[i].where + L" " + commands[i]->name + L": " + error);
      if (session.target.started()) session.target.killTree();
      return 1;
    }
  }
  std::vector<DWORD> left = session.target.processTree();
  if (!left.empty()) {
    std::wstring ids;
    for (DWORD pid : left) ids += (ids.empty() ? L"" : L",") + std::to_wstring(pid);
    printValue(L"left-running", ids);
    session.target.killTree();
  }
  return 0;
}
