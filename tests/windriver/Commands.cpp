// The commands of the test driver and their table.
#include "Commands.h"

#include <algorithm>

#include <commctrl.h>

#include "Dialogs.h"
#include "Output.h"

// ============================================================================
// Helpers shared by the handlers
// ============================================================================

namespace {

// Pause between two looks in each polling loop here, in milliseconds. A loop can overrun its limit
// by about one pause, since the time is checked only between looks.
const DWORD kPollMs = 50;

// Accepts decimal text that fits a DWORD. Text without digits or with anything after them leaves
// `end` short of the terminator, and a number too large even for 64 bits comes back from wcstoull
// as its maximum, so the range test rejects it too: 4294967295 passes, 4294967296 fails. On
// failure `value` keeps what it held, which cmdTimeout needs to preserve the old limit.
bool parseNumber(const std::wstring& text, DWORD& value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  unsigned long long parsed = wcstoull(text.c_str(), &end, 10);
  if (*end != L'\0' || parsed > 0xFFFFFFFFull) return false;
  value = (DWORD)parsed;
  return true;
}

// The optional time limit at args[index], else the session's default.
bool timeLimit(const Session& session, const std::vector<std::wstring>& args, size_t index, DWORD& ms,
               std::wstring& error) {
  // The default goes in first, so a missing argument needs no further work. A limit that is
  // present but malformed is an error and does not fall back to the default.
  ms = session.timeoutMs;
  if (args.size() <= index) return true;
  if (parseNumber(args[index], ms)) return true;
  error = L"bad time limit " + args[index];
  return false;
}

// Quotes one argument so that the usual command-line parsing gives it back.
std::wstring quoteArgument(const std::wstring& arg) {
  // Words without blanks or quotes go through as they are. An empty argument must still be quoted,
  // or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, L'\\');
  return out + L"\"";
}

// Window handles carry 32 significant bits even in a 64-bit process, so the narrowing cast loses
// nothing. The result has at most ten characters, well within the buffer.
std::wstring hexHandle(HWND window) {
  wchar_t text[32];
  wsprintfW(text, L"0x%lx", (unsigned long)(ULONG_PTR)window);
  return text;
}

bool requireStarted(const Session& session, std::wstring& error) {
  if (session.target.started()) return true;
  error = L"no program was started";
  return false;
}

// Tells a dialog that was never found from one that has since been destroyed. It leaves the stale
// handle in the session, because cmdWaitGone uses the difference to count a destroyed dialog as
// success.
bool requireDialog(const Session& session, std::wstring& error) {
  if (session.dialog && IsWindow(session.dialog)) return true;
  error = session.dialog ? L"the dialog is gone" : L"no dialog was found yet";
  return false;
}

// The control of the current dialog named by an id argument.
HWND requireControl(const Session& session, const std::wstring& idText, unsigned& id, std::wstring& error) {
  // The checks run from general to specific, so the message names the first thing that is wrong.
  // Each null return comes with `error` set, and callers can simply pass the failure on.
  if (!requireDialog(session, error)) return nullptr;
  if (!parseControlId(idText, id)) {
    error = L"bad control id " + idText;
    return nullptr;
  }
  HWND control = findControl(session.dialog, id);
  if (!control) error = L"the dialog has no control " + std::to_wstring(id);
  return control;
}

// Why a wait for a window ended early: the program and all its
// descendants have ended.
std::wstring endedMessage(const Session& session) {
  DWORD code = 0;
  // A zero limit makes this a plain query: waitForWindow comes here only when nothing in the tree
  // is running any more.
  session.target.wait(0, code);
  return L"the program ended with exit code " + std::to_wstring(code);
}

// Prints one "window=" line per top-level window of the program.
void printWindows(const Session& session) {
  // Hidden windows are listed as well, whatever the search asked for, so that a window which
  // exists but was never shown can be recognized by visible=0.
  for (HWND window : topLevelWindows(session.target.processTree(), true)) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    printLine(L"window=" + hexHandle(window) + L" pid=" + std::to_wstring(process) +
              L" class=" + escapeValue(windowClass(window)) +
              L" visible=" + (IsWindowVisible(window) ? L"1" : L"0") +
              L" title=" + escapeValue(windowTitle(window)));
  }
}

// Polls the target's top-level windows until one matches the query.
HWND waitForWindow(const Session& session, const WindowQuery& query, bool includeHidden, DWORD ms,
                   std::wstring& error) {
  // The elapsed time is an unsigned difference of ticks, which stays right when the counter wraps:
  // from 0xFFFFFFF0 to 0x10 it gives 32 ms.
  DWORD startTick = GetTickCount();
  for (;;) {
    // The process tree is read anew in each round, so windows of children started during the wait
    // are found too. Looking comes before the two exits below, which means that even a limit of 0
    // gets one full look.
    for (HWND window : topLevelWindows(session.target.processTree(), includeHidden))
      if (windowMatches(window, query)) return window;
    // Only the end of the whole tree stops the wait early. A launcher may exit while the child
    // that will show the window is still running.
    if (!session.target.anyRunning()) {
      error = endedMessage(session);
      return nullptr;
    }
    if (GetTickCount() - startTick >= ms) {
      error = L"not found within " + std::to_wstring(ms) + L" ms";
      printWindows(session);  // what there was instead, for the test log
      return nullptr;
    }
    Sleep(kPollMs);
  }
}

// Polls until a window is destroyed or hidden.
bool waitUntilGone(HWND window, DWORD ms) {
  DWORD startTick = GetTickCount();
  // A hidden window counts as gone because programs often hide a dialog and keep it for later use.
  // With a limit of 0 this tests the window once and returns without sleeping.
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (GetTickCount() - startTick >= ms) return false;
    Sleep(kPollMs);
  }
  return true;
}

// Clicks a button the way the user would, which needs it visible and
// enabled. The click is posted: the program may open a modal loop in its
// handler, and the driver must not wait for that.
bool clickButton(HWND control, unsigned id, std::wstring& error) {
  // BM_CLICK does not itself stand for what a user could do, so visibility and the enabled state
  // are tested first. Both are read without a message to the program and work even while it is
  // busy.
  if (!IsWindowVisible(control)) {
    error = L"control " + std::to_wstring(id) + L" is hidden";
    return false;
  }
  if (!IsWindowEnabled(control)) {
    error = L"control " + std::to_wstring(id) + L" is disabled";
    return false;
  }
  // Success means only that the message was queued. The effect has to be awaited separately, as
  // cmdAnswerBox does with waitUntilGone.
  if (!PostMessageW(control, BM_CLICK, 0, 0)) {
    error = L"BM_CLICK: " + systemMessage(GetLastError());
    return false;
  }
  return true;
}

// Prefers the text the control itself reports and falls back to windowTitle when that read fails,
// so a listing still gets a line for a control that does not answer.
std::wstring textOrTitle(HWND window) {
  std::wstring text;
  if (readControlText(window, text)) return text;
  return windowTitle(window);
}

// Shared body of find-dialog and find-any, which differ only in whether hidden windows qualify.
// Query and limit are parsed before the wait, so a typing mistake fails at once and not after the
// full time.
bool findWith(Session& session, const std::vector<std::wstring>& args, bool includeHidden, std::wstring& error) {
  if (!requireStarted(session, error)) return false;
  WindowQuery query;
  if (!parseWindowQuery(args[0], query, error)) return false;
  DWORD ms = 0;
  if (!timeLimit(session, args, 1, ms, error)) return false;
  HWND window = waitForWindow(session, query, includeHidden, ms, error);
  if (!window) return false;
  // Set only on success: after a failed search the commands that follow still act on the dialog
  // found earlier.
  session.dialog = window;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  printValue(L"found", args[0]);
  printValue(L"title", windowTitle(window));
  // Printed only when the window belongs to a descendant and not to the started process itself,
  // for example when a setup program hands over to a child.
  if (process != session.target.id()) printValue(L"found-pid", std::to_wstring(process));
  return true;
}

// ============================================================================
// Handlers: processes
// ============================================================================

bool cmdRun(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  // Rebuilds one command line from the parsed words, quoting each only where needed: the words
  // app.exe and "a b" give app.exe "a b". The program name is part of the line, and the separate
  // program argument of start() stays empty.
  std::wstring line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += L' ';
    line += quoteArgument(args[i]);
  }
  if (!session.target.start(L"", line, session.directory, error)) return false;
  // A handle from the previous program must not be taken for a dialog of the new one. If the start
  // fails, the session keeps its current dialog.
  session.dialog = nullptr;
  printValue(L"pid", std::to_wstring(session.target.id()));
  return true;
}

bool cmdStart(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  // A given command line is passed on untouched and replaces the default entirely, including the
  // program name at its front. A script that wants the usual first argument has to write it into
  // the line itself.
  std::wstring line = args.size() > 1 ? args[1] : quoteArgument(args[0]);
  if (!session.target.start(args[0], line, session.directory, error)) return false;
  session.dialog = nullptr;
  printValue(L"pid", std::to_wstring(session.target.id()));
  return true;
}

bool cmdCwd(Session& session, const std::vector<std::wstring>& args, std::wstring&) {
  // Only stored here and handed over at the next run or start, so a running program is unaffected
  // and a bad path shows up no earlier than that. Without an argument the setting is cleared.
  session.directory = args.empty() ? L"" : args[0];
  return true;
}

// Without a value the variable is removed, and a failure of that is ignored, since removing one
// that does not exist leaves the wanted state anyway. A program already running keeps the
// environment it was started with.
bool cmdEnv(Session&, const std::vector<std::wstring>& args, std::wstring& error) {
  // Set in the driver itself: the programs it starts inherit it.
  if (!SetEnvironmentVariableW(args[0].c_str(), args.size() > 1 ? args[1].c_str() : nullptr) &&
      args.size() > 1) {
    error = systemMessage(GetLastError());
    return false;
  }
  return true;
}

bool cmdWait(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  if (!requireStarted(session, error)) return false;
  DWORD ms = 0;
  if (!timeLimit(session, args, 0, ms, error)) return false;
  DWORD code = 0;
  // Running out of time is a failure that also ends the whole tree, so no process is left behind
  // to disturb later steps. The number of killed processes is not reported here, unlike in
  // cmdKill.
  if (!session.target.wait(ms, code)) {
    printLine(L"timeout");
    session.target.killTree();
    error = L"the program did not end within " + std::to_wstring(ms) + L" ms; killed";
    return false;
  }
  session.dialog = nullptr;
  // The code is printed unsigned, so a program that returns -1 shows as exitcode=4294967295.
  printValue(L"exitcode", std::to_wstring(code));
  return true;
}

bool cmdKill(Session& session, const std::vector<std::wstring>&, std::wstring& error) {
  if (!requireStarted(session, error)) return false;
  // The current dialog is left set on purpose of the later checks: once its window has gone with
  // the process, wait-gone reports gone=1 where an empty session would give an error.
  printValue(L"killed", std::to_wstring(session.target.killTree()));
  return true;
}

bool cmdSuspend(Session& session, const std::vector<std::wstring>&, std::wstring& error) {
  if (!requireStarted(session, error)) return false;
  // Suspended threads answer no messages, so commands that send one run into its time limit until
  // cmdResume undoes this. Posted messages are merely queued.
  printValue(L"suspended", std::to_wstring(session.target.suspendTree(true)));
  return true;
}

bool cmdResume(Session& session, const std::vector<std::wstring>&, std::wstring& error) {
  if (!requireStarted(session, error)) return false;
  printValue(L"resumed", std::to_wstring(session.target.suspendTree(false)));
  return true;
}

bool cmdTimeout(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  // Parses straight into the session. That works because parseNumber writes nothing on failure, so
  // a bad argument leaves the former default in force.
  if (parseNumber(args[0], session.timeoutMs)) return true;
  error = L"bad time limit " + args[0];
  return false;
}

bool cmdSleep(Session&, const std::vector<std::wstring>& args, std::wstring& error) {
  DWORD ms = 0;
  if (!parseNumber(args[0], ms)) {
    error = L"bad time " + args[0];
    return false;
  }
  Sleep(ms);
  return true;
}

bool cmdWaitFile(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  DWORD ms = 0;
  if (!timeLimit(session, args, 1, ms, error)) return false;
  DWORD startTick = GetTickCount();
  // Any path with readable attributes ends the wait, directories included, and the file may still
  // be in the middle of being written. No started program is required, and its end does not cut
  // the wait short. A relative path is resolved against the driver's working directory, not
  // session.directory.
  while (GetFileAttributesW(args[0].c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - startTick >= ms) {
      error = args[0] + L" did not appear within " + std::to_wstring(ms) + L" ms";
      return false;
    }
    Sleep(kPollMs);
  }
  return true;
}

bool cmdEcho(Session&, const std::vector<std::wstring>& args, std::wstring&) {
  printValue(L"echo", args.empty() ? L"" : args[0]);
  return true;
}

// ============================================================================
// Handlers: windows
// ============================================================================

bool cmdFindDialog(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  return findWith(session, args, false, error);
}

bool cmdFindAny(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  return findWith(session, args, true, error);
}

bool cmdWaitGone(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  // Failure here has two meanings: a handle that is set but dead is the success case, while no
  // handle at all means nothing was ever found and stays an error.
  if (!requireDialog(session, error)) {
    if (session.dialog) {  // already destroyed: that is what was awaited
      session.dialog = nullptr;
      printValue(L"gone", L"1");
      return true;
    }
    return false;
  }
  DWORD ms = 0;
  if (!timeLimit(session, args, 0, ms, error)) return false;
  // Unlike cmdWait, a time-out here ends nothing: the program keeps running and the dialog stays
  // current, so the script can still inspect it.
  if (!waitUntilGone(session.dialog, ms)) {
    error = L"the dialog is still shown after " + std::to_wstring(ms) + L" ms";
    return false;
  }
  // A dialog that was only hidden is dropped as well, so later steps need a new search before they
  // can use it.
  session.dialog = nullptr;
  printValue(L"gone", L"1");
  return true;
}

bool cmdTitle(Session& session, const std::vector<std::wstring>&, std::wstring& error) {
  if (!requireDialog(session, error)) return false;
  printValue(L"title", windowTitle(session.dialog));
  return true;
}

bool cmdListWindows(Session& session, const std::vector<std::wstring>&, std::wstring& error) {
  if (!requireStarted(session, error)) return false;
  printWindows(session);
  return true;
}

bool cmdListControls(Session& session, const std::vector<std::wstring>&, std::wstring& error) {
  if (!requireDialog(session, error)) return false;
  for (HWND child : childWindows(session.dialog)) {
    // The mask shows ids as 16-bit values: a control with id -1 prints as 65535, the same 0xFFFF
    // that cmdAnswerBox looks up.
    printLine(L"control=" + std::to_wstring((unsigned)GetDlgCtrlID(child) & 0xFFFFu) +
              L" class=" + escapeValue(windowClass(child)) +
              L" visible=" + (IsWindowVisible(child) ? L"1" : L"0") +
              L" enabled=" + (IsWindowEnabled(child) ? L"1" : L"0") +
              L" text=" + escapeValue(textOrTitle(child)));
  }
  return true;
}

bool cmdText(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  unsigned id = 0;
  HWND control = requireControl(session, args[0], id, error);
  if (!control) return false;
  std::wstring text;
  // An unanswered read is an error of its own, so it cannot be confused with a control whose text
  // is empty.
  if (!readControlText(control, text)) {
    error = L"the program did not answer WM_GETTEXT";
    return false;
  }
  printValue(L"text." + std::to_wstring(id), text);
  return true;
}

// Reads a value of the control (`read`: false when the program did not
// answer) until `wanted` accepts it or the session's time limit is up, then
// prints it as <key>.<id>=. What a step reads after an action of its own (a
// posted click, a window that is still being drawn) is there only once the
// program has got to it.
template <class Read, class Wanted>
bool pollControl(const Session& session, HWND control, unsigned id, const wchar_t* key, Read read,
                 Wanted wanted, const std::wstring& expected, std::wstring& error) {
  DWORD startTick = GetTickCount();
  std::wstring value;
  for (;;) {
    // The first read happens before any time check, so a value that is already right succeeds even
    // with a limit of 0. A read that fails counts as "not yet" and is repeated, which lets a
    // program recover from being briefly busy.
    if (read(control, value) && wanted(value)) break;
    if (!IsWindow(control)) {
      error = L"the control is gone";
      return false;
    }
    if (GetTickCount() - startTick >= session.timeoutMs) {
      // Prints the last value read even on failure, so the log shows what was there instead. The
      // parentheses are needed: without them two character pointers would be added, which does not
      // compile.
      printValue(key + (L"." + std::to_wstring(id)), value);
      error = expected + L" did not appear within " + std::to_wstring(session.timeoutMs) + L" ms";
      return false;
    }
    Sleep(kPollMs);
  }
  printValue(key + (L"." + std::to_wstring(id)), value);
  return true;
}

bool cmdWaitText(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  unsigned id = 0;
  HWND control = requireControl(session, args[0], id, error);
  if (!control) return false;
  // The part may stand anywhere in the text and is compared with case. An empty part is contained
  // in any text, so it only waits for the first answered read.
  return pollControl(
      session, control, id, L"text", [](HWND c, std::wstring& v) { return readControlText(c, v); },
      [&](const std::wstring& v) { return v.find(args[1]) != std::wstring::npos; }, L"the text", error);
}

// visible|hidden,enabled|disabled[,checked] of a control.
std::wstring controlState(HWND control) {
  std::wstring state = IsWindowVisible(control) ? L"visible" : L"hidden";
  state += IsWindowEnabled(control) ? L",enabled" : L",disabled";
  // Only check boxes and radio buttons are asked for their check: a push
  // button's state is read from its styles alone, so a busy or suspended
  // program does not stall the reading.
  DWORD_PTR check = 0;
  // These low style bits mean a button type only for buttons. A multi-line edit field has
  // ES_MULTILINE, 4, which equals BS_RADIOBUTTON, so the class name is tested as well before the
  // check is asked for. When the program does not answer, or the box is in its third state,
  // ",checked" is left out.
  LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
  bool checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                   type == BS_AUTO3STATE || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  if (checkable && windowClass(control).find(L"Button") != std::wstring::npos &&
      SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_NORMAL, kMessageTimeoutMs, &check) &&
      check == BST_CHECKED)
    state += L",checked";
  return state;
}

bool cmdState(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  unsigned id = 0;
  HWND control = requireControl(session, args[0], id, error);
  if (!control) return false;
  printValue(L"state." + std::to_wstring(id), controlState(control));
  return true;
}

// The state a step expects after an action of its own (a posted click is
// handled when the program gets to it): polled until it is there.
bool cmdWaitState(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  unsigned id = 0;
  HWND control = requireControl(session, args[0], id, error);
  if (!control) return false;
  // The whole string must match, in the order controlState builds it: waiting for visible,enabled
  // does not succeed on a control that reads visible,enabled,checked.
  return pollControl(
      session, control, id, L"state",
      [](HWND c, std::wstring& v) {
        v = controlState(c);
        return true;
      },
      [&](const std::wstring& v) { return v == args[1]; }, L"the state " + args[1], error);
}

bool cmdProgress(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  unsigned id = 0;
  HWND control = requireControl(session, args[0], id, error);
  if (!control) return false;
  DWORD_PTR position = 0;
  // Position and arguments are plain numbers, so the message works across processes without shared
  // memory. The value is in the bar's own units. A script that expects a percentage has to know
  // the bar's range, which is not queried.
  if (!SendMessageTimeoutW(control, PBM_GETPOS, 0, 0, SMTO_NORMAL, kMessageTimeoutMs, &position)) {
    error = L"the program did not answer PBM_GETPOS";
    return false;
  }
  printValue(L"progress." + std::to_wstring(id), std::to_wstring((unsigned)position));
  return true;
}

bool cmdPress(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  unsigned id = 0;
  HWND control = requireControl(session, args[0], id, error);
  // The order of the two tests matters: clickButton must not see a null control, and
  // requireControl has already filled in the error in that case.
  if (!control || !clickButton(control, id, error)) return false;
  printValue(L"pressed", std::to_wstring(id));
  return true;
}

bool cmdCommand(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  unsigned id = 0;
  HWND control = requireControl(session, args[0], id, error);
  if (!control) return false;
  // Goes to the dialog directly, as if the control had notified it. Nothing checks whether the
  // control is visible or enabled, and the control itself receives nothing, so a check box does
  // not change its mark through this.
  PostMessageW(session.dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)control);
  printValue(L"command", std::to_wstring(id));
  return true;
}

bool cmdSetText(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  unsigned id = 0;
  HWND control = requireControl(session, args[0], id, error);
  if (!control) return false;
  // Leaving out the text clears the control.
  if (!writeControlText(control, args.size() > 1 ? args[1] : L"")) {
    error = L"the program did not answer WM_SETTEXT";
    return false;
  }
  return true;
}

bool cmdType(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  unsigned id = 0;
  HWND control = requireControl(session, args[0], id, error);
  if (!control) return false;
  // A combo box with an edit field takes the characters in that field.
  HWND edit = FindWindowExW(control, nullptr, L"Edit", nullptr);
  // From here on the messages go to the inner field. A plain edit control has no such child and is
  // used itself.
  if (edit) control = edit;
  // Typing continues the text: the caret goes to its end first.
  DWORD_PTR result = 0;
  // `result` first receives the text length and then serves as both ends of the selection, which
  // makes it an empty one, a caret behind the last character. If the length is not answered,
  // typing starts wherever the caret already is.
  if (SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kMessageTimeoutMs, &result))
    SendMessageTimeoutW(control, EM_SETSEL, result, result, SMTO_NORMAL, kMessageTimeoutMs, &result);
  // Each character is sent and answered before the next one, which keeps their order. If an answer
  // fails to come, the characters sent so far remain in the control.
  for (wchar_t c : args[1]) {
    if (!SendMessageTimeoutW(control, WM_CHAR, c, 1, SMTO_NORMAL, kMessageTimeoutMs, &result)) {
      error = L"the program did not answer WM_CHAR";
      return false;
    }
  }
  return true;
}

bool cmdClose(Session& session, const std::vector<std::wstring>&, std::wstring& error) {
  if (!requireDialog(session, error)) return false;
  // Only posted, since the program may ask something before it closes, or refuse. The session
  // keeps the dialog so that wait-gone can follow what becomes of it.
  PostMessageW(session.dialog, WM_CLOSE, 0, 0);
  return true;
}

bool cmdAnswerBox(Session& session, const std::vector<std::wstring>& args, std::wstring& error) {
  if (!requireStarted(session, error)) return false;
  unsigned id = 0;
  if (!parseControlId(args[0], id)) {
    error = L"bad button id " + args[0];
    return false;
  }
  DWORD ms = 0;
  if (!timeLimit(session, args, 1, ms, error)) return false;
  WindowQuery query;
  query.kind = WindowQuery::MessageBox;
  // The box is kept in a local variable and never becomes the current dialog, so after it is
  // answered the script goes on with the dialog it had before.
  HWND box = waitForWindow(session, query, false, ms, error);
  if (!box) {
    error = L"no message box: " + error;
    return false;
  }
  // Title, text and button label are read before the click, because the box and its controls no
  // longer exist afterwards. They also reach the log when the requested button turns out to be
  // missing.
  printValue(L"box-title", windowTitle(box));
  printValue(L"box-text", textOrTitle(findControl(box, 0xFFFF)));
  HWND button = findControl(box, id);
  if (!button) {
    error = L"the message box has no button " + std::to_wstring(id);
    return false;
  }
  printValue(L"box-button", textOrTitle(button));
  if (!clickButton(button, id, error)) return false;
  // The same limit applies a second time: with 1000 ms the box may take up to 1000 ms to appear
  // and as long again to disappear. Waiting here keeps a following answer-box from finding the
  // same box once more.
  if (!waitUntilGone(box, ms)) {
    error = L"the message box is still shown after pressing " + std::to_wstring(id);
    return false;
  }
  return true;
}

}  // namespace

// ============================================================================
// The table
// ============================================================================

const std::vector<Command>& commandTable() {
  // Built on the first call and never changed, so the pointers findCommand hands out stay valid.
  // Each row gives name, parameters, least and greatest argument count (-1 for no upper limit),
  // tail mode, handler and help. Handlers index args without checking, so a row's minimum must
  // cover each argument its handler reads unconditionally. A row with a tail needs a maximum of at
  // least 1, because stepArguments subtracts one from it.
  static const std::vector<Command> table = {
      {L"run", L"<exe> [args...]", 1, -1, Tail::None, cmdRun,
       L"start a program; the command line is built from the quoted words (no wait)"},
      {L"start", L"<exe> [command line]", 1, 2, Tail::Raw, cmdStart,
       L"start <exe> with exactly this command line (default: the quoted exe) (no wait)"},
      {L"cwd", L"[dir]", 0, 1, Tail::Text, cmdCwd, L"working directory of the programs started next"},
      {L"env", L"<name> [value]", 1, 2, Tail::Text, cmdEnv,
       L"set (or, without value, remove) an environment variable for the programs started next"},
      {L"wait", L"[ms]", 0, 1, Tail::None, cmdWait,
       L"wait for the program to end: exitcode=<32-bit>; on time-out prints timeout and kills it"},
      {L"kill", L"", 0, 0, Tail::None, cmdKill, L"end the program and its descendants: killed=<count>"},
      {L"suspend", L"", 0, 0, Tail::None, cmdSuspend,
       L"freeze every thread of the program (state still answers; text, press do not): suspended=<n>"},
      {L"resume", L"", 0, 0, Tail::None, cmdResume, L"let the frozen program go on: resumed=<n>"},
      {L"timeout", L"<ms>", 1, 1, Tail::None, cmdTimeout, L"default time limit of the waiting commands"},
      {L"sleep", L"<ms>", 1, 1, Tail::None, cmdSleep, L"pause"},
      {L"echo", L"[text]", 0, 1, Tail::Text, cmdEcho, L"print echo=<text>"},
      {L"wait-file", L"<path> [ms]", 1, 2, Tail::None, cmdWaitFile,
       L"wait until a file exists (lets the shell act, e.g. take a screenshot, between steps)"},
      {L"find-dialog", L"<title|~part|#NAME|#ids:a,b|#MSGBOX> [ms]", 1, 2, Tail::None, cmdFindDialog,
       L"wait for a visible top-level window of the program; it becomes the current dialog"},
      {L"find-any", L"<query> [ms]", 1, 2, Tail::None, cmdFindAny, L"find-dialog that also accepts hidden windows"},
      {L"wait-gone", L"[ms]", 0, 1, Tail::None, cmdWaitGone,
       L"wait until the current dialog is destroyed or hidden: gone=1"},
      {L"title", L"", 0, 0, Tail::None, cmdTitle, L"title=<title of the current dialog>"},
      {L"list-windows", L"", 0, 0, Tail::None, cmdListWindows, L"window=... lines for the program's windows"},
      {L"list-controls", L"", 0, 0, Tail::None, cmdListControls,
       L"control=<id> class= visible= enabled= text= lines for the current dialog"},
      {L"text", L"<id>", 1, 1, Tail::None, cmdText, L"text.<id>=<text of the control>"},
      {L"wait-text", L"<id> <part>", 2, 2, Tail::Text, cmdWaitText,
       L"wait until the control's text contains <part>: text.<id>=<text>"},
      {L"state", L"<id>", 1, 1, Tail::None, cmdState,
       L"state.<id>=visible|hidden,enabled|disabled[,checked]"},
      {L"wait-state", L"<id> <state>", 2, 2, Tail::None, cmdWaitState,
       L"wait until the control's state is <state> (as state prints it): state.<id>=<state>"},
      {L"progress", L"<id>", 1, 1, Tail::None, cmdProgress, L"progress.<id>=<position of a progress bar>"},
      {L"press", L"<id>", 1, 1, Tail::None, cmdPress, L"click a visible, enabled button (BM_CLICK, posted: what it changes is read with wait-state or wait-text): pressed=<id>"},
      {L"command", L"<id>", 1, 1, Tail::None, cmdCommand, L"post WM_COMMAND BN_CLICKED for a control to the dialog"},
      {L"set-text", L"<id> [text]", 1, 2, Tail::Text, cmdSetText, L"replace a control's text (WM_SETTEXT)"},
      {L"type", L"<id> <text>", 2, 2, Tail::Text, cmdType, L"send the text as WM_CHAR messages"},
      {L"close", L"", 0, 0, Tail::None, cmdClose, L"post WM_CLOSE to the current dialog"},
      {L"answer-box", L"<button> [ms]", 1, 2, Tail::None, cmdAnswerBox,
       L"wait for a message box, print box-title= box-text= box-button=, press the button"},
  };
  return table;
}

// Names match exactly, including case. An unknown name gives null, which the caller has to turn
// into its own message.
const Command* findCommand(const std::wstring& name) {
  for (const Command& command : commandTable())
    if (name == command.name) return &command;
  return nullptr;
}

// Turns the words of a step into the argument list a handler expects, folding surplus words into
// the last argument when the command has a tail. words[0] is the command name and must exist, or
// the subtraction below would wrap around.
bool stepArguments(const Command& command, const Step& step, std::vector<std::wstring>& args, std::wstring& error) {
  args.clear();
  size_t given = step.words.size() - 1;
  // With fewer words than the maximum the last parameter was not given, so there is no tail to
  // take and the words are copied as they are.
  if (command.tail == Tail::None || given < (size_t)command.maxArgs) {
    args.assign(step.words.begin() + 1, step.words.end());
  } else {
    // For wait-text 5 hello big world, four arguments meet a maximum of 2: `fixed` is 1, args gets
    // "5", `first` is 2, and tails[2] supplies the second argument.
    size_t fixed = command.maxArgs - 1;  // words before the tail
    args.assign(step.words.begin() + 1, step.words.begin() + 1 + fixed);
    size_t first = fixed + 1;            // index of the tail's first word
    // A text tail that is one quoted word is taken in its parsed form. A raw tail always comes
    // from `tails`, so cmdStart receives its command line as written.
    if (command.tail == Tail::Text && step.words.size() == first + 1 && step.quoted[first])
      args.push_back(step.words[first]);
    else
      args.push_back(step.tails[first]);
  }
  // A folded tail brings the count to exactly the maximum, so only commands without a tail can
  // have too many arguments, as in kill now. Too few are possible for both kinds.
  if ((int)args.size() < command.minArgs || (command.maxArgs >= 0 && (int)args.size() > command.maxArgs)) {
    error = std::wstring(L"usage: ") + command.name + L" " + command.params;
    return false;
  }
  return true;
}
