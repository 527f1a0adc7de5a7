// zop list: the entries of an archive (following it through its volumes)
// and its comment, as a table or as JSON.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/Comment.h"
#include "archive/Volume.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/Strings.h"
#include "state/SfxState.h"
#include "zop/Arguments.h"
#include "zop/CommonOptions.h"
#include "zop/Commands.h"
#include "zop/Console.h"
#include "zop/ConsoleHost.h"
#include "zop/CoreSession.h"
#include "zop/EntryWalk.h"
#include "zop/NamePatterns.h"
#include "zop/PasswordSource.h"

namespace zop {

namespace {

// Reads the whole archive into a list of rows first and prints afterwards, so a failed opening
// yields no partial table or JSON. The options fill the shared selection, the core is started and
// given its password, and the walk's callback then filters entries and merges the parts of split
// ones. The comment is fetched separately. Both output forms draw on the same rows and totals, and
// the exit code comes from the shared errorState after patterns without a match have been recorded
// there.
const char kHelp[] =
    "Usage: zop list [OPTION...] ARCHIVE [NAME...]\n"
    "   or: zop l [OPTION...] ARCHIVE [NAME...]\n"
    "List the entries of ARCHIVE (an archive, its first volume or an installer):\n"
    "size, packed size, ratio, modification time (local), attributes, CRC-32,\n"
    "method and name; then the archive comment. An entry split over volumes is\n"
    "listed once with the packed bytes of all its parts. With NAMEs, only the\n"
    "entries they select (shell patterns; a folder selects everything in it).\n"
    "\n"
    "  --json                print one JSON object instead of the table\n"
    "  --exclude PATTERN     leave out names matching PATTERN (repeatable; see\n"
    "                        zop extract --help)\n"
    "  --exclude-from FILE   the same for every line of FILE\n"
    "  -h, --help            show this help and exit\n"
    "\n"
    "Attributes: D folder, R read-only, H hidden, S system, A archive. Encrypted\n"
    "entries are marked with \"*\" before the name. An archive with encrypted\n"
    "headers can be listed only with its password, which comes from one of these,\n"
    "or else is asked for on the terminal (without echo):\n"
    "%s"
    "\n"
    "Exit codes: 0 success, 1 warning, 2 not an archive or bad command line,\n"
    "3 damaged header, 6 cannot open, 255 interrupted (also when the headers are\n"
    "encrypted and no password is given and there is no terminal to ask for one).\n";

// One row of the listing. A file split over volumes has a single row, started by the first part
// seen and updated by those that follow.
struct Listed {
  std::string name;      // UTF-8, "/" between components
  uint64_t size = 0;
  uint64_t packed = 0;   // all parts together
  uint32_t crc = 0;      // from the last part: the file's CRC
  uint32_t attributes = 0;
  uint8_t method = 0;
  uint8_t unpackVersion = 0;
  bool directory = false, encrypted = false, solid = false;
  FileStamp modified{}, created{}, accessed{};
};

// The ISO form carries seven decimals, which is a resolution of 100 ns: a fraction of 5000000 is
// half a second. A stamp without a value gives an empty text, which padLeft turns into a blank
// column.
std::string stampText(const FileStamp& s, bool iso) {
  if (!s.hasValue()) return "";
  char text[48];
  if (iso)
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07d", s.year, s.month, s.day,
                  s.hour, s.minute, s.second, s.fraction);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", s.year, s.month, s.day, s.hour,
                  s.minute, s.second);
  return text;
}

std::string attributeText(uint32_t a) {
  // Each attribute has a fixed position, so the text is always five characters wide: 0x21 gives
  // ".R..A".
  std::string t = ".....";
  if (a & 0x10) t[0] = 'D';
  if (a & 0x01) t[1] = 'R';
  if (a & 0x02) t[2] = 'H';
  if (a & 0x04) t[3] = 'S';
  if (a & 0x20) t[4] = 'A';
  return t;
}

std::string methodText(uint8_t method) {
  // 0x33 gives "m3", and a value outside 0x30 to 0x35 is shown in hex, such as "0x36". No result
  // is longer than the six characters of "stored"; the table's padding to seven relies on that.
  if (method == 0x30) return "stored";
  if (method > 0x30 && method <= 0x35) return "m" + std::to_string(method - 0x30);
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", method);
  return text;
}

std::string ratioText(uint64_t packed, uint64_t size) {
  // An empty file or folder would divide by zero. Adding half the size rounds to the nearest
  // percent: 2 of 3 bytes is (200 + 1) / 3 = 67%.
  if (size == 0) return "0%";
  return std::to_string((packed * 100 + size / 2) / size) + "%";
}

std::string hex8(uint32_t v) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// A JSON string: quotes, backslashes and control characters escaped as JSON
// escapes them; DEL and the C1 controls (U+0080..U+009F) are escaped as
// \u00XX too, so that the output is safe to show on a terminal as it is.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = (unsigned char)s[i];
    if (c == 0xC2 && i + 1 < s.size() && (unsigned char)s[i + 1] >= 0x80 && (unsigned char)s[i + 1] <= 0x9F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", (unsigned char)s[++i]);
      out += esc;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += (char)c;
        }
    }
  }
  return out + "\"";
}

std::string padLeft(const std::string& s, size_t width) {
  // A text wider than its column is returned whole: a huge number shifts the line but loses no
  // digits.
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

} // namespace

int runList(const ArgList& argList) {
  Arguments args;
  if (!args.parse(argList, withCommonOptions({{"json", 0, false},
                                               {"password-file", 0, true},
                                               {"password", 0, true},
                                               {"help", 'h', false}})))
    return usageError("list", args.error);
  if (args.has("help")) {
    // kHelp is a printf format whose %s takes the password help, so a literal percent sign added
    // to it must be doubled.
    std::printf(kHelp, kPasswordHelp);
    return 0;
  }
  NamePatterns& selection = commandSelection();
  // The selection must be filled before the walk, whose callback asks it about each entry.
  if (int code = applyReadingOperands(args, "list", selection)) return code;
  const bool json = args.has("json");
  std::string path;
  if (int code = openArchiveOperand(args.operands[0], &path)) return code;
  consoleHost().quietInfo = true;
  // A password for encrypted entries and headers: the core's prompt takes it
  // from here instead of asking.
  startCore();
  PasswordFrom from;
  // This has to come before the walk, since encrypted headers cannot be read without the password.
  if (int code = takePassword(args, sfx.cmdPassword, &from)) return code;

  std::u16string path16 = console::utf16(path);

  // ---- entries ---------------------------------------------------------------
  std::vector<Listed> entries;
  ArchiveWalk walk;
  bool skipping = false; // the entry whose parts follow was left out
  int opened = walkArchive(path, args.operands[0], &walk, [&](const FileEntry& e) {
    // A later part only adds to the row its first part started: parts of 100, 100 and 40 packed
    // bytes make 240, and the checksum of the last one stays. If the first part was left out, so
    // are the rest. When nothing has been listed or skipped yet, as when the archive begins with a
    // continued entry, the part falls through and gets a row of its own.
    if ((e.flags & kFileContinuedFromPrev) && (skipping || !entries.empty())) {
      if (!skipping) {
        entries.back().packed += e.packedSize;
        entries.back().crc = e.dataCrc;
      }
      return;
    }
    skipping = !selection.accepts(entryName(e));
    if (skipping) return;
    Listed l;
    l.name = entryName(e);
    l.size = e.unpackedSize;
    l.packed = e.packedSize;
    l.crc = e.dataCrc;
    l.attributes = e.attributes;
    l.method = e.method;
    l.unpackVersion = e.unpackVersion;
    l.directory = e.isDirectory();
    l.encrypted = (e.flags & kFileEncrypted) != 0;
    l.solid = (e.flags & kFileSolid) != 0;
    l.modified = e.modificationTime;
    l.created = e.creationTime;
    l.accessed = e.accessTime;
    entries.push_back(l);
  });
  // Returning here keeps standard output free of a half-made result.
  if (opened != 0) return opened;
  const bool installer = walk.installer, solid = walk.solid, volumeSet = walk.volumeSet;
  const int volumes = walk.volumes;

  // ---- comment ---------------------------------------------------------------
  WChar* commentText = nullptr;
  // The returned buffer belongs to this function. It is copied into a string and then freed
  // whenever it is not null, even if the length is zero.
  size_t commentLength = getArchiveComment(path16.c_str(), &commentText);
  std::string comment = commentLength > 0 ? console::utf8(commentText) : "";
  if (commentText != nullptr) memFree(commentText);

  // ---- output ----------------------------------------------------------------
  uint64_t totalSize = 0, totalPacked = 0;
  // The totals cover the listed rows only, so they shrink with the selection.
  for (const Listed& l : entries) totalSize += l.size, totalPacked += l.packed;
  if (json) {
    std::string out = "{\"archive\":" + jsonString(args.operands[0]) +
                      ",\"installer\":" + (installer ? "true" : "false") +
                      ",\"solid\":" + (solid ? "true" : "false") +
                      ",\"volumes\":" + std::to_string(volumeSet ? volumes : 1) +
                      ",\"comment\":" + (commentLength > 0 ? jsonString(comment) : "null") +
                      ",\"entries\":[";
    for (size_t i = 0; i < entries.size(); i++) {
      const Listed& l = entries[i];
      // Missing values differ by field: modified becomes an empty string, created and accessed
      // become null, and a folder's crc is an empty string. The ratio is a fraction here, not a
      // percentage: 100 packed of 200 bytes gives 0.500000.
      out += std::string(i ? "," : "") + "{\"name\":" + jsonString(l.name) +
             ",\"directory\":" + (l.directory ? "true" : "false") +
             ",\"size\":" + std::to_string(l.size) + ",\"packed\":" + std::to_string(l.packed) +
             ",\"ratio\":" + std::to_string(l.size ? (double)l.packed / (double)l.size : 0.0) +
             ",\"modified\":" + jsonString(stampText(l.modified, true)) +
             ",\"created\":" + (l.created.hasValue() ? jsonString(stampText(l.created, true)) : "null") +
             ",\"accessed\":" + (l.accessed.hasValue() ? jsonString(stampText(l.accessed, true)) : "null") +
             ",\"attributes\":" + std::to_string(l.attributes) +
             ",\"attributesText\":" + jsonString(attributeText(l.attributes)) +
             ",\"crc\":" + jsonString(l.directory ? "" : hex8(l.crc)) +
             ",\"method\":" + jsonString(methodText(l.method)) +
             ",\"unpackVersion\":" + std::to_string(l.unpackVersion) +
             ",\"encrypted\":" + (l.encrypted ? "true" : "false") +
             ",\"solid\":" + (l.solid ? "true" : "false") + "}";
    }
    out += "],\"totalSize\":" + std::to_string(totalSize) +
           ",\"totalPacked\":" + std::to_string(totalPacked) + "}";
    console::out(out);
  } else {
    // Every kind is added with a leading ", " and substr(2) removes the first one, giving for
    // example "(installer, solid)". With no kind the parentheses are left out too.
    std::string kinds;
    if (installer) kinds += ", installer";
    if (solid) kinds += ", solid";
    if (volumeSet) kinds += ", " + std::to_string(volumes) + " volume" + (volumes == 1 ? "" : "s");
    console::out("Archive: " + args.operands[0] + (kinds.empty() ? "" : " (" + kinds.substr(2) + ")"));
    console::out("");
    console::out("        Size       Packed Ratio Modified            Attr  CRC32    Method Name");
    console::out("------------ ------------ ----- ------------------- ----- -------- ------ ----");
    for (const Listed& l : entries) {
      // The widths here must match the heading and the rule printed above. A folder gets eight
      // blanks in place of a checksum and a "/" after its name.
      std::string line = padLeft(std::to_string(l.size), 12) + " " + padLeft(std::to_string(l.packed), 12) +
                         " " + padLeft(ratioText(l.packed, l.size), 5) + " " +
                         padLeft(stampText(l.modified, false), 19) + " " + attributeText(l.attributes) + " " +
                         (l.directory ? std::string(8, ' ') : hex8(l.crc)) + " " +
                         methodText(l.method) + std::string(7 - methodText(l.method).size(), ' ') +
                         (l.encrypted ? "*" : "") + l.name + (l.directory ? "/" : "");
      console::out(line);
    }
    console::out("------------ ------------ -----");
    console::out(padLeft(std::to_string(totalSize), 12) + " " + padLeft(std::to_string(totalPacked), 12) +
                 " " + padLeft(ratioText(totalPacked, totalSize), 5) + " " +
                 std::to_string(entries.size()) + (entries.size() == 1 ? " entry" : " entries"));
    if (commentLength > 0) {
      console::out("");
      console::out("Comment:");
      std::string text = comment;
      std::string cleaned;
      // CR LF becomes LF, while a CR on its own is kept. Checking i + 1 first covers a comment
      // that ends in CR.
      for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) cleaned += text[i];
      console::outText(cleaned);
    }
  }
  // These messages come after the listing, so a mistyped name still shows what did match and turns
  // the result into a warning.
  for (const std::string& pattern : selection.unusedMembers()) {
    console::error(pattern + ": no entry of the archive matches");
    errorState.recordExit(kExitWarning);
  }
  // Returning the shared exit code instead of 0 is what carries the warning recorded above to the
  // caller.
  return (int)errorState.exitCode;
}

} // namespace zop
