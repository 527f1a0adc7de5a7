// Volume names.
#include "writer/VolumeNames.h"

#include <cctype>

#include "platform/PathNames.h"

namespace zop {

namespace {

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// Position of the extension dot in the file-name part, or npos.
size_t extensionDot(const std::string& name) {
  const char* dot = extensionOf(name.c_str());
  return dot == nullptr ? std::string::npos : (size_t)(dot - name.c_str());
}

bool sameNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; i++)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  // Both strings must end together, otherwise a mere prefix such as "ex" would match "exe".
  return i == a.size() && b[i] == 0;
}

// For "a.part12" the digits end the scan at i = 6, and the five characters before them are
// ".part". At least one digit is required, and i < 5 protects the substr.
bool endsWithPartNumber(const std::string& base) {
  size_t i = base.size();
  while (i > 0 && isDigitChar(base[i - 1])) i--;
  if (i == base.size() || i < 5) return false;
  return sameNoCase(base.substr(i - 5, 5), ".part");
}

} // namespace

std::string firstVolumeName(const std::string& archive, VolumeNaming naming, bool installer) {
  std::string name = archive;
  size_t dot = extensionDot(name);
  // A name that ends in a bare dot gets the extension without a second dot.
  if (dot == std::string::npos || dot + 1 == name.size()) {
    if (dot == std::string::npos) name += '.';
    name += installer ? "exe" : "zop";
    dot = extensionDot(name);
  }
  if (naming != VolumeNaming::PartNumbers) return name;
  std::string base = name.substr(0, dot);
  // A number the user chose is kept, so a set may start at ".part3".
  if (endsWithPartNumber(base)) return name;
  return base + ".part1" + name.substr(dot);
}

std::string nextVolumeName(const std::string& current, bool oldNumbering) {
  std::string name = current;
  // The extension: none, "exe" or "sfx" become "zop".
  size_t dot = extensionDot(name);
  if (dot == std::string::npos) {
    name += ".zop";
    dot = extensionDot(name);
  } else if (dot + 1 == name.size()) {
    name += "zop";
  } else {
    std::string ext = name.substr(dot + 1);
    // Only text after the dot changes, so dot stays valid for the steps below.
    if (sameNoCase(ext, "exe") || sameNoCase(ext, "sfx")) name.replace(dot + 1, std::string::npos, "zop");
  }

  if (oldNumbering) {
    size_t first = dot + 1;
    // Only the second and third extension characters must be digits; the first may be a letter, as
    // in "z00".
    if (name.size() >= first + 3 && isDigitChar(name[first + 1]) && isDigitChar(name[first + 2])) {
      // Counts up from the last character with carry: z09 turns its 9 into 0 and raises the next
      // digit, giving z10. When both digits are 9 the carry reaches the letter.
      for (size_t i = name.size() - 1;; i--) {
        if (name[i] != '9') {
          name[i]++;
          break;
        }
        // A 9 in the first position has no place to carry to, so "999" becomes "A00".
        if (i == first) {
          name[i] = 'A';
          break;
        }
        name[i] = '0';
      }
    } else {
      while (name.size() < first + 3) name += ' ';
      // The first character is kept, which turns "zop" into "z00".
      name[first + 1] = '0';
      name[first + 2] = '0';
    }
    return name;
  }

  // Part numbering: count up the volume number (the core finds its last digit).
  const char* last = findVolumeDigits(name.c_str());
  size_t i = (size_t)(last - name.c_str());
  for (;;) {
    if (!isDigitChar(name[i])) break; // a name without digits is left as it is
    if (name[i] != '9') {
      name[i]++;
      break;
    }
    name[i] = '0';
    // The carry ran out of digits, so the number grows by one place: "part9" is now "part0", and
    // the inserted 1 makes it "part10".
    if (i == 0 || !isDigitChar(name[i - 1])) {
      name.insert(i, 1, '1');
      break;
    }
    i--;
  }
  return name;
}

} // namespace zop
