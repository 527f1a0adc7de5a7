// The message tables shipped in resources/lang: each one, loaded the way an
// installer carries it, translates every string-table text and every dialog
// text of the module's resources, keeps each text's format directives, and
// holds no entry for a text the module no longer has.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/RawArchive.h"
#include "tests/unit/TestHost.h"
#include "ui/MessageTable.h"

namespace {

std::string sourceRoot() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/tests/unit/"));
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A text the module translates: its kind, dialog name and text.
struct Original {
  char kind;
  std::string dialog;
  std::string text; // UTF-8
  std::string where;
};

std::string unescapeC(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      if (s.compare(i + 1, 3, "042") == 0) {
        out += '"';
        i += 3;
        continue;
      }
      char c = s[i + 1];
      out += c == 'n' ? '\n' : c;
      i++;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::vector<Original> originals() {
  std::vector<Original> all;
  std::regex stringLine(R"re(^OSTREL_STRING\((\d+), "(.*)"\)\s*$)re");
  std::istringstream table(readText(sourceRoot() + "/resources/StringTable.inc"));
  std::string line;
  std::smatch m;
  while (std::getline(table, line))
    if (std::regex_match(line, m, stringLine)) all.push_back({'s', "", unescapeC(m[2]), "string " + m[1].str()});

  // Dialog texts: the caption and the first quoted text of every control
  // statement of each DIALOGEX block (empty texts are not translated).
  std::regex dialogStart(R"(^(\w+) DIALOGEX)"), quoted(R"re("((?:[^"\\]|\\.)*)")re");
  DIR* dir = opendir((sourceRoot() + "/resources").c_str());
  std::vector<std::string> files;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".rc") == 0) files.push_back(name);
  }
  closedir(dir);
  for (const std::string& file : files) {
    std::istringstream rc(readText(sourceRoot() + "/resources/" + file));
    std::string dialog;
    while (std::getline(rc, line)) {
      if (std::regex_search(line, m, dialogStart)) {
        dialog = m[1];
        continue;
      }
      if (dialog.empty() || line.find_first_not_of(" ") == std::string::npos) continue;
      std::string first = line.substr(line.find_first_not_of(" "));
      if (first.compare(0, 4, "FONT") == 0 || first.compare(0, 2, "//") == 0) continue;
      if (first == "}") {
        dialog.clear();
        continue;
      }
      if (std::regex_search(line, m, quoted) && m[1].length() > 0)
        all.push_back({'$', dialog, m[1], file + " " + dialog});
    }
  }
  return all;
}

// The format directives of a text, in order ("%s", "%d", ...).
std::string directives(const std::u16string& text) {
  std::string d;
  for (size_t i = 0; i + 1 < text.size(); i++)
    if (text[i] == u'%') d += "%" + std::string(1, (char)text[++i]);
  return d;
}

std::vector<std::string> languageFiles() {
  std::vector<std::string> files;
  DIR* dir = opendir((sourceRoot() + "/resources/lang").c_str());
  if (dir == nullptr) return files;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) files.push_back(name);
  }
  closedir(dir);
  return files;
}

} // namespace

class LanguageTableTest : public ArchiveFixture {
protected:
  void TearDown() override {
    releaseMessageTable();
    ArchiveFixture::TearDown();
  }
};

TEST_F(LanguageTableTest, EveryTableCoversEveryText) {
  std::vector<Original> texts = originals();
  // The string table and the six dialogs are all there to be translated.
  std::set<std::string> dialogs;
  for (const Original& o : texts) dialogs.insert(o.dialog);
  EXPECT_GE(texts.size(), 70u);
  for (const char* name : {"STARTDLG", "LICENSEDLG", "REPLACEFILEDLG", "RENAMEDLG", "GETPASSWORD1", "ASKNEXTVOL"})
    EXPECT_TRUE(dialogs.count(name)) << name << " has no texts in resources/*.rc";

  std::vector<std::string> files = languageFiles();
  ASSERT_FALSE(files.empty()) << "no resources/lang/*.txt";
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::string utf8 = readText(sourceRoot() + "/resources/lang/" + file);
    // As an installer carries it: UTF-16LE after a module image, then the archive.
    Bytes image(4096, 0x90);
    putBytes(image, utf16Bytes(fromUtf8(utf8)));
    putBytes(image, Bytes(2, 0));
    putBytes(image, RawArchive().marker().bytes());
    saveBytes(path("installer.exe"), image);
    loadMessageTable(path16("installer.exe").c_str());
    ASSERT_NE(messageTable.tableText, nullptr);

    std::set<uint32_t> known;
    for (const Original& o : texts) {
      std::u16string text = fromUtf8(o.text), dialog = fromUtf8(o.dialog);
      const char16_t* name = o.kind == '$' ? dialog.c_str() : nullptr;
      known.insert(messageKey(o.kind, name, text.c_str(), true));
      WChar out[4096];
      EXPECT_TRUE(translateText(text.c_str(), out, 4096, o.kind, name)) << o.where << ": " << o.text;
      EXPECT_EQ(directives(out), directives(text)) << o.where << ": " << toUtf8(out);
    }
    // Optional entries: scaling and reading direction.
    for (const Original& o : texts) known.insert(messageKey('$', fromUtf8(o.dialog).c_str(), u"", true));
    known.insert(messageKey('$', u"LTR", u"LTR", true));

    std::istringstream lines(utf8);
    std::string line;
    std::regex entry(R"(^([0-9a-f]{8})=")");
    std::smatch m;
    while (std::getline(lines, line))
      if (std::regex_search(line, m, entry))
        EXPECT_TRUE(known.count((uint32_t)std::stoul(m[1], nullptr, 16))) << "stale entry: " << line;
  }
}
