// TextPanel: shows the script's text over a dialog's text control — in the
// system's web browser control ("Shell.Explorer", hosted in place in a
// child window of class "ZopHtmlClassName"), or, when that control cannot
// be created, as plain text in the dialog's own control. The document is
// the one of ui/HtmlDocument.h.
//
// A panel is zero-filled storage until used (no constructor runs); the
// main routine owns two of them for the lifetime of the start dialog.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "platform/Types.h"

struct IWebBrowser2;
class PanelSite;

class TextPanel {
public:
  // Shows `text` over `control`, replacing what an earlier call showed.
  void showText(HINSTANCE moduleInstance, HWND control, const WChar* text);
  // Destroys the host window (the browser objects stay until closeBrowser).
  void destroyHost();
  // Releases the browser and closes the control.
  void closeBrowser();

  // Called from the host window's WM_CREATE: sets up the browser and loads
  // the document.
  void onHostCreated(HWND window);

  HINSTANCE instance;    // the module instance; set by showText
  HWND hostWindow;       // the host child window, or null
  PanelSite* site;       // the container of the current browser control, or null
  IWebBrowser2* browser; // the control's IWebBrowser2, or null
  const WChar* text;     // the text of the running showText call (owned by its caller)
  uint32_t zoomPercent;  // display scale in percent (100 at 96 pixels per inch)

private:
  void writeDocument(const WChar* documentText);
  void applyZoom();
};
