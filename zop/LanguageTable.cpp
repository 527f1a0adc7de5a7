// Finding and converting message tables for installers.
#include "zop/LanguageTable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/PosixUtf.h"
#include "zop/InstalledFiles.h"

namespace zop {

namespace {

bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The marker the module looks for: two asterisks and "*messages**".
const std::u16string kMarker = u"**" u"*messages**";

} // namespace

std::vector<std::string> languageFolders() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("OSTREL_LANGUAGES"))
    if (*env != 0) folders.push_back(env);
  std::string here = programFolder();
  folders.push_back(here + "/lang");
  folders.push_back(here + "/../share/ostrel/lang");
  folders.push_back(here + "/../../resources/lang");
  return folders;
}

bool findLanguageFile(const std::string& value, std::string* path, std::string* error) {
  if (isFile(value)) {
    *path = value;
    return true;
  }
  if (value.empty() || value.find('/') != std::string::npos) {
    *error = "no message table file " + value;
    return false;
  }
  std::string searched;
  for (const std::string& folder : languageFolders()) {
    std::string candidate = folder + "/" + value + ".txt";
    if (isFile(candidate)) {
      *path = candidate;
      return true;
    }
    searched += (searched.empty() ? "" : ", ") + folder;
  }
  *error = "no message table for the language '" + value + "' (looked for " + value + ".txt in " + searched + ")";
  return false;
}

bool languageTableBytes(const std::string& contents, std::vector<uint8_t>* table, std::string* error) {
  std::u16string text;
  if (contents.size() >= 2 && (uint8_t)contents[0] == 0xFF && (uint8_t)contents[1] == 0xFE) {
    for (size_t i = 2; i + 1 < contents.size(); i += 2)
      text.push_back((char16_t)((uint8_t)contents[i] | (uint8_t)contents[i + 1] << 8));
  } else {
    std::string utf8 = contents;
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) utf8.erase(0, 3);
    size_t bad = 0;
    if (!decodeUtf8Strict(utf8, &text, &bad)) {
      *error = "the message table is not UTF-8 text (bad byte at offset " + std::to_string(bad) + ")";
      return false;
    }
  }
  size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  size_t at = text.find(kMarker);
  if (at == std::u16string::npos) {
    *error = "the message table has no marker line (" + u16ToUtf8(kMarker) + ")";
    return false;
  }
  text.erase(0, at);
  if (text.back() != u'\n' && text.back() != u'\r') text += u"\r\n";
  text.push_back(u'\0');
  table->clear();
  for (char16_t c : text) {
    table->push_back((uint8_t)c);
    table->push_back((uint8_t)(c >> 8));
  }
  return true;
}

} // namespace zop
