// Finding and reading the windows of the program under test.
//
// A window does not remember which dialog template it was made from, so a
// dialog template is recognised by a signature: the control ids it must
// have, each with a window class (matched case-insensitively at the end of
// the class name, so that versioned common-control names also match) and
// style bits it must carry. The signatures of the module's dialogs are
// built in ("#STARTDLG", "#REPLACEFILEDLG", ...); "#ids:1,2,101" gives an
// ad-hoc signature by ids alone, and "#MSGBOX" is any message box (a
// dialog of class #32770 with the message box's text control, id 0xFFFF).
// Any other query is a window title, exact, or a part of it when it starts
// with "~". Titles are not used for the module's dialogs because a message
// table may translate them; control ids stay.
//
// Control texts are read and written with WM_GETTEXT / WM_SETTEXT sent
// with a time-out, which the system marshals between processes; the title
// of a top-level window is read without a message (GetWindowTextW), so it
// can be read while the program is busy.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ControlRule {
  unsigned id;            // the control id
  const wchar_t* klass;   // required class name suffix; null = any class
  DWORD style;            // style bits that must all be set
};

struct WindowQuery {
  enum Kind { Title, TitlePart, Signature, MessageBox } kind = Title;
  std::wstring text;                // title or title part
  std::wstring name;                // signature name, for messages
  std::vector<ControlRule> rules;   // signature rules
};

// Parses a query as described above; false with an error for a "#" name
// that is neither built in nor a valid "#ids:" list.
bool parseWindowQuery(const std::wstring& wanted, WindowQuery& query, std::wstring& error);

// The names of the built-in signatures, space-separated with their "#".
std::wstring builtinDialogNames();

// Whether a top-level window matches the query.
bool windowMatches(HWND window, const WindowQuery& query);

// Top-level windows of the given processes, in z-order (topmost first).
std::vector<HWND> topLevelWindows(const std::vector<DWORD>& processes, bool includeHidden);

// Direct child windows of a window, in z-order.
std::vector<HWND> childWindows(HWND parent);

// The direct child with this control id, or null.
HWND findControl(HWND dialog, unsigned id);

std::wstring windowClass(HWND window);
std::wstring windowTitle(HWND window);
bool isMessageBox(HWND window);

// Reads or replaces a control's text through messages; false when the
// program did not answer within the time-out.
bool readControlText(HWND control, std::wstring& text);
bool writeControlText(HWND control, const std::wstring& text);

// Parses a control id: decimal, 0x hexadecimal, or a button name IDOK,
// IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO, IDCLOSE, IDHELP,
// IDTRYAGAIN, IDCONTINUE.
bool parseControlId(const std::wstring& text, unsigned& id);

// How long the driver waits for the program to answer one message.
const UINT kMessageTimeoutMs = 5000;
