// Finding and converting message tables for installers.
#include "zop/LanguageTable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "platform/Strings.h"
#include "platform/posix/PosixUtf.h"
#include "platform/ErrorState.h"
#include "ui/MessageTable.h"
#include "zop/InstalledFiles.h"

namespace zop {

namespace {

// Turns a --language value into the bytes placed in an installer. findLanguageFile settles which
// file is meant, and languageTableBytes converts that file's contents, which the caller reads in
// between. The conversion decodes the text, cuts it at the first zero, finds the marker, checks
// the translations against the module's own strings and only then writes the output as UTF-16LE.
// Every refusal comes with an error text and leaves the output table untouched.
bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The marker the module looks for: two asterisks and "*messages**".
const std::u16string kMarker = u"**" u"*messages**";

// The module's string table: the texts it uses as formats.
struct ModuleString {
  uint32_t id;
  const char* text; // UTF-8
};
const ModuleString kModuleStrings[] = {
#define OSTREL_STRING(id, text) {id, text},
#include "resources/StringTable.inc"
#undef OSTREL_STRING
};

// The string-table text each key stands for, under both keys the module
// tries (over the 8-bit form in the ANSI code page and over UTF-8).
std::map<uint32_t, const ModuleString*> stringKeys() {
  // The values point into the static kModuleStrings array, so they stay valid however long the map
  // is kept.
  std::map<uint32_t, const ModuleString*> keys;
  for (const ModuleString& s : kModuleStrings) {
    std::u16string text = utf8ToU16(s.text);
    // Assignment overwrites an existing key, while emplace leaves it alone. When both forms of a
    // text give the same key, the second insertion changes nothing.
    keys[messageKey('s', nullptr, text.c_str(), true)] = &s;
    keys.emplace(messageKey('s', nullptr, text.c_str(), false), &s);
  }
  return keys;
}

// Refuses a table in which the translation of a string-table text reads
// other format arguments than the text: the module would ignore it. `text`
// is the whole file, `tableStart` where the marker begins (lines are
// counted from the file's start).
bool checkFormatArguments(const std::u16string& text, size_t tableStart, std::string* error) {
  const std::map<uint32_t, const ModuleString*> keys = stringKeys();
  size_t line = 1;
  for (size_t i = 0; i < tableStart; i++) {
    // CR LF counts as one line end: the CR is passed over and the LF counted. "a\r\nb\rc\n" has
    // three line ends.
    bool lineEnd = text[i] == u'\n' || (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'));
    if (lineEnd) line++;
  }
  size_t start = tableStart;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string raw = text.substr(start, end - start);
    // One unit more than the line keeps the buffer from being empty for a blank line.
    std::vector<WChar> processed(raw.size() + 1);
    size_t length = processTableText(raw.c_str(), raw.size(), processed.data());
    size_t position = 0;
    TableEntry entry;
    // Each line is parsed by itself, so the line number always belongs to the entry at hand. A
    // line that yields no entry, or whose key is no string-table text, is accepted unchecked.
    if (nextTableEntry(processed.data(), length, &position, &entry)) {
      auto known = keys.find(entry.key);
      if (known != keys.end()) {
        WChar translation[kLoadedStringUnits];
        takeTranslation(entry, translation, kLoadedStringUnits);
        std::u16string original = utf8ToU16(known->second->text);
        if (!sameFormatArguments(original.c_str(), translation)) {
          *error = "the message table, line " + std::to_string(line) + ": the translation \"" +
                   u16ToUtf8(translation) + "\" of string " +
                   std::to_string(known->second->id) + " (\"" + known->second->text +
                   "\") does not take the original's format arguments; keep its %s, %d and other " +
                   "%-directives, in their order, and add none";
          return false;
        }
      }
    }
    // Stepping onto the LF of a CR LF pair keeps the pair from being counted as two lines. On the
    // last line start moves past the end, which finishes the loop.
    if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') end++;
    start = end + 1;
    line++;
  }
  return true;
}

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
  // Only a bare name is looked up in the folders; a value with a "/" was meant as a path, and that
  // file does not exist.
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
    // The folders are collected for the error message, which lists every place tried.
    searched += (searched.empty() ? "" : ", ") + folder;
  }
  *error = "no message table for the language '" + value + "' (looked for " + value + ".txt in " + searched + ")";
  return false;
}

bool languageTableBytes(const std::string& contents, std::vector<uint8_t>* table, std::string* error) {
  std::u16string text;
  // FF FE is the UTF-16LE mark. Units are copied from offset 2 on, and an odd last byte is
  // dropped.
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
  // Nothing after the first zero is kept, so the zero appended below is the only one in the output
  // and ends the table.
  size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  size_t at = text.find(kMarker);
  if (at == std::u16string::npos) {
    *error = "the message table has no marker line (" + u16ToUtf8(kMarker) + ")";
    return false;
  }
  // This runs before the text ahead of the marker is erased, because the reported line numbers
  // count from the start of the file.
  if (!checkFormatArguments(text, at, error)) return false;
  text.erase(0, at);
  // The text begins with the marker here, so back() has a character to read. A lone CR or LF is
  // enough as a line end.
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
