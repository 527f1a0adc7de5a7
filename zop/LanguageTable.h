// Message tables for installers: `zop create --sfx MODULE --language NAME`
// places a table of translations between the module and the archive, where
// the module looks for it. Tables are data files in the table format itself
// (resources/lang/en.txt is the English one and the template for others);
// adding a language is adding such a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zop {

// The folders searched for NAME.txt, in order: $OSTREL_LANGUAGES (when set),
// then "lang" beside the zop program, "../share/ostrel/lang" from it, and the
// source tree's "resources/lang" (zop in build/bin).
std::vector<std::string> languageFolders();

// The table file for a --language value: the value itself when it names an
// existing file, otherwise NAME.txt in the first folder that has it. False
// with `error` set when there is none.
bool findLanguageFile(const std::string& value, std::string* path, std::string* error);

// The bytes placed in the installer for a table file's contents (UTF-8 with
// or without byte-order mark, or UTF-16LE with its mark): the text from its
// marker on as UTF-16LE, ending with a line end and a zero character (which
// ends the table for the module, so that the archive's bytes after it are
// never read as table text). False with `error` set for text that is not
// UTF-8 or has no marker, and for a table whose translation of a text of
// the module's string table takes other format arguments than that text
// (the module would not use it; the error names the line).
bool languageTableBytes(const std::string& contents, std::vector<uint8_t>* table, std::string* error);

} // namespace zop
