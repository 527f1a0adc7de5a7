// The program under test and its descendant processes.
#include "Target.h"

#include <tlhelp32.h>

#include <algorithm>
#include <utility>

// Starts the program under test and waits for, ends or suspends it, the last two together with its
// descendants. Target owns the handle process_, with id_ as its process id; a successful start
// replaces both and the destructor closes the handle. processTree builds its list from a new
// snapshot on each call, and killTree, suspendTree and anyRunning work from that list. While
// process_ is null, waiting fails and the tree is empty.
std::wstring systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, (wchar_t*)&text, 0, nullptr);
  std::wstring result = std::to_wstring(code);
  if (text) {
    std::wstring message = text;
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
      message.pop_back();
    result += L": " + message;
  }
  return result;
}

Target::~Target() {
  if (process_) CloseHandle(process_);
}

bool Target::start(const std::wstring& application, const std::wstring& commandLine,
                   const std::wstring& directory, std::wstring& error) {
  // CreateProcessW may write into the command line, so it gets a modifiable, terminated copy.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  BOOL ok = CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr,
                           FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                           directory.empty() ? nullptr : directory.c_str(), &startup, &info);
  if (!ok) {
    error = systemMessage(GetLastError());
    return false;
  }
  CloseHandle(info.hThread);
  // The old handle is given up only after the new start succeeded, so a failed start keeps the
  // previous process tracked. Closing the handle does not end that process.
  if (process_) CloseHandle(process_);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
  return true;
}

bool Target::running() const {
  // A zero time-out only polls: the handle becomes signalled at exit, so WAIT_TIMEOUT means still
  // running.
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool Target::wait(DWORD timeoutMs, DWORD& exitCode) const {
  if (!process_) return false;
  if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
  exitCode = 0;
  GetExitCodeProcess(process_, &exitCode);
  return true;
}

std::vector<DWORD> Target::processTree() const {
  std::vector<DWORD> tree;
  if (!process_) return tree;
  std::vector<std::pair<DWORD, DWORD>> all;  // (process, parent)
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
      all.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    CloseHandle(snapshot);
  }
  // The root counts only while it runs, its descendants are found through
  // the parent ids the snapshot still records for orphans.
  std::vector<DWORD> known{id_};
  // Passes repeat until one adds nothing, because a child may be listed before its parent. With
  // root 10 and the entries (30, parent 20), (20, parent 10), the first pass adds 20, the second
  // 30, and the third ends the loop.
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto& p : all) {
      // Leaving out the driver itself keeps killTree and suspendTree from stopping the process
      // that runs them.
      if (p.first == GetCurrentProcessId() || p.first == 0) continue;
      if (std::find(known.begin(), known.end(), p.second) != known.end() &&
          std::find(known.begin(), known.end(), p.first) == known.end()) {
        known.push_back(p.first);
        grown = true;
      }
    }
  }
  for (DWORD pid : known) {
    // The root is judged by its handle, the others by their presence in the snapshot. The open
    // handle also keeps the system from giving id_ to another process.
    bool alive = pid == id_ ? running()
                            : std::any_of(all.begin(), all.end(), [pid](const std::pair<DWORD, DWORD>& p) {
                                return p.first == pid;
                              });
    if (alive) tree.push_back(pid);
  }
  return tree;
}

bool Target::anyRunning() const { return !processTree().empty(); }

int Target::killTree() {
  int ended = 0;
  std::vector<DWORD> tree = processTree();
  // Descendants first, so none is left without the root noticing.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    // The root uses the handle Target owns, which is why the loop closes only the handles opened
    // here.
    HANDLE handle = *it == id_ ? process_ : OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, *it);
    if (!handle) continue;
    if (TerminateProcess(handle, 1)) {
      // TerminateProcess returns before the process is gone, so its end is awaited for up to two
      // seconds; it is counted either way.
      WaitForSingleObject(handle, 2000);
      ++ended;
    }
    if (handle != process_) CloseHandle(handle);
  }
  return ended;
}

int Target::suspendTree(bool suspend) {
  std::vector<DWORD> tree = processTree();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  int changed = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // The thread snapshot covers the whole system, so threads are filtered by owner.
    if (std::find(tree.begin(), tree.end(), entry.th32OwnerProcessID) == tree.end()) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    DWORD previous = suspend ? SuspendThread(thread) : ResumeThread(thread);
    // Both calls return the previous suspend count, or -1 on failure. Counts nest: a thread
    // suspended twice needs two resumes to run again.
    if (previous != (DWORD)-1) ++changed;
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return changed;
}
