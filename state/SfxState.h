// SfxState: the process-wide record of the driver's settings (from the
// command line, the elevation block and the script) and of the run's flags,
// shared by the driver, the script and the dialogs. All fields start zero,
// false or empty (zero-filled storage is its initial state). It sits below
// the script and the interface: this header is how they reach the state of
// the run, without including the driver.
#pragma once

#include "crypt/ProtectedPassword.h"
#include "platform/Types.h"

enum : uint32_t { kElevationBlockSize = 22528 };

struct SfxState {
  WChar modulePath[kNameSize];        // full path of the program's own file
  WChar destPath[kNameSize];          // "-d": destination; empty = none
  WChar setupParams[kNameSize];       // "-sp": parameters for the Setup program
  ProtectedPassword cmdPassword;      // "-p": the command-line password
  ProtectedPassword dialogPassword;   // the last password entered in the dialog
  bool elevated;                      // "-el": started elevated by another instance
  uint32_t silentMode;                // 0 interactive, 1 hidden, 2 progress only
  bool silentFromCommandLine;         // a silent switch was on the command line
  bool overwriteAll;                  // replace existing files without asking
  bool skipExisting;                  // leave existing files without asking
  bool freshenOnly;                   // script Update "F"
  bool updateOnly;                    // script Update "U"
  bool tempMode;                      // extract into a new temporary folder
  bool keepTempFolder;                // the temporary folder is not removed
  WChar tempFolder[kNameSize];        // full path of the temporary folder this run
                                      // created; empty = none (nothing to remove)
  bool savePathEnabled;               // remember the destination in the registry
  WChar savePathValueName[kNameSize]; // registry value named by the Path result
  bool installerLook;                 // Setup or Presetup present: "安装" captions
  bool setupCodeEnabled;              // setup exit code becomes the process's
  WChar* scriptText;                  // the archive comment (owned), read once
  uint32_t scriptLength;              // its length in units; > 0 when owned
  WChar* htmlText;                    // accumulated HTML of Text blocks (owned) or null
  WChar* licenseText;                 // License text (owned) or null
  uint8_t elevationBlock[kElevationBlockSize];
  void* appIcon;                      // icon resource 100, or null
  void* appBitmap;                    // bitmap resource 101, or null
  void* startPanel;                   // TextPanel objects while the start dialog runs
  void* licensePanel;
  void* ownerWindow;                  // owner of message boxes, set when the dialog opens
  void* progressWindow;               // the start dialog while it shows progress
  bool cancelled;                     // user break
  bool extracting;                    // extraction is running
  bool finished;                      // the run was ended by a fatal error
  bool closeOnly;                     // OK now only closes the window
  bool logActive;                     // the start window shows the log
  uint32_t setupExitCode;             // largest setup exit code + 1000; 0 = none
  uint32_t exitDelayMs;               // pause before the process ends
  void* elevatedChild;                // process handle of the elevated instance
  bool elevatedChildEnded;            // the elevated instance was waited for to its end
  uint32_t elevatedExitCode;          // its exit code, once elevatedChildEnded
};

extern SfxState sfx;
