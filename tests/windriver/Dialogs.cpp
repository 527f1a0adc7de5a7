// Finding and reading the windows of the program under test.
#include "Dialogs.h"

#include <algorithm>
#include <cwctype>

// ============================================================================
// Signatures of the module's dialogs
// ============================================================================

namespace {

// Turns a textual window query into a kind plus rules, and tests live windows against it.
// parseWindowQuery sorts the text into a title, a message box or a signature, taking signature
// rules from the built-in table or from an id list; windowMatches then checks one window against
// the parsed query through findControl, windowClass and windowTitle. Candidate windows come from
// topLevelWindows, which gathers handles in an EnumWindows callback. Apart from constant tables
// nothing is kept between calls, so each test reads the window's present state.
struct BuiltinSignature {
  const wchar_t* name;
  std::vector<ControlRule> rules;
};

const wchar_t* const kStatic = L"Static";
const wchar_t* const kEdit = L"Edit";
const wchar_t* const kButton = L"Button";

// Each signature is chosen so that no other dialog of the module matches
// it: the three small dialogs with controls 101, 102, 1 and 2 differ in the
// class and style of 101 and 102.
const std::vector<BuiltinSignature>& builtinSignatures() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid. Among the small dialogs, an edit as 102 means RENAMEDLG and a button as 102 means
  // ASKNEXTVOL; GETPASSWORD1 and LICENSEDLG share a static 102 and are told apart by the password
  // or multiline style of 101.
  static const std::vector<BuiltinSignature> table = {
      {L"STARTDLG",
       {{101, kStatic, 0}, {102, L"ComboBox", 0}, {103, kButton, 0}, {104, nullptr, 0}, {105, kStatic, 0},
        {106, L"msctls_progress32", 0}, {107, kStatic, 0}, {1, kButton, 0}, {2, kButton, 0}}},
      {L"REPLACEFILEDLG",
       {{101, kEdit, 0}, {102, kStatic, 0}, {103, kStatic, 0}, {104, kStatic, 0}, {105, kStatic, 0},
        {106, kStatic, 0}, {107, kStatic, 0}, {108, kButton, 0}, {109, kButton, 0}, {110, kButton, 0},
        {111, kButton, 0}, {112, kButton, 0}, {113, kButton, 0}}},
      {L"RENAMEDLG", {{101, kEdit, ES_READONLY}, {102, kEdit, 0}, {1, kButton, 0}, {2, kButton, 0}}},
      {L"GETPASSWORD1", {{101, kEdit, ES_PASSWORD}, {102, kStatic, 0}, {1, kButton, 0}, {2, kButton, 0}}},
      {L"ASKNEXTVOL", {{101, kEdit, 0}, {102, kButton, 0}, {1, kButton, 0}, {2, kButton, 0}}},
      {L"LICENSEDLG", {{101, nullptr, ES_MULTILINE}, {102, kStatic, 0}, {1, kButton, 0}, {2, kButton, 0}}},
  };
  return table;
}

bool endsWithNoCase(const std::wstring& text, const std::wstring& suffix) {
  // Must come first: with a longer suffix, text.end() - suffix.size() would point before the start
  // of the text.
  if (suffix.size() > text.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                    [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

bool equalsNoCase(const std::wstring& a, const std::wstring& b) {
  // With equal lengths the suffix covers the whole text, so the suffix test becomes a full
  // comparison.
  return a.size() == b.size() && endsWithNoCase(a, b);
}

}  // namespace

// ============================================================================
// Queries
// ============================================================================

bool parseControlId(const std::wstring& text, unsigned& id) {
  static const struct {
    const wchar_t* name;
    unsigned id;
  } names[] = {{L"IDOK", IDOK},         {L"IDCANCEL", IDCANCEL}, {L"IDABORT", IDABORT},
               {L"IDRETRY", IDRETRY},   {L"IDIGNORE", IDIGNORE}, {L"IDYES", IDYES},
               {L"IDNO", IDNO},         {L"IDCLOSE", IDCLOSE},   {L"IDHELP", IDHELP},
               {L"IDTRYAGAIN", IDTRYAGAIN}, {L"IDCONTINUE", IDCONTINUE}};
  for (const auto& n : names) {
    if (equalsNoCase(text, n.name)) {
      id = n.id;
      return true;
    }
  }
  // An empty text would pass the check below, because wcstoul consumes nothing and leaves end at
  // the terminator; it would then count as id 0.
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  unsigned long value = wcstoul(text.c_str(), &end, 0);
  // The whole text must be a number: "12a" stops at the "a" and is refused, with id left
  // untouched.
  if (*end != L'\0') return false;
  id = (unsigned)value;
  return true;
}

bool parseWindowQuery(const std::wstring& wanted, WindowQuery& query, std::wstring& error) {
  // Clears what an earlier parse left, since the id list below appends to rules.
  query = WindowQuery();
  // A lone "~" has no part to search for and falls through to the exact title "~".
  if (wanted.size() > 1 && wanted[0] == L'~') {
    query.kind = WindowQuery::TitlePart;
    query.text = wanted.substr(1);
    return true;
  }
  // An empty query also lands here and matches windows whose title is empty.
  if (wanted.empty() || wanted[0] != L'#') {
    query.kind = WindowQuery::Title;
    query.text = wanted;
    return true;
  }
  std::wstring name = wanted.substr(1);
  query.name = wanted;
  if (equalsNoCase(name, L"MSGBOX")) {
    query.kind = WindowQuery::MessageBox;
    return true;
  }
  query.kind = WindowQuery::Signature;
  // This prefix is case-sensitive, unlike MSGBOX and the built-in names.
  if (name.compare(0, 4, L"ids:") == 0) {
    size_t pos = 4;
    // "<=" gives an empty last item its turn, so "#ids:" and "#ids:1," fail in parseControlId
    // instead of passing with fewer rules. For "ids:1,2" (size 7) pos goes 4, 6, 8 and the loop
    // ends after two rules.
    while (pos <= name.size()) {
      size_t comma = name.find(L',', pos);
      if (comma == std::wstring::npos) comma = name.size();
      unsigned id = 0;
      if (!parseControlId(name.substr(pos, comma - pos), id)) {
        error = L"bad control id list in " + wanted;
        return false;
      }
      query.rules.push_back({id, nullptr, 0});
      pos = comma + 1;
    }
    return true;
  }
  for (const auto& signature : builtinSignatures()) {
    if (equalsNoCase(name, signature.name)) {
      query.rules = signature.rules;
      return true;
    }
  }
  error = L"unknown dialog name " + wanted;
  return false;
}

std::wstring builtinDialogNames() {
  std::wstring names;
  for (const auto& signature : builtinSignatures()) names += (names.empty() ? L"#" : L" #") + std::wstring(signature.name);
  return names;
}

std::wstring windowClass(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring windowTitle(HWND window) {
  int length = GetWindowTextLengthW(window);
  std::wstring title(length + 1, L'\0');
  int got = GetWindowTextW(window, &title[0], length + 1);
  // GetWindowTextW returns the length without the terminator, so this drops the extra character
  // and any surplus if the title shrank after its length was read.
  title.resize(got > 0 ? got : 0);
  return title;
}

std::vector<HWND> childWindows(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

HWND findControl(HWND dialog, unsigned id) {
  for (HWND child : childWindows(dialog)) {
    unsigned childId = (unsigned)GetDlgCtrlID(child);
    // Ids that fit in 16 bits are also compared with the low word alone: a control created with id
    // -1 reports 0xFFFFFFFF and is still found as 0xFFFF, which isMessageBox relies on. Larger ids
    // must match exactly. With duplicate ids the first child in z-order wins.
    if (childId == id || (id <= 0xFFFF && (childId & 0xFFFF) == id)) return child;
  }
  return nullptr;
}

bool isMessageBox(HWND window) {
  if (windowClass(window) != L"#32770") return false;
  HWND text = findControl(window, 0xFFFF);
  return text && endsWithNoCase(windowClass(text), kStatic);
}

static bool controlMatches(HWND dialog, const ControlRule& rule) {
  HWND control = findControl(dialog, rule.id);
  if (!control) return false;
  if (rule.klass && !endsWithNoCase(windowClass(control), rule.klass)) return false;
  DWORD style = (DWORD)GetWindowLongPtrW(control, GWL_STYLE);
  // All bits of the rule must be present and further bits are ignored; a rule style of 0 therefore
  // accepts any control.
  return (style & rule.style) == rule.style;
}

bool windowMatches(HWND window, const WindowQuery& query) {
  switch (query.kind) {
    case WindowQuery::Title:
      return windowTitle(window) == query.text;
    case WindowQuery::TitlePart:
      return windowTitle(window).find(query.text) != std::wstring::npos;
    case WindowQuery::MessageBox:
      return isMessageBox(window);
    case WindowQuery::Signature:
      if (windowClass(window) != L"#32770") return false;
      // all_of is true for an empty list, but a signature query that parseWindowQuery accepted has
      // at least one rule, so a bare #32770 dialog does not match by default.
      return std::all_of(query.rules.begin(), query.rules.end(),
                         [window](const ControlRule& rule) { return controlMatches(window, rule); });
  }
  return false;
}

// ============================================================================
// Enumeration and texts
// ============================================================================

namespace {

struct EnumState {
  const std::vector<DWORD>* processes;
  bool includeHidden;
  std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM param) {
  // The state lives on the stack of topLevelWindows; that is enough because EnumWindows makes its
  // callbacks before it returns.
  EnumState& state = *(EnumState*)param;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // Windows of other processes are skipped with TRUE, since FALSE would end the whole enumeration.
  if (std::find(state.processes->begin(), state.processes->end(), process) == state.processes->end()) return TRUE;
  if (!state.includeHidden && !IsWindowVisible(window)) return TRUE;
  state.found.push_back(window);
  return TRUE;
}

}  // namespace

std::vector<HWND> topLevelWindows(const std::vector<DWORD>& processes, bool includeHidden) {
  EnumState state{&processes, includeHidden, {}};
  if (!processes.empty()) EnumWindows(collectWindow, (LPARAM)&state);
  return state.found;
}

bool readControlText(HWND control, std::wstring& text) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kMessageTimeoutMs, &length))
    return false;
  std::wstring buffer(length + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXT, length + 1, (LPARAM)&buffer[0], SMTO_NORMAL, kMessageTimeoutMs,
                           &got))
    return false;
  // The copied count excludes the terminator. The text may have changed between the two messages,
  // so the smaller count decides what is kept.
  buffer.resize(std::min<size_t>(got, length));
  // Assigned only after both messages were answered, so a time-out leaves the caller's text as it
  // was.
  text = buffer;
  return true;
}

bool writeControlText(HWND control, const std::wstring& text) {
  DWORD_PTR result = 0;
  // Success means that the message was answered in time; the control's own reply in result is not
  // examined.
  return SendMessageTimeoutW(control, WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_NORMAL, kMessageTimeoutMs,
                             &result) != 0;
}
