// The text panel over the browser control, and the container the control
// talks to (PanelSite: client site, in-place site, in-place frame and an
// empty IDispatch, all on one object with one reference count).
#include "ui/win/TextPanel.h"

#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <new>

#include "platform/Memory.h"
#include "platform/Strings.h"
#include "ui/HtmlDocument.h"

namespace {

const wchar_t kHostClassName[] = L"ZopHtmlClassName";
const DWORD kBrowserWaitMs = 10000;

inline const wchar_t* W(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }

// Takes one pending window message, if there is one, and dispatches it.
void dispatchPending() {
  MSG msg;
  // The peek makes sure that GetMessageW has a message and does not block, so the waiting loops
  // can keep to their time limits.
  if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// WM_NCCREATE carries the last argument of CreateWindowExW, the panel, and stores it in the
// window; WM_CREATE finds it there and has the panel build the browser. All of this happens before
// CreateWindowExW returns.
LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    CREATESTRUCTW* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_CREATE) {
    TextPanel* panel = reinterpret_cast<TextPanel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (panel != nullptr) panel->onHostCreated(window);
  }
  // Both messages go on to the default procedure: WM_NCCREATE must return TRUE or the window is
  // not created.
  return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// ===========================================================================
// PanelSite
// ===========================================================================

class PanelSite : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame, public IDispatch {
public:
  // The first reference belongs to the panel, which gives it up in closeBrowser.
  explicit PanelSite(HWND window) : references(1), host(window), control(nullptr), position() {}

  // ---- IUnknown (all four interfaces) ------------------------------------
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Each base has its own function table, so the casts matter. IUnknown is answered with the
    // same pointer every time, as COM compares objects by it.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
      *out = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceSite))
      *out = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceFrame))
      *out = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(iid, IID_IDispatch))
      *out = static_cast<IDispatch*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // A plain counter without interlocking, so the site has to stay on one thread.
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  STDMETHODIMP_(ULONG) Release() override {
    // Kept in a local, because the member is gone once the object is freed.
    ULONG count = --references;
    if (count == 0) {
      if (control != nullptr) control->Release();
      control = nullptr;
      // The object was built by placement new in a memAlloc block, so it is destroyed and freed in
      // two steps; delete would not match.
      this->~PanelSite();
      memFree(this);
    }
    return count;
  }

  // ---- IOleClientSite ------------------------------------------------------
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // ---- IOleWindow (site and frame) ----------------------------------------
  STDMETHODIMP GetWindow(HWND* window) override {
    if (!IsWindow(host)) return S_FALSE;
    *window = host;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // ---- IOleInPlaceSite -----------------------------------------------------
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT positionRect,
                                LPRECT clipRect, LPOLEINPLACEFRAMEINFO info) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame pointer is returned as a counted reference, which the control releases. A null
    // document window means that the frame is the document window too.
    AddRef();
    *document = nullptr;
    RECT client;
    // The control fills the host's whole client area, and nothing of it is clipped.
    GetClientRect(host, &client);
    *positionRect = client;
    *clipRect = client;
    info->cb = 20;
    info->fMDIApp = FALSE;
    info->hwndFrame = host;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // ---- IOleInPlaceUIWindow / IOleInPlaceFrame ------------------------------
  STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_OK; }

  // ---- IDispatch -----------------------------------------------------------
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    // Controls ask their container for ambient properties through this call; with this answer they
    // use their own defaults.
    return DISP_E_MEMBERNOTFOUND;
  }

  // ---- Operations of the panel ---------------------------------------------

  // Creates the control named by a class text (a ProgID is accepted),
  // gives it this site and initialises it.
  void createControl(const wchar_t* className) {
    CLSID clsid;
    // On this return and the next one control is null, which activate, closeControl and
    // onHostCreated test for.
    if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(className), &clsid))) return;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&control)))) {
      control = nullptr;
      return;
    }
    IOleObject* object = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
      // The control now holds references to the site while the site holds the control.
      // closeControl has to break this circle, or neither would be freed.
      object->SetClientSite(static_cast<IOleClientSite*>(this));
      object->Release();
    }
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      // A control with this interface must be initialised once before it is used, so this comes
      // before activate.
      persist->InitNew();
      persist->Release();
    }
  }

  // In-place activation, show and UI activation, in this order.
  void activate() {
    if (control == nullptr) return;
    IOleObject* object = nullptr;
    if (FAILED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) return;
    IOleClientSite* site = static_cast<IOleClientSite*>(this);
    // During these calls the control calls back into the site, for example GetWindowContext for
    // its window and rectangle.
    object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, host, &position);
    object->DoVerb(OLEIVERB_SHOW, nullptr, site, 0, host, &position);
    object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, host, &position);
    object->Release();
  }

  void closeControl() {
    if (control == nullptr) return;
    IOleObject* object = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
      object->Close(OLECLOSE_NOSAVE);
      // Makes the control drop its references to the site, so that the site's count can reach 0.
      object->SetClientSite(nullptr);
      object->Release();
    }
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    control->Release();
    // The null makes a second call do nothing and keeps the site's last Release from releasing the
    // control again.
    control = nullptr;
  }

  ULONG references; // starts at 1; the site frees itself at 0
  HWND host;        // the panel's host window
  IUnknown* control; // the browser control, or null
  RECT position;    // all zero; the control takes its place from GetWindowContext
};

// ===========================================================================
// TextPanel
// ===========================================================================

void TextPanel::showText(HINSTANCE moduleInstance, HWND control, const WChar* newText) {
  // The original control makes room for the browser and is shown again only when the plain text
  // takes its place.
  ShowWindow(control, SW_HIDE);
  WNDCLASSW windowClass;
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = hostWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = moduleInstance;
  windowClass.hIcon = nullptr;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kHostClassName;
  RegisterClassW(&windowClass); // already registered by an earlier call: fine
  instance = moduleInstance;
  // Has to be set before the host window is created, because onHostCreated reads it during that
  // call.
  text = newText;

  RECT rect;
  GetWindowRect(control, &rect);
  HWND parent = GetParent(control);
  // Screen coordinates become the parent's, as a child window needs them. With exactly two points
  // the call treats them as a rectangle and keeps left and right in order in a mirrored dialog.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);

  // The old control is closed while its host window still exists.
  closeBrowser();
  // As a child window, the host may already have gone with its parent dialog.
  if (hostWindow != nullptr && IsWindow(hostWindow)) DestroyWindow(hostWindow);
  hostWindow = nullptr;

  // Inset by one pixel on each side: a control at 10 that is 200 wide gives a host at 11 that is
  // 198 wide. When the call returns, onHostCreated has set hostWindow and, if all went well,
  // browser.
  CreateWindowExW(0, kHostClassName, nullptr, WS_CHILD, rect.left + 1, rect.top, rect.right - rect.left - 2,
                  rect.bottom - rect.top, parent, nullptr, moduleInstance, this);
  if (browser != nullptr) {
    // The host is created without WS_VISIBLE, so a failed browser never leaves an empty window on
    // the dialog.
    ShowWindow(hostWindow, SW_SHOW);
    UpdateWindow(hostWindow);
    if (zoomPercent > 100) applyZoom();
  } else if (control != nullptr && newText != nullptr) {
    // Without the browser the text goes to the original control as plain text; the converted copy
    // belongs to this method.
    WChar* plain = htmlToPlain(newText);
    if (plain != nullptr) {
      ShowWindow(control, SW_SHOW);
      SetWindowTextW(control, W(plain));
      memFree(plain);
    }
  }
  // The text is only borrowed: the license dialog frees it right after this call.
  text = nullptr;
}

void TextPanel::destroyHost() {
  // Only the window goes here; browser and site are closeBrowser's business.
  if (hostWindow != nullptr) DestroyWindow(hostWindow);
  hostWindow = nullptr;
}

void TextPanel::closeBrowser() {
  // The panel's browser pointer goes first, then the control, and last the panel's reference to
  // the site. With the pointers null, a further call does nothing.
  if (browser != nullptr) browser->Release();
  browser = nullptr;
  if (site != nullptr) {
    site->closeControl();
    site->Release();
  }
  site = nullptr;
}

void TextPanel::onHostCreated(HWND window) {
  hostWindow = window;
  // Taken from memAlloc to match the memFree in PanelSite's Release.
  void* block = memAlloc(sizeof(PanelSite));
  if (block == nullptr) return;
  site = new (block) PanelSite(window);
  site->createControl(L"Shell.Explorer");
  site->activate();
  if (site->control == nullptr ||
      FAILED(site->control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) {
    // A null browser is how showText learns that it has to fall back to plain text.
    browser = nullptr;
    return;
  }
  VARIANT empty;
  VariantInit(&empty);
  BSTR blank = SysAllocString(L"about:blank");
  // The blank page gives the browser a document object, which writeDocument waits for and then
  // fills. The empty variants stand for the optional arguments.
  browser->Navigate(blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);
  writeDocument(text != nullptr ? text : u"");
}

// Builds the document, puts its UTF-8 bytes into a global memory block and
// loads it into the browser through a stream over that block.
void TextPanel::writeDocument(const WChar* documentText) {
  WChar* document = buildHtmlDocument(documentText);
  if (document == nullptr) return; // the page stays blank
  size_t length = strLength(document);
  size_t size = documentBlockSize(length);
  // The stream covers the whole block, so bytes the encoder does not use must be zero.
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, size);
  if (block != nullptr) encodeDocument(document, length, static_cast<uint8_t*>(GlobalLock(block)));
  if (block != nullptr) GlobalUnlock(block);
  memFree(document);
  IStream* stream = nullptr;
  // TRUE passes the block to the stream, which frees it with its last reference; only if this call
  // fails is the block freed here. With a null block the stream makes an empty one of its own.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    if (block != nullptr) GlobalFree(block);
    return;
  }

  // Wait (dispatching messages) until the browser has its document.
  IDispatch* page = nullptr;
  DWORD start = GetTickCount();
  while (FAILED(browser->get_Document(&page)) || page == nullptr) {
    // The unsigned difference survives the counter's wrap: from 0xFFFFFF00 to 0x00000100 it gives
    // 512 ms.
    if (GetTickCount() - start > kBrowserWaitMs) break;
    dispatchPending();
  }
  // This reference only showed that a document exists; it is fetched anew below, where a wait that
  // timed out ends without loading anything.
  if (page != nullptr) page->Release();
  page = nullptr;
  if (SUCCEEDED(browser->get_Document(&page)) && page != nullptr) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(page->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      persist->InitNew();
      persist->Load(stream);
      persist->Release();
    }
    page->Release();
  }
  stream->Release();
}

// Waits for the page to complete, then asks for the 150 % optical zoom.
void TextPanel::applyZoom() {
  DWORD start = GetTickCount();
  // If the page is not complete in time, the zoom is requested all the same.
  while (GetTickCount() - start <= kBrowserWaitMs) {
    READYSTATE state = READYSTATE_UNINITIALIZED;
    if (SUCCEEDED(browser->get_ReadyState(&state)) && state == READYSTATE_COMPLETE) break;
    dispatchPending();
  }
  VARIANT zoom;
  VariantInit(&zoom);
  zoom.vt = VT_I4;
  // A fixed value: showText calls this for any zoomPercent above 100, so 125 leads to 150 as well.
  zoom.lVal = 150;
  browser->ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &zoom, nullptr);
}
