// The dialog hook: reading direction, translation and scaling of dialogs.
#include "ui/win/DialogHook.h"

#include "platform/Memory.h"
#include "platform/Strings.h"
#include "ui/DialogScale.h"
#include "ui/MessageTable.h"

// Prepares a dialog on two of its own messages: the reading direction at WM_SETFONT, texts and
// sizes at WM_INITDIALOG. Texts and percentages are looked up in the message table under the
// dialog's name, and the rightToLeft flag has to be set before the first dialog is created.
// Localizing resizes the dialog before its controls, because each control is placed relative to
// the dialog's new rectangle.
extern HINSTANCE moduleInstance;

namespace {

inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(WChar* s) { return reinterpret_cast<wchar_t*>(s); }

// The walk over a dialog's controls stops after this many.
const int kMaxChildren = 512;

ScaleRect toScaleRect(const RECT& r) { return ScaleRect{r.left, r.top, r.right, r.bottom}; }

// Replaces a window's text by its translation (empty texts are left alone).
void translateWindowText(HWND window, const WChar* dialogName, int capacity) {
  WChar* text = static_cast<WChar*>(memAlloc((size_t)capacity * sizeof(WChar)));
  if (text == nullptr) return;
  // The length test also keeps the translation of the empty text, which holds the percentages,
  // from appearing on a control.
  if (GetWindowTextW(window, W(text), capacity) > 0 &&
      translateText(text, (size_t)capacity, '$', dialogName))
    SetWindowTextW(window, W(text));
  memFree(text);
}

} // namespace

void dialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const WChar* dialogName) {
  // WM_SETFONT reaches the dialog before its controls are created, so they inherit the mirrored
  // layout; at WM_INITDIALOG they would exist already.
  if (message == WM_SETFONT) {
    if (messageTable.rightToLeft) {
      LONG_PTR style = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
      SetWindowLongPtrW(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
    }
  } else if (message == WM_INITDIALOG) {
    localizeDialog(dialog, dialogName, false);
  }
}

void localizeDialog(HWND dialog, const WChar* dialogName, bool childrenOnly) {
  // 1: the percentages.
  WChar scale[512];
  translateText(u"", scale, 512, '$', dialogName);
  int32_t horizontal, vertical;
  // Without usable percentages only the texts change.
  bool scaled = parseScalePercent(scale, &horizontal, &vertical);

  // 2: window and client rectangles.
  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  DialogFrame frame = measureFrame(toScaleRect(window), toScaleRect(client));

  // 3: the dialog itself, centred on its old place when it is centred.
  if (scaled && !childrenOnly) {
    ScaleRect r = scaledDialogRect(toScaleRect(window), toScaleRect(client), horizontal, vertical);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // Without DS_CENTER the dialog keeps its corner, and r.left and r.top are ignored.
    if ((GetWindowLongPtrW(dialog, GWL_STYLE) & DS_CENTER) == 0) flags |= SWP_NOMOVE;
    SetWindowPos(dialog, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    // The controls moved along with the dialog. If its left edge went from 100 to 80, a control at
    // 110 is now at 90: its offset is 10 from the new edge, but -10 from the old one.
    GetWindowRect(dialog, &window);
  }

  // 4: the title.
  if (!childrenOnly) translateWindowText(dialog, dialogName, kNameSize);

  // 5-6: the controls.
  int32_t titleHeight = frame.frameHeight - GetSystemMetrics(SM_CYDLGFRAME);
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int count = 0; child != nullptr && count < kMaxChildren; count++) {
    translateWindowText(child, dialogName, 512);
    if (scaled) {
      RECT r;
      GetWindowRect(child, &r);
      ScaleRect s = scaledChildRect(toScaleRect(r), toScaleRect(window), frame.frameWidth,
                                    titleHeight, horizontal, vertical);
      MoveWindow(child, s.left, s.top, s.right - s.left, s.bottom - s.top, TRUE);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

void detectReadingDirection() {
  // The resource is only looked up, not loaded; when it exists, the table is not asked.
  if (FindResourceW(moduleInstance, L"RTL", MAKEINTRESOURCEW(5) /* RT_DIALOG */) != nullptr)
    messageTable.rightToLeft = true;
  else
    messageTable.rightToLeft = tableSaysRightToLeft();
}
