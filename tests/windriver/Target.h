// The program under test: the process the driver started and, found anew
// on each query, every process descended from it (an elevated copy, a setup
// program). Windows of all of them count as the target's windows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class Target {
 public:
  ~Target();

  // Starts a program. application may be empty (the first word of
  // commandLine is then searched as CreateProcessW does); directory may be
  // empty (the driver's current directory). Replaces a previous target,
  // which is left running. On failure error holds the system message.
  bool start(const std::wstring& application, const std::wstring& commandLine,
             const std::wstring& directory, std::wstring& error);

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }

  // Whether the started process itself is still running.
  bool running() const;

  // Waits up to timeoutMs for the started process to end; true when it
  // ended, with its full 32-bit exit code.
  bool wait(DWORD timeoutMs, DWORD& exitCode) const;

  // The started process and every process descended from it that is
  // still running (orphans whose parent has ended included).
  std::vector<DWORD> processTree() const;

  // Whether any process of the tree is running.
  bool anyRunning() const;

  // Ends the started process and all its descendants; returns how many
  // processes were ended.
  int killTree();

  // Suspends (or resumes) every thread of the tree; returns how many
  // threads changed. A suspended program keeps its windows, whose styles
  // can still be read, but answers no message until it is resumed.
  int suspendTree(bool suspend);

 private:
  HANDLE process_ = nullptr;  // handle of the started process; null before start
  DWORD id_ = 0;              // its process id; 0 before start
};

// A system error code as text ("5: Access is denied.").
std::wstring systemMessage(DWORD code);
