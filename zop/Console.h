// Console: zop's terminal side — messages to stderr and listings to stdout
// (UTF-8), questions on the terminal, the Ctrl+C flag, and a clean-up hook
// that runs however the process ends.
//
// Questions are asked only when standard input is a terminal; without one
// every question gets its documented non-interactive answer (see
// ConsoleHost.cpp), so zop never waits for input that cannot come.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zop {
namespace console {

// Installs the Ctrl+C handler: the first Ctrl+C (or SIGTERM, SIGHUP) sets the
// cancel flag (work stops at its next check, exit code 255); a second one
// ends the process at once. SIGXFSZ is ignored: exceeding a file-size limit
// is a write error.
void installInterruptHandler();
bool interrupted();

// True when standard input is a terminal (questions can be asked).
bool interactive();

// How much a command tells: Quiet errors only; Normal the progress line and
// a one-line summary; Verbose every file as well.
enum class Verbosity { Quiet, Normal, Verbose };
void setVerbosity(Verbosity level);
Verbosity verbosity();

// The progress line: "42%  12.3 MB/s  0:12 left" on stderr, rewritten in
// place, only when stderr is a terminal and the command is not quiet. Any
// other message clears it first; endProgress clears it for good.
void progress(uint64_t done, uint64_t total);
void endProgress();

// Every message and line below is printed with its control characters
// escaped (printable): a name from an archive can neither move the cursor,
// recolour the terminal nor start a line of its own.

// "zop: MESSAGE" on stderr.
void error(const std::string& message);
// "zop: warning: MESSAGE" on stderr.
void warning(const std::string& message);
// "zop: note: MESSAGE" on stderr.
void note(const std::string& message);
// A line on stderr as it is (the core's log lines).
void line(const std::string& text);
// A line on stdout (listings, the files being processed).
void out(const std::string& text);
// A text of several lines on stdout (an archive comment): line breaks and
// tabs stay, every other control character is escaped.
void outText(const std::string& text);

// `text` (UTF-8) with C0 controls, DEL and C1 controls escaped: \n, \r, \t,
// \xHH and \u00HH; with `keepLines`, line breaks and tabs stay as they are.
// Names on disk are never escaped: this is only how they are shown.
std::string printable(const std::string& text, bool keepLines = false);

// Shows `prompt` on stderr (its line breaks kept) and reads one line from the terminal; false at
// the end of input or on Ctrl+C. `hidden`: the typed text is not echoed.
bool ask(const std::string& prompt, std::string* answer, bool hidden = false);

// The UTF-8 form of a core text (UTF-16).
std::string utf8(const char16_t* text);
std::u16string utf16(const std::string& text);

// A clean-up to run before the process ends, on every path (normal end,
// fatal error of the core, Ctrl+C). Replaces the previous one.
void setCleanup(std::function<void()> cleanup);
void runCleanup();

} // namespace console
} // namespace zop
