// The installer's module, identity and script check for `zop create --sfx`.
#include "zop/InstallerOptions.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/posix/PosixUtf.h"
#include "writer/BitmapFile.h"
#include "writer/PeImage.h"
#include "writer/ResourceEditor.h"
#include "writer/ScriptCheck.h"
#include "zop/Commands.h"
#include "zop/Console.h"

namespace zop {

// Handles the options that only make sense for an installer. The module is checked first, then the
// icon, banner and version strings are gathered into one InstallerIdentity, which is applied to
// the caller's buffer in a single step. The script check is separate: it decodes the comment
// bytes, compares the script with the payload names and prints what it finds. Problems are
// reported where they arise and come back as an exit code, 6 for a file that cannot be read and 2
// for bad content.
const char kInstallerOptionsHelp[] =
    "  --icon FILE.ico     with --sfx: the installer's icon (all images of the\n"
    "                      icon file), in place of the module's\n"
    "  --banner FILE.bmp   with --sfx: the picture at the left of the start\n"
    "                      window: an uncompressed bitmap (the module's own has\n"
    "                      93 x 302 pixels)\n"
    "  --version-info KEY=VALUE\n"
    "                      with --sfx: a string of the installer's version\n"
    "                      information, as Explorer shows it (ProductName,\n"
    "                      ProductVersion, FileVersion, CompanyName,\n"
    "                      FileDescription, LegalCopyright, ...); repeatable;\n"
    "                      given at all, it replaces the module's own\n"
    "  --strict            with --sfx: fail when the check of the script finds\n"
    "                      anything (unknown commands, malformed lines, programs\n"
    "                      or files it names that are not in the payload)\n";

std::vector<OptionRule> installerOptionRules() {
  return {{"icon", 0, true}, {"banner", 0, true}, {"version-info", 0, true}, {"strict", 0, false}};
}

std::string installerOptionWithoutModule(const Arguments& args) {
  // When several of these options are given, only the first in this order is named in the message.
  for (const char* name : {"icon", "banner", "version-info", "strict"})
    if (args.has(name)) return std::string("--") + name + " needs --sfx (it is about the installer)";
  return "";
}

namespace {

bool readFileBytes(const std::string& path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // assign replaces the old contents, which lets readIdentity use one buffer for the icon and then
  // the banner.
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The identity from the options; false after reporting the problem (*code
// the exit code).
bool readIdentity(const Arguments& args, InstallerIdentity* identity, int* code) {
  std::string problem;
  std::vector<uint8_t> file;
  auto unreadable = [&](const std::string& path) {
    console::error("cannot read " + path + ": " + strerror(errno));
    *code = 6;
    return false;
  };
  // The lambda holds problem by reference, so it prints the text the reader filled in just before
  // the call. Like unreadable, it returns false so that a caller can report and leave in one
  // statement.
  auto invalid = [&](const std::string& path) {
    console::error(path + ": " + problem);
    *code = 2;
    return false;
  };
  if (args.has("icon")) {
    std::string path = args.value("icon");
    if (!readFileBytes(path, &file)) return unreadable(path);
    if (!readIconFile(file, &identity->icons, &problem)) return invalid(path);
    identity->hasIcon = true;
  }
  if (args.has("banner")) {
    std::string path = args.value("banner");
    BitmapSize size;
    if (!readFileBytes(path, &file)) return unreadable(path);
    if (!readBitmapFile(file, &identity->bitmap, &size, &problem)) return invalid(path);
    identity->hasBitmap = true;
  }
  // The parsed options are walked directly because this one may be repeated and every occurrence
  // counts.
  for (const ParsedOption& option : args.options) {
    if (option.name != "version-info") continue;
    // The split is at the first "=", so "ProductName=a=b" gives the key ProductName and the value
    // "a=b". An empty value is accepted, an empty key is not.
    size_t equals = option.value.find('=');
    std::u16string key, value;
    size_t bad = 0;
    if (equals == 0 || equals == std::string::npos || !decodeUtf8Strict(option.value.substr(0, equals), &key, &bad) ||
        !decodeUtf8Strict(option.value.substr(equals + 1), &value, &bad)) {
      console::error("bad --version-info '" + option.value + "': KEY=VALUE in UTF-8 is needed");
      *code = 2;
      return false;
    }
    // U+0000 is valid UTF-8 and passes the strict decoding, but version strings are
    // zero-terminated and would end there.
    if (key.find(u'\0') != std::u16string::npos || value.find(u'\0') != std::u16string::npos) {
      console::error("bad --version-info '" + option.value + "': no NUL characters");
      *code = 2;
      return false;
    }
    // A repeated key keeps its first position and takes the newest value: A=1, B=2, A=3 leaves
    // A=3, B=2. Keys are compared exactly, so two spellings that differ in case are two entries.
    bool replaced = false;
    for (auto& pair : identity->version)
      if (pair.first == key) pair.second = value, replaced = true; // a later value wins
    if (!replaced) identity->version.push_back({key, value});
    identity->hasVersion = true;
  }
  return true;
}

} // namespace

int prepareInstallerModule(const Arguments& args, const std::string& path, std::vector<uint8_t>* module) {
  std::string problem;
  // The problem text completes the sentence "the module ... is", so it has to be worded to fit
  // there.
  if (!isSelfExtractorModule(*module, &problem)) {
    console::error("the module " + path + " is " + problem);
    return 2;
  }
  InstallerIdentity identity;
  int code = 0;
  if (!readIdentity(args, &identity, &code)) return code;
  // With no identity option given, the module's bytes stay as they were read.
  if (identity.empty()) return 0;
  if (!applyInstallerIdentity(*module, identity, &problem)) {
    console::error("cannot give the installer its icon, bitmap or version information: " + problem);
    return 2;
  }
  return 0;
}

int checkInstallerScript(const Arguments& args, const std::string& scriptFile, const std::vector<uint8_t>& comment,
                         const std::vector<ScanEntry>& entries) {
  std::u16string script;
  // Each pair of bytes is one unit, low byte first: 41 00 becomes U+0041. The bound i + 1 drops an
  // odd last byte instead of reading past the end.
  for (size_t i = 0; i + 1 < comment.size(); i += 2) script += (char16_t)(comment[i] | comment[i + 1] << 8);
  std::vector<std::u16string> payload;
  for (const ScanEntry& entry : entries) payload.push_back(entry.archiveName);
  std::vector<ScriptWarning> warnings = checkScript(script, payload);
  for (const ScriptWarning& w : warnings) console::warning(scriptFile + ":" + std::to_string(w.line) + ": " + w.message);
  // The findings have been printed as warnings by now in either case; --strict only decides
  // whether they also stop the command.
  if (!warnings.empty() && args.has("strict")) {
    console::error("the script has " + std::to_string(warnings.size()) +
                   (warnings.size() == 1 ? " finding" : " findings") + " (--strict); nothing was written");
    return 2;
  }
  return 0;
}

} // namespace zop
