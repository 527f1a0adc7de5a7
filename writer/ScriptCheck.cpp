// Checking an installer's script against its payload.
#include "writer/ScriptCheck.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/Memory.h"
#include "platform/posix/PosixUtf.h"
#include "script/ScriptCommands.h"
#include "script/ScriptParser.h"
#include "script/SetupRules.h"

namespace zop {

namespace {

// Only ASCII letters are folded, so names that differ in the case of other letters, such as "Ä"
// and "ä", count as different.
char16_t foldCase(char16_t c) { return c >= 'A' && c <= 'Z' ? (char16_t)(c + 32) : c; }

std::string quoted(const std::u16string& text) { return "\"" + u16ToUtf8(text) + "\""; }

// ===========================================================================
// Names in the payload
// ===========================================================================
//
// Windows compares names without regard to case and takes "/" for "\"; a
// script's relative name may start with ".\".

std::u16string normalName(std::u16string name) {
  // Separators are unified first, because the loops below look only for "\". "./Bin/App.EXE/"
  // becomes ".\bin\app.exe\", then "bin\app.exe\", then "bin\app.exe".
  for (char16_t& c : name) c = c == '/' ? '\\' : foldCase(c);
  while (name.compare(0, 2, u".\\") == 0) name.erase(0, 2);
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

// The set of names the archive will hold. Names pass through normalName both when stored and when
// looked up; a change to one side alone would make lookups miss.
class Payload {
public:
  explicit Payload(const std::vector<std::u16string>& names) {
    for (const std::u16string& name : names) names_.insert(normalName(name));
  }
  bool holds(const std::u16string& name) const { return names_.count(normalName(name)) != 0; }

  // Names that the installing machine resolves: absolute ones and those
  // with environment variables.
  static bool resolvedThere(const std::u16string& name) {
    // The name is tested as written, so both separators count as a root. A "%" anywhere is enough,
    // and so is a ":" in second place, as in "C:\Tools\a.exe".
    return name.find('%') != std::u16string::npos || (!name.empty() && (name[0] == '\\' || name[0] == '/')) ||
           (name.size() >= 2 && name[1] == ':');
  }

private:
  std::set<std::u16string> names_;
};

// Programs a Setup line may name that every Windows has on its search path.
bool isSystemProgram(const std::u16string& name) {
  static const char* const kPrograms[] = {"cmd", "msiexec", "rundll32", "regsvr32", "reg", "regedit",
                                          "notepad", "explorer", "powershell", "wscript", "cscript"};
  std::u16string n = normalName(name);
  // A name that still has a folder in it is not left to the search path, so it has to be in the
  // payload.
  if (n.find('\\') != std::u16string::npos) return false;
  // The size test keeps a bare ".exe" from becoming an empty name. "CMD.EXE" is "cmd.exe" here and
  // matches as "cmd"; other extensions stay and match no program.
  if (n.size() > 4 && n.compare(n.size() - 4, 4, u".exe") == 0) n.resize(n.size() - 4);
  for (const char* program : kPrograms)
    if (n == utf8ToU16(program)) return true;
  return false;
}

// ===========================================================================
// Line numbers
// ===========================================================================

// The 1-based file line of each raw line the module reads (a line cut for
// being too long goes on as the next raw line, on the same file line).
class LineMap {
public:
  // Walks the whole text once with the reader that checkScript uses, so both agree on where raw
  // lines start. The text is not copied and must outlive the map.
  explicit LineMap(const WChar* text) : text_(text) {
    std::vector<WChar> raw(kScriptLineChars + 1);
    const WChar* pos = text;
    uint32_t line = 1;
    bool cut = false;
    starts_.push_back({0, line});
    while (readRawScriptLine(&pos, raw.data(), &cut)) {
      if (!cut) line++;
      // The position after the last line is recorded too, so previousStart also works for a reader
      // that stands at the end of the text.
      starts_.push_back({(size_t)(pos - text), line});
    }
  }
  // The file line of the raw line that starts at or before `at`.
  uint32_t lineAt(const WChar* at) const {
    size_t offset = (size_t)(at - text_);
    // UINT32_MAX places the key after an entry with the same offset, so a raw line's own start
    // finds that line. With starts 0, 10 and 25, offset 10 stops at 25 and steps back to 10. The
    // entry for offset 0 means there is always one to step back to.
    auto next = std::upper_bound(starts_.begin(), starts_.end(), std::make_pair(offset, UINT32_MAX));
    return std::prev(next)->second;
  }
  // The start of the raw line before the one at `at` (the last line a block read).
  const WChar* previousStart(const WChar* at) const {
    size_t offset = (size_t)(at - text_);
    // Line numbers begin at 1, so the 0 places the key before an entry with the same offset. With
    // starts 0, 10 and 25, offset 25 gives 10; offset 0 has no predecessor and gives `at` itself.
    auto here = std::lower_bound(starts_.begin(), starts_.end(), std::make_pair(offset, 0u));
    return here == starts_.begin() ? at : text_ + std::prev(here)->first;
  }

private:
  const WChar* text_;
  std::vector<std::pair<size_t, uint32_t>> starts_; // offset of each raw line, its file line
};

// ===========================================================================
// The checks of one command
// ===========================================================================

class Checker {
public:
  // Both the payload and the warning list belong to the caller and must outlive the checker.
  Checker(const Payload& payload, std::vector<ScriptWarning>* out) : payload_(payload), out_(out) {}

  void warn(uint32_t line, const std::string& message) { out_->push_back({line, message}); }

  // `value` is the whole text after the first "=", while `fields` holds the same text split up and
  // is read for Shortcut alone. Messages show the name as the script spells it.
  void command(uint32_t line, uint32_t command, const std::u16string& name, const std::u16string& value,
               bool hasEquals, const WChar (*fields)[kScriptValueSize]) {
    std::string title = u16ToUtf8(name);
    switch (command) {
      case kCommandDelete:
      case kCommandPath:
        if (value.empty()) warn(line, title + " needs a value (" + title + "=...); the line does nothing");
        break;
      case kCommandSetup:
      case kCommandPresetup:
        if (value.empty()) {
          warn(line, title + " needs a program (" + title + "=PROGRAM [PARAMETERS]); the line runs nothing");
        } else if (value != u"<>") {
          program(line, title, value);
        }
        break;
      case kCommandShortcut:
        shortcut(line, fields);
        break;
      case kCommandOverwrite:
        // Only the first character decides, so "1x" passes, and so does an empty value.
        if (!value.empty() && value[0] != '0' && value[0] != '1' && value[0] != '2')
          warn(line, "Overwrite takes 0, 1 or 2; " + quoted(value) + " changes nothing");
        break;
      case kCommandUpdate: {
        // A missing value becomes 0, which is neither letter, so it is reported as well. "Fresh"
        // passes by its first letter.
        char16_t c = value.empty() ? 0 : foldCase(value[0]);
        if (c != 'u' && c != 'f')
          warn(line, "Update takes U or F; " + (value.empty() ? std::string("no value") : quoted(value)) +
                         " turns both modes off");
        break;
      }
      case kCommandSilent:
        // A bare "Silent" and "Silent=" are both accepted; only a value that starts with something
        // other than a digit is reported.
        if (hasEquals && !value.empty() && (value[0] < '0' || value[0] > '9'))
          warn(line, "Silent takes a digit; " + quoted(value) + " is read as 2");
        break;
      default:
        break;
    }
  }

  void program(uint32_t line, const std::string& title, const std::u16string& value) {
    std::vector<WChar> name(kNameSize), parameters(kNameSize);
    // The parameters are split off only to isolate the program's name; they are not checked
    // themselves.
    if (splitProgramCommand(value.c_str(), name.data(), parameters.data()) == kNoProgram) {
      warn(line, title + " has a command of 1014 characters or more; it is not run");
      return;
    }
    target(line, title + " program", name.data(), true);
  }

  // Reads field 0 as the kind, 1 as the source and 5 as the icon. Each field must be
  // zero-terminated, an empty one starting with 0. Without a source the other fields are not
  // looked at.
  void shortcut(uint32_t line, const WChar (*fields)[kScriptValueSize]) {
    std::u16string source = fields[1];
    if (source.empty()) {
      warn(line, "Shortcut needs a source (Shortcut=KIND, SOURCE[, FOLDER, DESCRIPTION, NAME, ICON])");
      return;
    }
    char16_t kind = foldCase(fields[0][0]);
    if (kind != 'd' && kind != 'p' && kind != 't')
      warn(line, "Shortcut kind " + quoted(fields[0]) + " is not D, P or T; the link goes to the desktop");
    if (source[0] == '"') {
      size_t close = source.find('"', 1);
      // For "App.exe" in quotes followed by arguments, the closing quote is at 8 and 7 characters
      // are taken from index 1. Without a closing quote the count is npos, which takes the rest of
      // the text.
      target(line, "Shortcut source", source.substr(1, close == std::u16string::npos ? close : close - 1), false);
    } else if (!payload_.holds(source) && !Payload::resolvedThere(source)) {
      // The installer takes the longest part before a space or slash that
      // names a file as the program, the rest as its arguments.
      bool found = false;
      // One match is enough, since only its existence matters here. For "My App.exe /s" the prefix
      // "My" is tried at index 2, then "My App.exe" at index 10. Starting at 1 keeps the prefix
      // from being empty.
      for (size_t i = 1; i < source.size() && !found; i++)
        if ((source[i] == ' ' || source[i] == '/') && payload_.holds(source.substr(0, i))) found = true;
      if (!found) target(line, "Shortcut source", source, false);
    }
    if (fields[5][0] != 0) target(line, "Shortcut icon", fields[5], false);
  }

  // The common end of the program, source and icon checks. An empty name passes silently, and
  // system programs are accepted only where the caller allows them, which program() does and
  // shortcut() does not.
  void target(uint32_t line, const std::string& what, const std::u16string& name, bool systemAllowed) {
    if (name.empty() || Payload::resolvedThere(name) || payload_.holds(name)) return;
    if (systemAllowed && isSystemProgram(name)) return;
    warn(line, what + " " + quoted(name) + " is not in the payload");
  }

private:
  const Payload& payload_;
  std::vector<ScriptWarning>* out_;
};

bool isBlankOrComment(const std::u16string& raw) {
  size_t first = raw.find_first_not_of(u" \t");
  // Blanks before the ";" are allowed. The npos test has to come first, as it guards the index.
  return first == std::u16string::npos || raw[first] == ';';
}

std::u16string trimmed(const std::u16string& s) {
  size_t first = s.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return u"";
  // The early return ensures that a last non-blank character exists. For " Setup " the first is at
  // 1 and the last at 5, so 5 characters are kept.
  return s.substr(first, s.find_last_not_of(u" \t") - first + 1);
}

// Levenshtein distance, ignoring ASCII case, computed in a single row: after round i, row[j] is
// the cost of turning the first i characters of `a` into the first j of `b`. Swapped letters cost
// two edits, so "Setpu" is 2 away from "Setup".
uint32_t editDistance(const std::u16string& a, const char* b) {
  size_t n = std::strlen(b);
  std::vector<uint32_t> row(n + 1);
  for (size_t j = 0; j <= n; j++) row[j] = (uint32_t)j;
  for (size_t i = 1; i <= a.size(); i++) {
    uint32_t diagonal = row[0];
    row[0] = (uint32_t)i;
    for (size_t j = 1; j <= n; j++) {
      uint32_t above = row[j];
      uint32_t same = foldCase(a[i - 1]) == foldCase((char16_t)b[j - 1]) ? 0 : 1;
      // Here row[j] is still the previous round's value and row[j - 1] already this round's.
      // `diagonal` keeps the previous round's row[j - 1], which has been overwritten by now.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + same});
      diagonal = above;
    }
  }
  return row[n];
}

} // namespace

std::string nearestScriptCommand(const std::u16string& name) {
  std::string best;
  // Starting at 3 with a strict comparison admits at most two edits, and among equals the earlier
  // command in the table wins.
  uint32_t bestDistance = 3;
  for (uint32_t i = 0; i < kScriptCommandCount; i++) {
    uint32_t d = editDistance(name, kScriptCommandNames[i]);
    // The distance must also be below the name's length; otherwise a name of one or two letters
    // could be matched by replacing all of it. An empty name never gets a suggestion.
    if (d < bestDistance && d < name.size()) {
      bestDistance = d;
      best = kScriptCommandNames[i];
    }
  }
  return best;
}

std::vector<ScriptWarning> checkScript(const std::u16string& script, const std::vector<std::u16string>& payload) {
  std::vector<ScriptWarning> warnings;
  Payload names(payload);
  Checker checker(names, &warnings);
  const WChar* text = script.c_str();
  LineMap lines(text);
  std::vector<WChar> raw(kScriptLineChars + 1);
  std::vector<WChar> fieldStore(kScriptFieldCount * kScriptValueSize);
  // Views the flat store as rows of kScriptValueSize characters, one row per field, which is the
  // shape that the splitter and the checker take.
  auto fields = reinterpret_cast<WChar(*)[kScriptValueSize]>(fieldStore.data());
  const WChar* pos = text;
  bool cut = false;
  while (true) {
    const WChar* start = pos;
    if (!readRawScriptLine(&pos, raw.data(), &cut)) break;
    // Looked up from `start`, because `pos` has already moved on to the next raw line.
    uint32_t line = lines.lineAt(start);
    // Reported before the comment test, so an overlong comment is named too. Its remainder comes
    // round as a raw line of its own and is judged like any other.
    if (cut) checker.warn(line, "the line is longer than 4096 characters; the rest is read as another line");
    std::u16string whole = raw.data();
    if (isBlankOrComment(whole)) continue;
    // Only the first "=" separates: "Setup=a.exe /x=1" gives the value "a.exe /x=1". Without one,
    // substr takes the whole line as the name.
    size_t equals = whole.find('=');
    std::u16string name = whole.substr(0, equals);
    std::u16string value = equals == std::u16string::npos ? u"" : whole.substr(equals + 1);
    uint32_t command = findScriptCommand(name.c_str());
    if (command == kScriptCommandCount) {
      std::u16string bare = trimmed(name);
      // The name as written was not found, so a match after trimming means that the blanks alone
      // are to blame.
      if (findScriptCommand(bare.c_str()) != kScriptCommandCount) {
        checker.warn(line, "spaces around the command name " + quoted(bare) + "; the line is ignored");
      } else {
        std::string nearest = nearestScriptCommand(bare);
        checker.warn(line, "unknown command " + quoted(name) +
                               (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)") +
                               "; the line is ignored (comment lines begin with \";\")");
      }
      continue;
    }
    splitScriptFields(value.c_str(), fields);
    checker.command(line, command, name, value, equals != std::u16string::npos, fields);
    // Text opens a block only without "="; with one, its value is on the line itself. License
    // opens a block either way.
    bool block = command == kCommandLicense || (command == kCommandText && equals == std::u16string::npos);
    if (!block) continue;
    // Only the advance of `pos` is wanted, so the returned text is freed at once. Without this
    // step the block's lines would be checked as commands.
    memFree(readScriptBlock(&pos));
    const WChar* last = lines.previousStart(pos);
    // The block is closed when the last raw line it read begins with "}". If it read no line at
    // all, as when License ends the script, that line is the command itself, which the comparison
    // with `start` rules out.
    bool closed = last != start && last[0] == '}';
    // An unclosed block that stopped at the terminating zero ran out of script; one that stopped
    // earlier reached the length limit.
    if (!closed && *pos == 0)
      checker.warn(line, "the " + u16ToUtf8(name) + " block has no closing \"}\" line; it runs to the end of the script");
    else if (!closed)
      checker.warn(line, "the " + u16ToUtf8(name) + " block is longer than 65531 characters; the rest is dropped");
  }
  return warnings;
}

} // namespace zop
