// Taking the archive password from a file, an option or the environment.
#include "zop/PasswordSource.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "crypt/ProtectedPassword.h"
#include "platform/posix/PosixUtf.h"
#include "zop/Console.h"

namespace zop {

namespace {

// A password line is at most 127 units of at most 4 UTF-8 bytes (plus a
// line end); a first line that does not end within this many bytes is not one.
const size_t kFileReadLimit = 4096;

const char kEnvironmentName[] = "ZOP_PASSWORD";

// Reads up to kFileReadLimit bytes of `path` into `content`; false with errno set.
bool readHead(const std::string& path, std::string* content, bool* complete) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The buffer gets its full size before the first read, so it never grows and leaves no
  // moved-from copy of the password in freed memory.
  content->assign(kFileReadLimit, '\0');
  size_t got = 0;
  bool ok = true;
  while (got < kFileReadLimit) {
    ssize_t n = ::read(fd, &(*content)[got], kFileReadLimit - got);
    // A signal that interrupts the read before any data arrives is no failure; the same read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    got += (size_t)n;
  }
  // The one-byte probe and close() below may change errno, while the caller prints the reason of
  // the failed read. The probe matters only when the buffer is full: a file of exactly 4096 bytes
  // is still complete, one of 4097 is not.
  int saved = errno;
  char more;
  *complete = got < kFileReadLimit || ::read(fd, &more, 1) == 0;
  ::close(fd);
  errno = saved;
  // Shrinking keeps the buffer: the wipe later covers every byte read.
  std::fill(content->begin() + (long)got, content->end(), '\0');
  content->resize(got);
  return ok;
}

} // namespace

std::vector<OptionRule> passwordOptions() {
  return {{"password-file", 0, true}, {"password", 0, true}};
}

const char kPasswordHelp[] =
    "  --password-file FILE  the password is the first line of FILE (UTF-8,\n"
    "                        without its line end)\n"
    "  --password PASS       the password PASS; discouraged: other users of the\n"
    "                        machine can see it in the process list\n"
    "The password may also come from the environment variable ZOP_PASSWORD.\n"
    "--password-file wins over --password, which wins over ZOP_PASSWORD. A\n"
    "password has 1 to 127 UTF-16 characters; letter case matters.\n";

void wipeText(std::string& text) {
  // The bytes go first because clear() only sets the length to zero and would leave them in the
  // buffer, out of reach of size().
  if (!text.empty()) explicit_bzero(&text[0], text.size());
  text.clear();
}

void wipeText(std::u16string& text) {
  if (!text.empty()) explicit_bzero(&text[0], text.size() * sizeof(char16_t));
  text.clear();
}

std::string firstLine(const std::string& content) {
  size_t end = content.find('\n');
  if (end == std::string::npos) end = content.size();
  // Also drops a "\r" that ends a text without "\n". For "abc\r\n" end goes from 4 to 3, giving
  // "abc"; the test for end > 0 keeps an empty first line from indexing before the string.
  if (end > 0 && content[end - 1] == '\r') end--;
  return content.substr(0, end);
}

bool passwordUnits(const std::string& text, std::u16string* units, std::string* problem) {
  if (text.empty()) {
    *problem = "the password is empty";
    return false;
  }
  // setPassword() gets a bare pointer without a length, so whatever follows a zero byte could not
  // be passed on.
  if (text.find('\0') != std::string::npos) {
    *problem = "the password holds a zero byte";
    return false;
  }
  units->clear();
  // The byte count is enough room, since UTF-8 never takes fewer bytes than UTF-16 takes units:
  // one byte gives one unit, four bytes give two.
  units->reserve(text.size() + 1); // no reallocation leaves copies behind
  size_t bad = 0;
  if (!decodeUtf8Strict(text, units, &bad)) {
    // Decoding may have stored the units before the bad byte, and those are part of the password
    // too.
    wipeText(*units);
    *problem = "the password is not UTF-8 text (bad byte at offset " + std::to_string(bad) + ")";
    return false;
  }
  // Units are counted, not characters: 64 characters outside the basic plane make 128 units and
  // are refused, though 63 of them pass. The message is built before the wipe, which resets
  // size().
  if (units->size() > ProtectedPassword::kUnits - 1) {
    *problem = "the password has " + std::to_string(units->size()) + " UTF-16 characters; at most " +
               std::to_string(ProtectedPassword::kUnits - 1) + " are possible";
    wipeText(*units);
    return false;
  }
  return true;
}

int takePassword(Arguments& args, ProtectedPassword& password, PasswordFrom* from) {
  password.clearPassword();
  // The destructor runs on every return below, so the option's value is wiped even when the file
  // takes precedence or an error ends the function early.
  struct WipeOptionValues {
    Arguments& args;
    ~WipeOptionValues() {
      for (ParsedOption& o : args.options)
        if (o.name == "password") wipeText(o.value);
    }
  } wipeOnReturn{args};
  *from = PasswordFrom::None;
  std::string text, where;
  if (args.has("password-file")) {
    std::string path = args.value("password-file");
    std::string content;
    bool complete = true;
    if (!readHead(path, &content, &complete)) {
      wipeText(content);
      console::error("cannot read the password file " + path + ": " + strerror(errno));
      return 6;
    }
    bool lineEnds = content.find('\n') != std::string::npos;
    text = firstLine(content);
    wipeText(content);
    // Only a first line cut off by the read limit is refused here. A longer file is fine if its
    // first "\n" lies within the limit, and a complete file without any "\n" goes on to the length
    // check in passwordUnits().
    if (!lineEnds && !complete) {
      wipeText(text);
      console::error("the first line of the password file " + path + " is too long for a password");
      return 2;
    }
    where = "the password file " + path;
    *from = PasswordFrom::File;
  } else if (args.has("password")) {
    text = args.value("password");
    where = "--password";
    *from = PasswordFrom::Option;
  } else if (const char* env = std::getenv(kEnvironmentName)) {
    // Differs from an empty --password or an empty first line of the file, which reach
    // passwordUnits() and end with exit code 2.
    if (*env == 0) return 0; // set but empty: no password
    text = env;
    where = kEnvironmentName;
    *from = PasswordFrom::Environment;
  } else {
    return 0;
  }

  std::u16string units;
  std::string problem;
  bool ok = passwordUnits(text, &units, &problem);
  // Wiped before the result is looked at, so that success and failure are both covered; `problem`
  // holds only counts and offsets, no password text.
  wipeText(text);
  if (!ok) {
    *from = PasswordFrom::None;
    console::error(problem + " (from " + where + ")");
    return 2;
  }
  password.setPassword(units.c_str());
  wipeText(units);
  return 0;
}

} // namespace zop
