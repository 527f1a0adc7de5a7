// The step list of the test driver: command-line and file forms.
#include "Script.h"

#include <windows.h>

#include "Output.h"

// ============================================================================
// Command-line form
// ============================================================================

static void finishArgumentStep(Step& step, int number, std::vector<Step>& steps) {
  // A doubled or trailing ";" adds no step, but the caller still counts it: in "run a ; ; wait 5"
  // the wait is reported as step 3.
  if (step.words.empty()) return;
  // For the words run, a.exe and -s the tails are "run a.exe -s", "a.exe -s" and "-s".
  for (size_t i = 0; i < step.words.size(); ++i) {
    std::wstring tail;
    for (size_t j = i; j < step.words.size(); ++j) {
      if (j > i) tail += L' ';
      tail += step.words[j];
    }
    step.tails.push_back(tail);
    // Arguments arrive already split, so whether a word was quoted is not known here.
    step.quoted.push_back(false);
  }
  step.where = L"step " + std::to_wstring(number);
  steps.push_back(step);
  // The caller goes on filling the same object, so it must start empty for the next step.
  step = Step();
}

std::vector<Step> stepsFromArguments(int count, wchar_t** arguments) {
  std::vector<Step> steps;
  Step step;
  int number = 1;
  for (int i = 0; i < count; ++i) {
    if (std::wstring(arguments[i]) == L";") {
      finishArgumentStep(step, number++, steps);
    } else {
      step.words.push_back(arguments[i]);
    }
  }
  // The last step has no ";" after it and is closed here.
  finishArgumentStep(step, number, steps);
  return steps;
}

// ============================================================================
// File form
// ============================================================================

static bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Splits one line into words; false when the line is empty or a comment.
static bool parseLine(const std::wstring& line, Step& step) {
  size_t pos = 0;
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  // Only the first non-blank character is tested; a "#" later in the line belongs to its word.
  if (pos == line.size() || line[pos] == L'#') return false;
  while (pos < line.size()) {
    size_t start = pos;
    std::wstring word;
    bool quoted = false;
    if (line[pos] == L'"') {
      quoted = true;
      ++pos;
      while (pos < line.size()) {
        // A doubled quote adds one quote and continues, a single one ends the word: "a ""b"""
        // gives a "b". Without a closing quote the word runs to the end of the line.
        if (line[pos] == L'"') {
          if (pos + 1 < line.size() && line[pos + 1] == L'"') {
            word += L'"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        word += line[pos++];
      }
    } else {
      while (pos < line.size() && !isBlank(line[pos])) word += line[pos++];
    }
    step.words.push_back(word);
    // start was taken before the opening quote was skipped, so the tail keeps the quotes as
    // written.
    step.tails.push_back(line.substr(start));
    step.quoted.push_back(quoted);
    while (pos < line.size() && isBlank(line[pos])) ++pos;
  }
  return true;
}

bool stepsFromFile(const std::wstring& path, std::vector<Step>& steps) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  // Left in place, the BOM would become part of the first word.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  // Decoded only once all bytes are together, as a multi-byte character may straddle two 4096-byte
  // reads.
  std::wstring text = fromUtf8(bytes);

  size_t start = 0;
  int number = 1;
  // A last line without a newline is handled like the others; after a final newline one empty line
  // follows, which parseLine rejects.
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    // Trailing blanks and the CR of a CRLF ending are cut before parsing, or they would end up in
    // the verbatim tails.
    std::wstring line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == L'\r' || isBlank(line.back()))) line.pop_back();
    Step step;
    if (parseLine(line, step)) {
      step.where = L"line " + std::to_wstring(number);
      steps.push_back(step);
    }
    // Skipped lines count too, so the number in where matches the file.
    ++number;
    start = end + 1;
  }
  return true;
}
