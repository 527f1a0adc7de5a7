// The host side of the platform seam for zop: the terminal.
//
// Messages: error lines of the core go to stderr ("zop: " and the text);
// plain lines (volume changes) and, with -v, the current-file lines go to
// stdout; the progress line goes to stderr when that is a terminal.
// Texts come from the English table EnglishStrings.inc (same ids as the
// module's table).
//
// Questions are asked on the terminal only when standard input is one.
// Without a terminal they get these answers, each with a message:
//   replace an existing file  -> no: the existing file is kept (extract with
//                                --overwrite all, skip or rename to decide)
//   rename                    -> cancelled
//   password                  -> cancelled (the entry is not extracted)
//   next volume               -> cancelled (the archive ends there)
//   retry a failed write      -> no (the write error ends the run)
// Ctrl+C sets the cancel flag that the core polls; exitProcess ends the
// process with the code given, after zop's clean-up has run.
#include "zop/ConsoleHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "crypt/ProtectedPassword.h"
#include "platform/FileStamp.h"
#include "platform/Host.h"
#include "platform/Strings.h"
#include "platform/posix/PosixErrors.h"
#include "state/SfxState.h"
#include "zop/Console.h"
#include "zop/PasswordSource.h"

namespace zop {

ConsoleHostSettings& consoleHost() {
  static ConsoleHostSettings settings;
  return settings;
}

namespace {

const std::map<uint32_t, std::string>& englishTable() {
  static const std::map<uint32_t, std::string> table = {
#define OSTREL_STRING(id, text) {id, text},
#include "zop/EnglishStrings.inc"
#undef OSTREL_STRING
  };
  return table;
}

std::string english(uint32_t id) {
  auto it = englishTable().find(id);
  return it == englishTable().end() ? "" : it->second;
}

// A core format with one %s filled in.
std::string formatted(uint32_t id, const char16_t* name) {
  std::u16string format = console::utf16(english(id));
  WChar text[2048];
  formatText(text, 2048, format.c_str(), name);
  return console::utf8(text);
}

std::string dosTimeText(uint32_t dosTime) {
  FileStamp s;
  s.fromDosStamp(dosTime);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", s.year, s.month, s.day, s.hour,
                s.minute, s.second);
  return text;
}

// A core name as the user of this system writes it: "/" between components.
std::string shownName(const WChar* name) {
  std::string text = console::utf8(name);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

// A core error message as this system's user reads it: "/" between the
// components of the names in it, and for a failed file operation ("Cannot
// create %s", ...) the system's reason after it.
std::string withSystemReason(const std::string& message) {
  std::string text = message;
  for (char& c : text)
    if (c == '\\') c = '/';
  static const uint32_t kFileOperations[] = {109, 110, 111, 116, 117, 130};
  for (uint32_t id : kFileOperations) {
    std::string format = english(id);
    std::string prefix = format.substr(0, format.find("%s"));
    if (prefix.empty() || text.compare(0, prefix.size(), prefix) != 0) continue;
    int reason = sys::lastSystemError();
    return reason != 0 ? text + ": " + std::strerror(reason) : text;
  }
  return text;
}

void copyInto(WChar* buffer, const std::u16string& text) {
  size_t n = text.size() < kNameSize - 1 ? text.size() : kNameSize - 1;
  for (size_t i = 0; i < n; i++) buffer[i] = text[i];
  buffer[n] = 0;
}

} // namespace
} // namespace zop

using namespace zop;

namespace host {

void appendLogLine(const WChar* text, bool error) {
  if (consoleHost().silent) return;
  if (error)
    console::line("zop: " + withSystemReason(console::utf8(text)));
  else
    showInfoLine(text);
}

void showInfoLine(const WChar* text) {
  if (!consoleHost().quietInfo && console::verbosity() != console::Verbosity::Quiet)
    console::out(console::utf8(text));
}

bool showFileLine(const WChar* name, bool skipping) {
  if (!skipping) consoleHost().files++;
  if (console::verbosity() != console::Verbosity::Verbose) return !userCancelled();
  std::u16string shown = console::utf16(shownName(name));
  if (consoleHost().testing)
    console::out((skipping ? "Skipping " : "Testing ") + shownName(name));
  else
    console::out(formatted(skipping ? 102 : 101, shown.c_str()));
  return !userCancelled();
}

void showProgress(uint64_t processed, uint64_t total) { console::progress(processed, total); }

bool askRetry(const WChar* text, const WChar*) {
  if (!console::interactive()) return false;
  std::string answer;
  if (!console::ask(console::utf8(text) + " Retry? [y/N] ", &answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

char replaceDialog(const WChar* path, uint64_t newSize, uint32_t newDosTime) {
  std::string name = shownName(path);
  if (!console::interactive()) {
    static bool hinted = false; // the way to decide is told once per run
    console::note(name + " already exists and is kept" +
                  (hinted ? "" : " (no terminal to ask: use --overwrite all, skip or rename)"));
    hinted = true;
    return 'N';
  }
  for (;;) {
    std::string answer;
    std::string prompt = name + " already exists. Replace it with the archived file (" +
                         std::to_string(newSize) + " bytes, " + dosTimeText(newDosTime) +
                         ")?\n[y]es, [n]o, [a]ll, n[e]ver, [r]ename, [q]uit: ";
    if (!console::ask(prompt, &answer)) return 'C';
    if (answer == "y" || answer == "Y") return 'Y';
    if (answer == "n" || answer == "N" || answer.empty()) return 'N';
    if (answer == "a" || answer == "A") return 'A';
    if (answer == "e" || answer == "E") return 'L';
    if (answer == "r" || answer == "R") return 'R';
    if (answer == "q" || answer == "Q") return 'C';
  }
}

bool renameDialog(WChar* path) {
  if (!console::interactive()) return false;
  std::string answer;
  if (!console::ask("New name for " + shownName(path) + " (a name alone stays in its folder): ", &answer) ||
      answer.empty())
    return false;
  copyInto(path, console::utf16(answer));
  return true;
}

bool passwordDialog(uint32_t kind, const WChar* fileName, ProtectedPassword& entered) {
  std::string what = kind == 2 ? "the archive headers of " : "";
  if (!console::interactive()) {
    console::error("a password is needed for " + what + console::utf8(fileName) +
                   ", but there is no terminal to ask for it");
    consoleHost().passwordRefused = true;
    return false;
  }
  std::string answer;
  if (!console::ask("Password for " + what + console::utf8(fileName) + ": ", &answer, true)) {
    wipeText(answer);
    consoleHost().passwordRefused = true;
    return false;
  }
  std::u16string text = console::utf16(answer);
  if (text.size() >= ProtectedPassword::kUnits) text.resize(ProtectedPassword::kUnits - 1);
  entered.setPassword(text.c_str());
  wipeText(answer);
  wipeText(text);
  return true;
}

bool nextVolumeDialog(WChar* path) {
  std::string name = console::utf8(path);
  if (!console::interactive()) {
    console::error("the next volume " + name + " was not found");
    return false;
  }
  std::string answer;
  if (!console::ask("The next volume " + name + " was not found.\nEnter its path, or press Enter to stop: ",
                    &answer) ||
      answer.empty())
    return false;
  copyInto(path, console::utf16(answer));
  return true;
}

void pumpOneMessage() {}

bool userCancelled() { return console::interrupted() || sfx.cancelled; }

void loadString(uint32_t id, WChar* buffer, uint32_t size) {
  if (size == 0) return;
  copyBounded(buffer, console::utf16(english(id)).c_str(), size);
}

void finishAfterFatalError() { std::fflush(stdout); }

void exitProcess(uint32_t code) {
  console::runCleanup();
  std::fflush(stdout);
  std::exit((int)code);
}

} // namespace host
