// zop create: builds an archive, or an installer when a self-extractor
// module is given.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "zop/Arguments.h"
#include "zop/CommonOptions.h"
#include "zop/Commands.h"
#include "zop/Console.h"
#include "zop/CoreSession.h"
#include "zop/InstallerOptions.h"
#include "zop/InstalledFiles.h"
#include "zop/LanguageTable.h"
#include "zop/NamePatterns.h"
#include "zop/PasswordSource.h"
#include "crypt/ProtectedPassword.h"
#include "platform/posix/PosixUtf.h"
#include "writer/ArchiveWriter.h"
#include "writer/CommentText.h"
#include "writer/SizeArgument.h"
#include "writer/TimeEncoding.h"
#include "writer/WriterError.h"
#include "writer/ppm/MethodChoice.h"

namespace zop {

namespace {

// The level without --level: the best trade-off of size against speed
// measured on executables and text (bench/README.md).
const int kDefaultLevel = 3;
// An installer's level without --level. An installer is extracted whole,
// so its files form one solid stream unless --no-solid is given: on a tree
// of documentation, Python sources and shared objects (59 MB in 2,799
// files) level 3 packed 15.2 MB solid against 25.6 MB file by file, where
// xz -6 makes 14.3 MB of the tar, in about xz -6's processor time; the
// higher levels cost far more time for little.
const int kInstallerLevel = 3;

// This text is a printf format. Its three %s are filled by runCreate in the order installer
// options, common options, password help, so a fourth insert needs a fourth argument there, and a
// literal percent sign added here must be written as %%.
const char kHelp[] =
    "Usage: zop create [OPTION...] ARCHIVE PATH...\n"
    "   or: zop c [OPTION...] ARCHIVE PATH...\n"
    "Create the archive ARCHIVE from the files and folders PATH, or an installer\n"
    "when --sfx names the self-extractor module.\n"
    "\n"
    "  --level N           compression level: 0 stores, 1 (fastest) to 5 (smallest)\n"
    "                      compress with a 4 MiB window; default 3\n"
    "  --no-filters        do not filter executable code (x86 calls and jumps)\n"
    "                      or fixed-size records (delta) before compressing\n"
    "  --method NAME       lz, ppm (a context model, strongest on text) or auto\n"
    "                      (each stretch of some 256 KiB both ways, the smaller\n"
    "                      wins; the kind may change within a file); default:\n"
    "                      auto at levels 4 and 5 when not solid, lz otherwise\n"
    "  --ppm-order N       PPM model order: 2 to 16, or 19, 22, ..., 64; default 16\n"
    "  --ppm-memory MB     PPM model memory, 1 to 256 MiB; default 128 (the\n"
    "                      installer needs that much memory to extract)\n"
    "  --solid             make a solid archive: every file continues the\n"
    "                      compression of the files before it; the default for\n"
    "                      an installer (--sfx) at levels 1 to 5\n"
    "  --no-solid          compress every file on its own (also an installer's)\n"
    "  --threads N         compress with N threads (1 to 256); default: one per\n"
    "                      processor core. The archive's bytes do not depend on it\n"
    "  --volume-size SIZE  split the archive into volumes of at most SIZE bytes\n"
    "                      (suffix k, M or G for KiB, MiB or GiB), named\n"
    "                      NAME.part1.zop, NAME.part2.zop, ...\n"
    "  --old-volume-names  name the volumes NAME.zop, NAME.z00, NAME.z01, ...\n"
    "  --comment FILE      store the UTF-8 text FILE as the archive comment\n"
    "                      (the installer's script); stored as UTF-16 with CR LF\n"
    "                      line ends, a byte-order mark is dropped\n"
    "  --script FILE       the same as --comment\n"
    "  --sfx MODULE        put the self-extractor MODULE in front of the first\n"
    "                      volume: the result is an installer; a bare name\n"
    "                      (ostrel.sfx, ostrel64.sfx) is looked for beside zop\n"
    "                      and in ../share/ostrel from it\n"
    "  --language NAME     with --sfx: place the message table NAME (a file, or\n"
    "                      NAME.txt of the language folders, e.g. \"en\") between\n"
    "                      the module and the archive; the installer's texts are\n"
    "                      then shown in that language\n"
    "%s"
    "  --encrypt-headers   with a password: encrypt the list of entries too (names,\n"
    "                      sizes, times) and the comment; nothing of the archive\n"
    "                      can then be read or listed without the password\n"
    "  -C, --directory DIR find the PATHs in DIR: names are stored relative to it\n"
    "  --access-time       store each entry's access time as well\n"
    "  --creation-time     store each entry's creation time as well (where the\n"
    "                      file system records it)\n"
    "%s"
    "  -h, --help          show this help and exit\n"
    "\n"
    "Encryption: with a password (below) every file is encrypted with AES-128\n"
    "under a key derived from the password and a random salt of its own. zop\n"
    "writes encryption version 36 rather than 29: both use salts, and 36 is the\n"
    "newest the installer reads; its keys come from plain SHA-1 for passwords of\n"
    "any length (version 29 treats passwords over 28 characters specially).\n"
    "Folders are not encrypted. Without --encrypt-headers the names, sizes and\n"
    "times of the entries and the comment (an installer's script) stay readable\n"
    "without the password. An installer asks for the password when it needs it,\n"
    "or takes it from its \"-p\" switch.\n"
    "%s"
    "\n"
    "ARCHIVE without an extension gets \".zop\", or \".exe\" with --sfx. With volumes\n"
    "an installer is NAME.part1.exe followed by NAME.part2.zop, ... (or NAME.exe,\n"
    "NAME.z00, ... with --old-volume-names). The volume size counts the whole\n"
    "file, module included.\n"
    "\n"
    "Folders are stored with everything in them. Stored names are relative: a\n"
    "leading \"/\" and \".\" parts are dropped and \"..\" parts resolved. Entries are\n"
    "stored sorted by name, and each entry keeps its modification time alone\n"
    "(to 100 ns, as local time) unless --access-time or --creation-time asks for\n"
    "more: the same files with the same options give the same archive, byte for\n"
    "byte (with a password it differs in its random salts). Set TZ the same\n"
    "(e.g. TZ=UTC) to get identical archives on machines in different time zones.\n"
    "Symbolic links are followed; a linked folder that is stored already is not\n"
    "stored twice, and links that loop or lead nowhere are skipped with a warning.\n"
    "A file that compression would not make smaller is stored as it is, unless\n"
    "the archive is solid (there the next file continues its compression).\n"
    "\n"
    "Environment:\n"
    "  SOURCE_DATE_EPOCH  seconds since 1970; later times are stored as this time\n"
    "  OSTREL_CODEPAGES   \"ANSI,OEM\" Windows code pages (default \"1252,437\");\n"
    "                     names the OEM page can hold keep that 8-bit form beside\n"
    "                     their Unicode form, other names are stored as UTF-8\n"
    "\n"
    "Exit codes: 0 success; 1 some files were skipped (see the warnings);\n"
    "2 bad command line or fatal error; 5 write error; 6 an input cannot be\n"
    "opened; 8 out of memory; 9 the archive cannot be created; 255 interrupted.\n"
    "The archive is written under a temporary name beside it (NAME.incomplete-\n"
    "XXXXXX) and renamed into place once complete: a create that fails or is\n"
    "interrupted leaves a file of the archive's name as it was, and removes its\n"
    "temporary file.\n";

// One thread per processor core.
uint32_t defaultThreads() {
  // hardware_concurrency may return 0 when the count is unknown, which becomes 1 thread. The upper
  // bound of 256 is the one --threads enforces, so a 300-core machine gets 256.
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n > 256 ? 256 : n;
}

// Leaves *data untouched when it returns false; the callers then build their message from errno,
// so nothing that may change errno should be put between the failure and the return.
bool readWholeFile(const std::string& path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  // An empty file inserts no characters, which marks the output stream as failed but not the input
  // stream. The test below looks at the input alone, so an empty file counts as read and gives an
  // empty string.
  text << in.rdbuf();
  if (in.bad()) return false;
  *data = text.str();
  return true;
}

// An input path as the user finds it: below -C DIR when given one.
std::string shownInput(const std::string& base, const std::string& path) {
  // For messages. With base "src", "a.txt" becomes "src/a.txt", and "src/" gives the same without
  // a doubled slash; "/etc/x" stays as it is. The early return also ensures that base is not empty
  // when back() is called.
  if (base.empty() || (!path.empty() && path[0] == '/')) return path;
  return base + (base.back() == '/' ? "" : "/") + path;
}

// The archive name must name a file: not standard output, not a folder and
// not a pipe or device (the writer patches headers in place and renames the
// finished file into place). Returns 0, or 2 after a message.
int checkArchiveTarget(const std::string& archive) {
  if (archive == "-") {
    console::error("an archive cannot be written to standard output: zop patches its headers once the "
                   "data is written; name a file");
    return 2;
  }
  struct stat st;
  // Tested before stat, because a name such as "new/" whose folder does not exist makes stat fail
  // and would otherwise be accepted below.
  if (!archive.empty() && archive.back() == '/') {
    console::error(archive + " names a folder; give the archive file a name (such as " + archive + "NAME.zop)");
    return 2;
  }
  // A failing stat is no error here: usually the name is simply still free, and other troubles are
  // left for the writer to report. stat follows symbolic links, so a link to a folder is refused
  // like the folder itself.
  if (stat(archive.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      console::error(archive + " is a folder; give the archive file a name (such as " + archive +
                     "/NAME.zop)");
      return 2;
    }
    if (!S_ISREG(st.st_mode)) {
      console::error(archive + " is not a regular file (a pipe or a device); an archive must be written to a file");
      return 2;
    }
  }
  return 0;
}

// Collects what happens during scanning and writing. runCreate passes the scanner's warnings
// through the same object, so one counter covers both phases and decides between exit codes 0 and
// 1. total has to be set before the writer runs, since progress is shown as done out of total.
class CreateEvents : public WriterEvents {
public:
  void warning(const std::string& message) override {
    console::warning(message);
    warnings++;
  }
  void adding(const ScanEntry& entry) override {
    if (console::verbosity() != console::Verbosity::Verbose) return;
    // Archive names are UTF-16 with backslashes between components; the copy shown to the user is
    // turned into UTF-8 with slashes, while the entry keeps its own form.
    std::string name = u16ToUtf8(entry.archiveName);
    for (char& c : name)
      if (c == '\\') c = '/';
    console::out("adding " + name + (entry.isDirectory ? "/" : ""));
  }
  bool cancelled() override { return console::interrupted(); }
  void progressed(uint64_t bytes) override {
    // The argument is the number of bytes since the last call, not a running total, so it is added
    // up here.
    done += bytes;
    console::progress(done, total);
  }
  int warnings = 0;   // problems reported so far
  uint64_t total = 0; // bytes of every file to store
  uint64_t done = 0;  // of them read so far
};

} // namespace

// Works in a fixed order: parse and check the options, load the comment, module and message table,
// take the password, scan the inputs, then write. Everything up to the writer returns on the first
// problem, so a wrong option or an unreadable input is reported before archive data is produced.
// It returns the process exit code.
int runCreate(const ArgList& argList) {
  Arguments args;
  // The fields of a rule are the long name, the short letter (0 for none) and whether the option
  // takes a value.
  std::vector<OptionRule> rules = {{"level", 0, true},
                            {"no-filters", 0, false},
                            {"method", 0, true},
                            {"ppm-order", 0, true},
                            {"ppm-memory", 0, true},
                            {"solid", 0, false},
                            {"no-solid", 0, false},
                            {"threads", 0, true},
                            {"volume-size", 0, true},
                            {"old-volume-names", 0, false},
                            {"comment", 0, true},
                            {"script", 0, true},
                            {"sfx", 0, true},
                            {"language", 0, true},
                            {"encrypt-headers", 0, false},
                            {"password-file", 0, true},
                            {"password", 0, true},
                            {"directory", 'C', true},
                            {"access-time", 0, false},
                            {"creation-time", 0, false},
                            {"help", 'h', false}};
  rules = withCommonOptions(rules);
  // The installer options are accepted by the parser even without --sfx, so that their misuse can
  // be answered further down with a message of its own instead of as an unknown option.
  for (const OptionRule& rule : installerOptionRules()) rules.push_back(rule);
  if (!args.parse(argList, rules)) return usageError("create", args.error);
  // Looked at before the operands are counted, so "zop create --help" works without an archive
  // name. A bad option on the same command line still wins, as parsing comes first.
  if (args.has("help")) {
    std::printf(kHelp, kInstallerOptionsHelp, kCommonOptionsHelp, kPasswordHelp);
    return 0;
  }
  // Operand 0 is the archive and the rest are inputs, so two is the minimum.
  if (args.operands.size() < 2)
    return usageError("create", args.operands.empty() ? "missing archive name" : "no files or folders to add");
  NamePatterns exclusions;
  if (int code = applyCommonOptions(args, "create", exclusions)) return code;
  if (int code = checkArchiveTarget(args.operands[0])) return code;

  // ---- settings from the options -------------------------------------------
  WriterSettings settings;
  const bool installer = args.has("sfx");
  int level = installer ? kInstallerLevel : kDefaultLevel;
  if (args.has("level")) {
    std::string text = args.value("level");
    // Exactly one character is accepted, so "10" and "03" are refused as well as "6". The
    // subtraction below then yields 0 to 5.
    if (text.size() != 1 || text[0] < '0' || text[0] > '5')
      return usageError("create", "--level needs a number from 0 to 5");
    level = text[0] - '0';
  }
  // With both together ruled out, the expression below has clear cases: --sfx at its default level
  // 3 is solid, --sfx --level 0 is not, --sfx --no-solid is not, and a plain archive is solid just
  // when --solid is given.
  if (args.has("solid") && args.has("no-solid"))
    return usageError("create", "--solid and --no-solid contradict each other");
  // An installer extracts every file: a solid stream costs it nothing.
  const bool solid = args.has("solid") || (installer && level > 0 && !args.has("no-solid"));
  std::string note;
  // Owns the method until runCreate returns. settings gets the bare pointer, so this object must
  // outlive the writer that is built from settings.
  std::unique_ptr<Method> method;
  if (args.has("method") || args.has("ppm-order") || args.has("ppm-memory")) {
    ppm::PpmSettings ppmSettings;
    std::string problem;
    // The parser runs only when the option is present; otherwise the default in ppmSettings stays.
    // It fills problem with the text shown to the user.
    if (args.has("ppm-order") && !parsePpmOrder(args.value("ppm-order"), &ppmSettings.order, &problem))
      return usageError("create", problem);
    if (args.has("ppm-memory") && !parsePpmMemory(args.value("ppm-memory"), &ppmSettings.memoryMb, &problem))
      return usageError("create", problem);
    // A PPM option without --method implies ppm: "--ppm-order 8" alone selects the ppm method with
    // order 8, at any level.
    std::string name = args.has("method") ? args.value("method") : "ppm";
    method = methodForName(name, level, !args.has("no-filters"), ppmSettings, &problem);
    if (!method) return usageError("create", problem);
  } else if (level >= 4 && !solid) {
    // The highest levels try both kinds of block on the data (auto):
    // slower, and text-heavy payloads come out markedly smaller. A solid
    // archive - an installer's default - keeps LZ alone unless --method
    // asks: PPM blocks decode tens of times slower than LZ blocks and need
    // the model's memory in the installer.
    std::string problem;
    // Reached at level 4 or 5 without a solid stream and without a method or PPM option. "--sfx
    // --level 5" is solid and so takes the branch below, while "--sfx --level 5 --no-solid" comes
    // here.
    method = methodForName("auto", level, !args.has("no-filters"), ppm::PpmSettings(), &problem);
  } else {
    // The one branch that can fill note, which is why it is printed after the choice and may be
    // empty.
    method = methodForLevel(level, !args.has("no-filters"), &note);
  }
  if (!note.empty()) console::note(note);
  settings.method = method.get();
  settings.layout.archive = args.operands[0];
  settings.layout.solid = solid;
  settings.threads = defaultThreads();
  if (args.has("threads")) {
    const std::string text = args.value("threads");
    uint32_t n = 0;
    // Three characters at most keep an accepted value at or below 999, so n cannot overflow. A
    // longer text may wrap n in the loop, but digits is already false then. "064" gives 64, and
    // "0256" is refused for its length.
    bool digits = !text.empty() && text.size() <= 3;
    for (char c : text) {
      if (c < '0' || c > '9') digits = false;
      else n = n * 10 + (uint32_t)(c - '0');
    }
    if (!digits || n < 1 || n > 256) return usageError("create", "--threads needs a number from 1 to 256");
    settings.threads = n;
  }
  // Parses straight into the layout. A volumeSize of 0 stands for an unsplit archive, as the test
  // on oldNumbering below relies on.
  if (args.has("volume-size") && !parseSize(args.value("volume-size"), &settings.layout.volumeSize))
    return usageError("create", "bad --volume-size '" + args.value("volume-size") +
                                    "': a number of bytes, optionally with k, M or G");
  settings.layout.oldNumbering = args.has("old-volume-names");
  // The numbering style matters only for volumes, so without them it draws a note and the command
  // goes on.
  if (settings.layout.oldNumbering && settings.layout.volumeSize == 0)
    console::note("--old-volume-names has no effect without --volume-size");

  // An empty string stands for "no comment file" from here on, including in the check of the
  // installer's script after the scan.
  std::string commentFile = args.has("script") ? args.value("script") : "";
  if (args.has("comment")) {
    // Giving both options is accepted when the two values are the same text. Paths are compared as
    // typed, so "a.txt" and "./a.txt" count as different.
    if (!commentFile.empty() && commentFile != args.value("comment"))
      return usageError("create", "--comment and --script name the same thing; give one of them");
    commentFile = args.value("comment");
  }
  if (!commentFile.empty()) {
    std::string text;
    if (!readWholeFile(commentFile, &text)) {
      console::error("cannot read the comment file " + commentFile + ": " + strerror(errno));
      return 6;
    }
    size_t bad = 0;
    // Converts the text into the UTF-16 bytes that are stored. On failure, bad holds the offset of
    // the offending byte for the message.
    if (!commentToUtf16le(text, &settings.commentData, &bad)) {
      console::error(commentFile + " is not UTF-8 text, nor UTF-16 with a byte-order mark (bad byte at offset " +
                     std::to_string(bad) + ")");
      return 2;
    }
    settings.hasComment = true;
    struct stat st;
    // The comment carries the modification time of its file, not the current time, because the
    // same inputs are meant to give the same archive byte for byte. The clock is used only if stat
    // fails after the file has been read.
    settings.commentTime = stat(commentFile.c_str(), &st) == 0
                               ? ticksFromUnix(st.st_mtim.tv_sec, (uint32_t)st.st_mtim.tv_nsec)
                               : ticksFromUnix(time(nullptr), 0);
  }

  if (args.has("sfx")) {
    std::string module;
    std::string path = findModuleFile(args.value("sfx"));
    // When the search finds nothing, the name is tried as typed, so that the read either succeeds
    // or fails with a message naming what the user wrote.
    if (path.empty()) path = args.value("sfx");
    if (!readWholeFile(path, &module)) {
      console::error("cannot read the module " + path + ": " + strerror(errno));
      return 6;
    }
    std::vector<uint8_t> image(module.begin(), module.end());
    // Takes the image by pointer and may change it according to the installer options. The size
    // and marker checks therefore come afterwards and judge the bytes that are really written.
    if (int code = prepareInstallerModule(args, path, &image)) return code;
    module.assign(image.begin(), image.end());
    // The reader looks for the marker at offsets 7 to 1,048,560 of an installer.
    if (module.size() < 7 || module.size() > 1048560) {
      console::error("the module " + path + " has " + std::to_string(module.size()) +
                     " bytes; a self-extractor module has 7 to 1048560 bytes");
      return 2;
    }
    // The reader finds the archive by searching for these six bytes, so an occurrence inside the
    // module would be met before the real one. This also catches a finished installer given as the
    // module.
    if (module.find(std::string("Zop!\x1A\x07", 6)) != std::string::npos) {
      console::error("the module " + path + " already contains an archive marker (is it an installer?)");
      return 2;
    }
    // From here on a non-empty layout.module is the sign of an installer; the size check above
    // guarantees that it is not empty.
    settings.layout.module.assign(module.begin(), module.end());
    if (args.has("language")) {
      std::string tablePath, tableText, problem;
      std::vector<uint8_t> table;
      // The steps run in order and stop at the first failure. A text in problem means that the
      // lookup or the conversion objected, giving exit code 2; an empty problem is taken as a
      // failed read and gives 6.
      if (!findLanguageFile(args.value("language"), &tablePath, &problem) ||
          !readWholeFile(tablePath, &tableText) || !languageTableBytes(tableText, &table, &problem)) {
        console::error(problem.empty() ? "cannot read the message table " + tablePath : problem);
        return problem.empty() ? 6 : 2;
      }
      // The table goes directly behind the module, which moves the archive's marker back by the
      // table's length.
      settings.layout.module.insert(settings.layout.module.end(), table.begin(), table.end());
      if (std::string(table.begin(), table.end()).find(std::string("Zop!\x1A\x07", 6)) != std::string::npos) {
        console::error("the message table " + tablePath + " contains an archive marker");
        return 2;
      }
      // The limit is tested again on the sum: a module of 1,048,000 bytes passes alone, but with a
      // table of 600 bytes the marker would lie at 1,048,600, beyond the reader's search.
      if (settings.layout.module.size() > 1048560) {
        console::error("the module with the message table has more than 1048560 bytes");
        return 2;
      }
    }
  } else if (args.has("language")) {
    return usageError("create", "--language needs --sfx (a message table is for installers)");
  } else if (!installerOptionWithoutModule(args).empty()) {
    // The function returns the message for an installer option given without --sfx, or an empty
    // string when there is none.
    return usageError("create", installerOptionWithoutModule(args));
  }

  // An unset variable gives a null pointer and leaves times unclamped. One that is set but does
  // not parse ends the command, since ignoring it would silently give an archive with other times
  // than asked for.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    if (!parseSourceDateEpoch(epoch, &settings.timeLimit)) {
      console::error("SOURCE_DATE_EPOCH is not a number of seconds: '" + std::string(epoch) + "'");
      return 2;
    }
    settings.clampTimes = true;
  }

  // ---- scan and write --------------------------------------------------------
  startCore();
  // The password lives in protected form until the end of this command.
  struct PasswordHolder {
    // Zeroed at once, because the destructor below runs on every return from here on, even when
    // takePassword has stored nothing.
    ProtectedPassword password = {};
    // Runs after the writer is gone, as locals are destroyed in reverse order. settings.password
    // points into holder, so holder must stay declared before the writer.
    ~PasswordHolder() { password.destroyPassword(); }
  } holder;
  PasswordFrom from;
  if (int code = takePassword(args, holder.password, &from)) return code;
  if (from != PasswordFrom::None) {
    settings.password = &holder.password;
    settings.encryptHeaders = args.has("encrypt-headers");
  } else if (args.has("encrypt-headers")) {
    // Can be judged only now: the password may come from a file or the environment, so the options
    // alone do not tell whether there is one.
    return usageError("create", "--encrypt-headers needs a password (--password-file, --password or ZOP_PASSWORD)");
  }
  // Declared before the scanner and the writer, which both refer to it and so must be destroyed
  // first.
  CreateEvents events;
  ScanSettings scan;
  scan.base = args.value("directory");
  // An empty base means that no folder was given, so an explicit -C with an empty value has to be
  // told apart by has().
  if (args.has("directory") && scan.base.empty()) return usageError("create", "-C needs a folder");
  struct stat base;
  // The folder is only checked and handed to the scanner. runCreate does not change into it,
  // unlike runExtract with its -C, so the comment and module files named on the command line are
  // found from the current directory.
  if (!scan.base.empty() && (stat(scan.base.c_str(), &base) != 0 || !S_ISDIR(base.st_mode))) {
    console::error("cannot enter the folder " + scan.base + ": " + (errno != 0 ? strerror(errno) : "not a folder"));
    return 6;
  }
  scan.accessTimes = args.has("access-time");
  scan.creationTimes = args.has("creation-time");
  // Captures exclusions by reference; it has to live as long as the scanner.
  scan.excluded = [&exclusions](const std::string& name) { return exclusions.excluded(name); };
  Scanner scanner([&events](const std::string& message) { events.warning(message); }, scan);
  // Starts at 1 to pass over the archive name. One input that cannot be opened ends the command
  // with 6, while lesser problems met during the scan arrive as warnings and let it continue.
  for (size_t i = 1; i < args.operands.size(); i++) {
    if (!scanner.addPath(args.operands[i])) {
      console::error("cannot open " + shownInput(scan.base, args.operands[i]) + ": " + strerror(errno));
      return 6;
    }
  }
  std::vector<ScanEntry> entries = scanner.takeEntries();
  // An empty archive is still written. This warning goes directly to the console and is not
  // counted in events, so it does not turn the exit code into 1.
  if (entries.empty()) console::warning("no files or folders found; the archive is empty");
  // Applies only to an installer with a script, and waits for the scan because the check is given
  // the entries as well.
  if (settings.hasComment && !settings.layout.module.empty())
    if (int code = checkInstallerScript(args, commentFile, settings.commentData, entries)) return code;
  // Must be summed before the writer starts, as progressed() reports against this total.
  for (const ScanEntry& e : entries) events.total += e.size;

  ArchiveWriter writer(settings, events);
  try {
    writer.write(entries);
    // The progress display is ended on the success path and again in the handler, in both cases
    // before any further message is printed.
    console::endProgress();
  } catch (const WriterError& e) {
    console::endProgress();
    if (e.exitCode == kExitUserBreak)
      console::error("interrupted; the archive was not created");
    else
      console::error(std::string(e.what()) + "; the archive was not created");
    // The exception carries the exit code, so the writer decides between the documented failure
    // codes. Exceptions of other types are not caught here.
    return e.exitCode;
  }
  const std::vector<std::string>& names = writer.volumeNames();
  if (!settings.layout.module.empty()) {
    // An installer is a program: executable wherever it may be read.
    mode_t mask = umask(0);
    // umask can be read only by setting it, so the old value is put back at once. It belongs to
    // the whole process: a file created between the two calls would get no masking.
    umask(mask);
    // Only the first volume contains the module and needs to be executable. With a umask of 022
    // the mode becomes 0755, with 077 it becomes 0700.
    chmod(names.front().c_str(), 0777 & ~mask);
  }
  // One volume is shown by its name, three as "3 volumes, a.part1.zop to a.part3.zop".
  std::string made = names.size() == 1 ? names.front()
                                       : std::to_string(names.size()) + " volumes, " + names.front() +
                                             " to " + names.back();
  if (console::verbosity() != console::Verbosity::Quiet)
    console::out("created " + made + " (" + std::to_string(writer.storedCount()) +
               (writer.storedCount() == 1 ? " entry)" : " entries)"));
  return events.warnings > 0 ? 1 : 0;
}

} // namespace zop
