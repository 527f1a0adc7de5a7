// zop's terminal side.
#include "zop/Console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/posix/PosixUtf.h"

namespace zop {
namespace console {

namespace {

// Keeps the process's terminal state (interrupt count, verbosity, progress line, clean-up hook)
// and carries text to stdout and stderr. Messages, listings and questions first erase a visible
// progress line, so they never continue on it, and pass through printable. The signal handler
// merely counts the first signal; running work has to poll interrupted() and wind down by itself.
volatile sig_atomic_t interruptCount = 0; // Ctrl+C presses seen
std::function<void()> cleanupHook;       // run once by runCleanup

// A signal can arrive in the middle of a stdio call, so this uses only write and _exit, which are
// allowed in a handler. _exit flushes no stdio buffers and does not call runCleanup.
void onInterrupt(int) {
  interruptCount = interruptCount + 1;
  if (interruptCount > 1) {
    const char text[] = "\nzop: interrupted\n";
    ssize_t ignored = ::write(2, text, sizeof text - 1);
    (void)ignored;
    _exit(255);
  }
}

Verbosity level = Verbosity::Normal;

// The progress line: shown while `progressShown`, redrawn at most every
// kRedrawSeconds. Rates count from the first call of a command.
const double kRedrawSeconds = 0.25;
bool progressShown = false;
// Separate from progressShown: a message hides the line but leaves the clock running, so the rate
// still covers the whole command.
bool progressStarted = false;
std::chrono::steady_clock::time_point progressStart, progressDrawn;

void clearProgress() {
  if (!progressShown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progressShown = false;
}

std::string durationText(double seconds) {
  // Rounds to the nearest second: 75.6 becomes 76 and prints as "1:16", while 3725 prints as
  // "1:02:05".
  long s = (long)(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

void toStderr(const std::string& text) {
  // Pushes out buffered listing lines first, so they appear before this message when both streams
  // share a terminal.
  std::fflush(stdout);
  clearProgress();
  std::fputs(printable(text).c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

} // namespace

void installInterruptHandler() {
  struct sigaction sa = {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0; // no SA_RESTART: a question waiting for input is interrupted
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A file-size limit (ulimit -f) makes the write fail with EFBIG instead of
  // killing the process, so that the failure is reported and cleaned up.
  signal(SIGXFSZ, SIG_IGN);
}

bool interrupted() { return interruptCount > 0; }

bool interactive() { return isatty(0) != 0; }

void error(const std::string& message) { toStderr("zop: " + message); }
void warning(const std::string& message) { toStderr("zop: warning: " + message); }
void note(const std::string& message) { toStderr("zop: note: " + message); }
void line(const std::string& text) { toStderr(text); }

void setVerbosity(Verbosity l) { level = l; }
Verbosity verbosity() { return level; }

void progress(uint64_t done, uint64_t total) {
  if (level == Verbosity::Quiet || total == 0 || !isatty(2)) return;
  auto now = std::chrono::steady_clock::now();
  if (!progressStarted) {
    progressStarted = true;
    // The redraw limit applies only while the line is visible; after a message has erased it, the
    // next call draws it again at once.
    progressStart = now;
  } else if (progressShown && std::chrono::duration<double>(now - progressDrawn).count() < kRedrawSeconds) {
    return;
  }
  progressDrawn = now;
  // Keeps the percentage at 100 or less and the unsigned total - done below from wrapping round.
  if (done > total) done = total;
  double elapsed = std::chrono::duration<double>(now - progressStart).count();
  // On the first call elapsed is 0, so the rate stays 0 and no remaining time is shown.
  double rate = elapsed > 0 ? (double)done / elapsed : 0;
  char line[96];
  // With 50,000,000 of 200,000,000 bytes done after 4 seconds this gives 25% and 12.5 MB/s, and
  // the next step adds "0:12 left".
  std::snprintf(line, sizeof line, "\r%3d%%  %.1f MB/s", (int)(done * 100 / total), rate / 1e6);
  std::string text = line;
  if (rate > 0 && done < total) text += "  " + durationText((double)(total - done) / rate) + " left";
  std::fflush(stdout);
  // The erase sequence at the end removes what a longer earlier line left behind.
  std::fputs((text + "\033[K").c_str(), stderr);
  std::fflush(stderr);
  progressShown = true;
}

void endProgress() {
  clearProgress();
  progressStarted = false;
}

void out(const std::string& text) {
  if (progressShown) clearProgress();
  std::fputs(printable(text).c_str(), stdout);
  std::fputc('\n', stdout);
}

void outText(const std::string& text) {
  if (progressShown) clearProgress();
  std::fputs(printable(text, true).c_str(), stdout);
  std::fputc('\n', stdout);
}

std::string printable(const std::string& text, bool keepLines) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = (unsigned char)text[i];
    unsigned char next = i + 1 < text.size() ? (unsigned char)text[i + 1] : 0;
    char escape[8];
    if (keepLines && (c == '\n' || c == '\t')) {
      out += (char)c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      // Bytes from 0x80 up are copied unchanged apart from the C1 pairs below, so other UTF-8
      // characters stay whole.
      out += escape;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) { // U+0080..U+009F in UTF-8
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      out += escape;
      i++;
    } else {
      out += (char)c;
    }
  }
  return out;
}

bool ask(const std::string& prompt, std::string* answer, bool hidden) {
  std::fflush(stdout);
  clearProgress();
  std::fputs(printable(prompt, true).c_str(), stderr);
  std::fflush(stderr);
  struct termios saved, quiet;
  bool echoOff = hidden && tcgetattr(0, &saved) == 0;
  if (echoOff) {
    quiet = saved;
    quiet.c_lflag &= (tcflag_t)~ECHO;
    // TCSAFLUSH also drops input typed before the prompt, so it cannot become part of the hidden
    // answer.
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
  answer->clear();
  // Room for any password up front: growing the string would leave copies
  // of a hidden answer's first characters in freed memory.
  if (hidden) answer->reserve(1024);
  bool ok = false;
  for (;;) {
    char c;
    // Reads single bytes past stdio, so nothing after the line break is consumed and a later
    // question still finds it.
    ssize_t n = ::read(0, &c, 1);
    // Other signals only restart the read; one counted by onInterrupt falls through and ends the
    // question.
    if (n < 0 && errno == EINTR && !interrupted()) continue;
    // At end of input an unfinished line counts as no answer, though its characters remain in
    // answer.
    if (n <= 0) break;
    if (c == '\n') {
      ok = true;
      break;
    }
    answer->push_back(c);
  }
  if (echoOff) {
    tcsetattr(0, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
  }
  if (!ok) std::fputc('\n', stderr);
  return ok && !interrupted();
}

std::string utf8(const char16_t* text) { return u16ToUtf8(text); }
std::u16string utf16(const std::string& text) { return utf8ToU16(text.c_str()); }

void setCleanup(std::function<void()> cleanup) { cleanupHook = std::move(cleanup); }

void runCleanup() {
  // The hook is taken out before it runs, so a second call, even from inside the hook, finds
  // nothing to do.
  std::function<void()> hook = std::move(cleanupHook);
  cleanupHook = nullptr;
  if (hook) hook();
}

} // namespace console
} // namespace zop
