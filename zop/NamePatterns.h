// NamePatterns: shell patterns (fnmatch: "*", "?", "[...]") over names as
// this system writes them, "/" between components.
//
// Member patterns (zop extract|list|test ARCHIVE NAME...) select a name when
// they match the whole name or one of its leading folders ("docs" selects
// "docs/a.txt"); "*" matches "/" too ("*.txt" selects "docs/a.txt").
// Exclusion patterns (--exclude) leave a name out when they match it or any
// of its trailing parts after a "/" ("*.o" leaves out "src/x.o", "build"
// leaves out "build" and "src/build" with everything below), as GNU tar does.
#pragma once

#include <string>
#include <vector>

namespace zop {

class NamePatterns {
public:
  void addMember(const std::string& pattern) { members.push_back({pattern, false}); }
  void addExclusion(const std::string& pattern) { exclusions.push_back(pattern); }
  // Adds the patterns of a file, one a line; blank lines are skipped. False
  // with errno set when it cannot be read.
  bool addExclusionsFrom(const std::string& path);

  // True when no exclusion leaves `name` out and, with member patterns
  // given, one of them selects it (that pattern is then counted as used).
  bool accepts(const std::string& name);
  // Only the exclusions.
  bool excluded(const std::string& name) const;

  bool hasMembers() const { return !members.empty(); }
  // The member patterns that selected nothing so far.
  std::vector<std::string> unusedMembers() const;

private:
  struct Member {
    std::string pattern;
    bool used; // selected at least one name
  };
  std::vector<Member> members;
  std::vector<std::string> exclusions;
};

// The selection of the running command (member patterns and exclusions),
// and the form the core's Options::acceptName takes.
NamePatterns& commandSelection();
bool acceptArchivedName(const char16_t* archivedName);

} // namespace zop
