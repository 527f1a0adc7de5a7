// dlgprobe64.exe / dlgprobe32.exe: a small dialog program with which the
// Wine test bench checks itself and the test driver.
//
//   dlgprobe [exit code]
//
// Shows the dialog "dlgprobe 探针" built at run time (font "MS Shell Dlg"):
//   100 static  "中文标签：自解压"
//   101 edit    "initial"
//   102 checkbox "选项"
//   103 button  "禁用", disabled
//   1   button  "确定" (default)   2 button "取消"
// OK shows a message box, caption "dlgprobe 消息", text "输入：" followed by
// the edit's text and, when the checkbox is checked, a line "已选中", with
// OK and Cancel. OK in the box ends the program with the exit code
// (decimal, full 32 bits; default 1003); Cancel in the box returns to the
// dialog. Cancel in the dialog (or closing it) ends the program with 2.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

// ============================================================================
// The dialog template, built in memory
// ============================================================================

namespace {

class TemplateWriter {
 public:
  void word(WORD value) { words_.push_back(value); }
  void dword(DWORD value) {
    word(LOWORD(value));
    word(HIWORD(value));
  }
  void text(const wchar_t* value) {
    for (; *value; ++value) word(*value);
    word(0);
  }
  void alignDword() {
    if (words_.size() % 2) word(0);
  }
  // An item with a predefined class (0x0080 button, 0x0081 edit, 0x0082 static).
  void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD klass, const wchar_t* caption) {
    alignDword();
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    word(x);
    word(y);
    word(cx);
    word(cy);
    word(id);
    word(0xFFFF);
    word(klass);
    text(caption);
    word(0);  // no creation data
  }
  const DLGTEMPLATE* get() const { return (const DLGTEMPLATE*)words_.data(); }

 private:
  std::vector<WORD> words_;  // the template so far; its start is DWORD-aligned by the allocator
};

const WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

void buildTemplate(TemplateWriter& t) {
  t.dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
  t.dword(0);
  t.word(6);  // items
  t.word(0);
  t.word(0);
  t.word(200);
  t.word(90);
  t.word(0);  // no menu
  t.word(0);  // predefined dialog class
  t.text(L"dlgprobe 探针");
  t.word(9);
  t.text(L"MS Shell Dlg");
  t.item(SS_LEFT, 10, 10, 180, 12, 100, kStatic, L"中文标签：自解压");
  t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 26, 180, 14, 101, kEdit, L"initial");
  t.item(BS_AUTOCHECKBOX | WS_TABSTOP, 10, 46, 100, 12, 102, kButton, L"选项");
  t.item(BS_PUSHBUTTON | WS_DISABLED, 140, 46, 50, 14, 103, kButton, L"禁用");
  t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 84, 68, 50, 14, IDOK, kButton, L"确定");
  t.item(BS_PUSHBUTTON | WS_TABSTOP, 140, 68, 50, 14, IDCANCEL, kButton, L"取消");
}

// ============================================================================
// Behaviour
// ============================================================================

std::wstring controlText(HWND dialog, int id) {
  wchar_t buffer[1024] = {};
  GetDlgItemTextW(dialog, id, buffer, 1024);
  return buffer;
}

INT_PTR CALLBACK probeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        std::wstring text = L"输入：" + controlText(dialog, 101);
        if (IsDlgButtonChecked(dialog, 102) == BST_CHECKED) text += L"\n已选中";
        if (MessageBoxW(dialog, text.c_str(), L"dlgprobe 消息", MB_OKCANCEL | MB_ICONINFORMATION) == IDOK)
          EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  unsigned long code = 1003;
  if (argc > 1) code = (unsigned long)(wcstoll(argv[1], nullptr, 10) & 0xFFFFFFFFll);
  TemplateWriter writer;
  buildTemplate(writer);
  INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), writer.get(), nullptr, probeProc, 0);
  ExitProcess(result == IDOK ? (UINT)code : 2u);
}
