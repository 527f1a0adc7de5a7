// The step list of the test driver, read from the command line or a file.
//
// Command line: the words after the program name, steps separated by a lone
// ";" word:   sfxdriver64.exe run C:\x.exe -s ; wait 5000
// File ("-f <file>", UTF-8, BOM allowed): one step per line; blank lines and
// lines whose first non-blank character is "#" are skipped. Words are
// separated by blanks; a word in double quotes may contain blanks, and ""
// inside it stands for one quote character.
//
// Some commands take the rest of the step as their last parameter (a command
// line, a text). Each step therefore also keeps, for every word, the step's
// text from that word to its end: verbatim from the file line, or the
// remaining words joined by single spaces on the command line.
#pragma once

#include <string>
#include <vector>

struct Step {
  std::vector<std::wstring> words;  // words[0] is the command name
  std::vector<std::wstring> tails;  // tails[i]: the step's text from words[i] on
  std::vector<bool> quoted;         // quoted[i]: words[i] was written in quotes
  std::wstring where;               // "line 7" or "step 3", for messages
};

// Splits the program's arguments (without the program name) into steps.
std::vector<Step> stepsFromArguments(int count, wchar_t** arguments);

// Reads the steps of a UTF-8 script file; false when it cannot be read.
bool stepsFromFile(const std::wstring& path, std::vector<Step>& steps);
