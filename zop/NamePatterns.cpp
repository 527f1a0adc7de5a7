// Shell patterns over member names.
#include "zop/NamePatterns.h"

#include <fnmatch.h>

#include <fstream>

#include "platform/posix/PosixUtf.h"

namespace zop {

namespace {

// The pattern matches the whole name or a leading folder of it.
bool matchesLeading(const std::string& pattern, const std::string& name) {
  // Without FNM_PATHNAME a "*" also runs across "/". A match has to end at a "/" or at the end of
  // the name, so "doc" does not match "docs/a.txt".
  return fnmatch(pattern.c_str(), name.c_str(), FNM_LEADING_DIR) == 0;
}

} // namespace

bool NamePatterns::addExclusionsFrom(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // A file with CRLF line ends leaves a "\r" on each line, and "*.o\r" would match no ordinary
    // name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) exclusions.push_back(line);
  }
  return !in.bad();
}

bool NamePatterns::excluded(const std::string& name) const {
  for (const std::string& pattern : exclusions) {
    // Tries the name again from each component: "src/build/x" is tested as "src/build/x",
    // "build/x" and "x", and the pattern "build" matches the second.
    for (size_t start = 0; start < name.size();) {
      if (matchesLeading(pattern, name.substr(start))) return true;
      size_t slash = name.find('/', start);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  return false;
}

bool NamePatterns::accepts(const std::string& name) {
  if (excluded(name)) return false;
  if (members.empty()) return true;
  bool selected = false;
  // No early exit: each pattern that matches has to be marked, or unusedMembers() would report one
  // merely because an earlier pattern had already selected the name.
  for (Member& m : members)
    if (matchesLeading(m.pattern, name)) selected = m.used = true;
  return selected;
}

std::vector<std::string> NamePatterns::unusedMembers() const {
  std::vector<std::string> unused;
  for (const Member& m : members)
    if (!m.used) unused.push_back(m.pattern);
  return unused;
}

NamePatterns& commandSelection() {
  static NamePatterns selection;
  return selection;
}

bool acceptArchivedName(const char16_t* archivedName) {
  std::string name = u16ToUtf8(archivedName);
  for (char& c : name)
    if (c == '\\') c = '/';
  return commandSelection().accepts(name);
}

} // namespace zop
