// The places and programs named by the script: Path resolution and the
// SavePath value name, the Shortcut source split and link naming, the
// Setup/Presetup command split and exit pauses, the temporary folder's name
// and the guards of what may be removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "script/ScriptPaths.h"
#include "script/SetupRules.h"
#include "tests/unit/TestHost.h"

namespace {

// Lets the tables hold plain narrow literals; results are converted back with toUtf8 before
// comparing, so failures print readable text.
std::u16string u16(const std::string& s) { return fromUtf8(s); }

// A temporary folder that is the current directory while the object lives.
class TempCwd {
public:
  // The current directory belongs to the whole process, so objects of this class must be destroyed
  // in the reverse order of their creation. The pattern is a local array because mkdtemp writes
  // the chosen name over the X characters.
  TempCwd() {
    char pattern[] = "/tmp/ostrel-script-XXXXXX";
    root = mkdtemp(pattern);
    char old[4096];
    // Has to be read before chdir, or the destructor would have no way back to the starting
    // folder.
    previous = getcwd(old, sizeof old);
    // EXPECT rather than ASSERT, since the fatal macros return from the function and can't be used
    // in a constructor or destructor.
    EXPECT_EQ(0, chdir(root.c_str()));
  }
  // Leaves the folder before removing it, so that the process is never left in a directory that no
  // longer exists.
  ~TempCwd() {
    EXPECT_EQ(0, chdir(previous.c_str()));
    std::string command = "rm -rf '" + root + "'";
    EXPECT_EQ(0, system(command.c_str()));
  }
  // The file stays empty because the tests only need it to exist. A name may contain '/', but the
  // folder in front must have been made first, as with "my dir" and then "my dir/tool.exe".
  void file(const std::string& name) {
    int fd = open((root + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_GE(fd, 0) << name;
    close(fd);
  }
  // Makes one level only; the parent must already exist.
  void folder(const std::string& name) { EXPECT_EQ(0, mkdir((root + "/" + name).c_str(), 0755)); }

  std::string root, previous;
};

} // namespace

// ===========================================================================
// Path and SavePath
// ===========================================================================

TEST(ScriptPaths, ResolveScriptPath) {
  // Values starting with a drive letter or a backslash are kept as they are, and others are joined
  // to the Program Files folder. A leading ".\" is cut off and the rest stays relative, so
  // ".\Sub\Dir" gives "Sub\Dir", and ".\" alone leaves nothing to act on. Only the backslash form
  // counts: "./x" is joined like any other name. A quote at either end is dropped.
  struct Case {
    const char* value;
    const char* programFiles; // null: cannot be read
    const char* result;       // null: the command does nothing
  } cases[] = {
      {"My App", "D:\\Programs", "D:\\Programs\\My App"},
      {"My App", "D:\\Programs\\", "D:\\Programs\\My App"},
      {"\"My App\"", "D:\\Programs", "D:\\Programs\\My App"},
      {"My App", "", "My App"},
      {"My App", nullptr, "My App"},
      {"", "D:\\Programs", "D:\\Programs\\"},
      {".\\Sub\\Dir", "D:\\Programs", "Sub\\Dir"},
      {".\\", "D:\\Programs", nullptr},
      {"./x", "D:\\Programs", "D:\\Programs\\./x"},
      {"C:\\Abs", "D:\\Programs", "C:\\Abs"},
      {"\"C:\\Quoted Dir\"", "D:\\Programs", "C:\\Quoted Dir"},
      {"c:rel", "D:\\Programs", "c:rel"},
      {"\\\\server\\share\\x", "D:\\Programs", "\\\\server\\share\\x"},
      {"\\Root", "D:\\Programs", "\\Root"},
      {"Trailing\"", "D:\\P", "D:\\P\\Trailing"},
  };
  for (const Case& c : cases) {
    std::u16string value = u16(c.value);
    // A std::string can't be built from null, so pf is merely a placeholder in that case; the call
    // below passes null again to tell "cannot be read" from an empty folder.
    std::u16string pf = c.programFiles ? u16(c.programFiles) : u"";
    WChar result[kNameSize] = {};
    bool acted = resolveScriptPath(value.c_str(), c.programFiles ? pf.c_str() : nullptr, result);
    if (c.result == nullptr) {
      EXPECT_FALSE(acted) << c.value;
    } else {
      EXPECT_TRUE(acted) << c.value;
      EXPECT_EQ(c.result, toUtf8(result)) << c.value;
    }
  }
}

// The result holds kNameSize units including the terminator, which is why 1023 characters are
// accepted and 1024 refused.
TEST(ScriptPaths, ResolveScriptPathLengthLimits) {
  WChar result[kNameSize];
  std::u16string abs = u"C:\\" + std::u16string(1020, u'a'); // 1023 characters
  EXPECT_TRUE(resolveScriptPath(abs.c_str(), u"D:\\P", result));
  EXPECT_EQ(abs, std::u16string(result));
  std::u16string tooLong = abs + u"b"; // 1024
  EXPECT_FALSE(resolveScriptPath(tooLong.c_str(), u"D:\\P", result));
  // A quote in front does not count.
  std::u16string quoted = u"\"" + abs;
  EXPECT_TRUE(resolveScriptPath(quoted.c_str(), u"D:\\P", result));

  // The name is appended only while the whole stays below 1023 characters.
  std::u16string pf = u"D:\\" + std::u16string(1000, u'p'); // 1003, 1004 with "\"
  // With the folder and its backslash at 1004, 18 more make 1022 and fit; 19 make 1023, which is
  // no longer below the limit.
  std::u16string fits(18, u'n'), overflows(19, u'n');
  EXPECT_TRUE(resolveScriptPath(fits.c_str(), pf.c_str(), result));
  EXPECT_EQ(pf + u"\\" + fits, std::u16string(result));
  // A name that doesn't fit is left out whole, not cut, and the call still reports success with
  // the folder alone.
  EXPECT_TRUE(resolveScriptPath(overflows.c_str(), pf.c_str(), result));
  EXPECT_EQ(pf + u"\\", std::u16string(result));
}

TEST(ScriptPaths, ResolveScriptPathStaysInsideItsResult) {
  // A Program Files folder that fills the result (1,023 characters) without
  // a closing backslash: there is no room for the backslash, and nothing is
  // written past the result's 1,024 units.
  struct Case {
    // Includes the three characters of "D:\", which is why 3 is subtracted when the folder is
    // built below.
    size_t folderLength;
    const char16_t* expectedTail;
  } cases[] = {
      {1023, u"p"},   // no room for the backslash: the folder alone
      {1022, u"p\\"}, // the backslash fits, the name does not
  };
  for (const Case& c : cases) {
    std::u16string pf = u"D:\\" + std::u16string(c.folderLength - 3, u'p');
    // The function gets a bare pointer and no size, so the 16 extra units hold a marker value that
    // shows any write past the end.
    std::vector<WChar> guarded(kNameSize + 16, (WChar)0xBEEF);
    EXPECT_TRUE(resolveScriptPath(u"App", pf.c_str(), guarded.data())) << c.folderLength;
    // Reads up to the terminator, so the size check that follows also proves that one was written
    // within the first 1024 units.
    std::u16string result(guarded.data());
    EXPECT_LT(result.size(), (size_t)kNameSize) << c.folderLength;
    EXPECT_EQ(c.expectedTail, result.substr(result.size() - std::u16string(c.expectedTail).size()));
    for (size_t i = kNameSize; i < guarded.size(); i++)
      ASSERT_EQ((WChar)0xBEEF, guarded[i]) << "unit " << i << " written, folder of " << c.folderLength;
  }
}

// Colon, backslash and slash each become one "%", so "D:\" turns into "D%%". The mapping can't be
// undone: "C:/x" and "C:\x" would share a name.
TEST(ScriptPaths, SavedPathValueName) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"D:\\Tools\\App", "D%%Tools%App"},
      {"C:/x/y", "C%%x%y"},
      {"\\\\srv\\share", "%%srv%share"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    WChar name[kNameSize];
    std::u16string path = u16(c.path);
    savedPathValueName(path.c_str(), name);
    EXPECT_EQ(c.name, toUtf8(name)) << c.path;
  }
}

// ===========================================================================
// Shortcut
// ===========================================================================

TEST(ScriptPaths, ShortcutSourceSplit) {
  // An unquoted source is split by looking for existing files relative to the current directory,
  // so this object must outlive the loop. Both "a" and "a b" are made on purpose: "a b c" could
  // split after either, and the longer program has to win.
  TempCwd cwd;
  cwd.file("app.exe");
  cwd.folder("my dir");
  cwd.file("my dir/tool.exe");
  cwd.file("a");
  cwd.file("a b");
  // A run of spaces at the split is dropped, but a slash stays with the arguments: "app.exe/s"
  // gives "/s". After a closing quote the rest is kept as it stands, leading space included. When
  // no split names something on disk, the whole source is the program, as for "missing.exe -x".
  struct Case {
    const char* source;
    const char* program;
    const char* arguments;
  } cases[] = {
      {"app.exe", "app.exe", ""},
      {"app.exe -x", "app.exe", "-x"},
      {"app.exe    -x  -y", "app.exe", "-x  -y"},
      {"app.exe/s", "app.exe", "/s"},
      {"app.exe /s", "app.exe", "/s"},
      {"my dir\\tool.exe --go", "my dir\\tool.exe", "--go"},
      {"my dir", "my dir", ""},                       // an existing folder
      {"a b c", "a b", "c"},                          // the last split wins
      {"missing.exe -x", "missing.exe -x", ""},
      {"\"my dir\\tool.exe\" -q", "my dir\\tool.exe", " -q"},
      {"\"missing file\"x", "missing file", "x"},      // quoted: no disk look-up
      {"\"unclosed", "unclosed", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Left uninitialised, so the function must terminate both buffers itself, even when there are
    // no arguments.
    WChar program[kNameSize], arguments[kNameSize];
    std::u16string source = u16(c.source);
    splitShortcutSource(source.c_str(), program, arguments);
    EXPECT_EQ(c.program, toUtf8(program)) << c.source;
    EXPECT_EQ(c.arguments, toUtf8(arguments)) << c.source;
  }
}

// The announced folder always ends in one backslash here, whether or not its parts came with one.
// The link uses only what follows the last backslash, slash or colon of the name, so "C:prog"
// gives "prog.lnk". ".lnk" is added unless the name already ends in it, in any case: "Help.LNK" is
// kept, while "x.lnk.bak" gets another.
TEST(ScriptPaths, ShortcutLinkPath) {
  struct Case {
    const char* folder;
    const char* subfolder;
    const char* name;
    const char* announced;
    const char* link;
  } cases[] = {
      {"C:\\Menu", "My App", "app.exe", "C:\\Menu\\My App\\", "C:\\Menu\\My App\\app.exe.lnk"},
      {"C:\\Menu\\", "", "Help.LNK", "C:\\Menu\\", "C:\\Menu\\Help.LNK"},
      {"C:\\Menu", "Sub\\", "bin\\prog.exe -x", "C:\\Menu\\Sub\\", "C:\\Menu\\Sub\\prog.exe -x.lnk"},
      {"C:\\Menu", "", "C:prog", "C:\\Menu\\", "C:\\Menu\\prog.lnk"},
      {"C:\\Menu", "", "a/b.txt", "C:\\Menu\\", "C:\\Menu\\b.txt.lnk"},
      {"C:\\Menu", "", "x.lnk.bak", "C:\\Menu\\", "C:\\Menu\\x.lnk.bak.lnk"},
      {"C:\\Menu", "", "noext", "C:\\Menu\\", "C:\\Menu\\noext.lnk"},
      {"", "", "x.lnk", "\\", "\\x.lnk"},
  };
  for (const Case& c : cases) {
    WChar announced[kNameSize], link[kNameSize];
    std::u16string folder = u16(c.folder), sub = u16(c.subfolder), name = u16(c.name);
    shortcutLinkPath(folder.c_str(), sub.c_str(), name.c_str(), announced, link);
    EXPECT_EQ(c.announced, toUtf8(announced)) << c.name;
    EXPECT_EQ(c.link, toUtf8(link)) << c.name;
  }
}

// The backslash goes except at a drive root, because on Windows "C:" alone means the current
// directory of that drive, not its root.
TEST(ScriptPaths, WorkingFolder) {
  struct Case {
    const char* program;
    const char* folder;
  } cases[] = {
      {"C:\\Dest\\app.exe", "C:\\Dest"},
      {"C:\\Dest\\sub\\app.exe", "C:\\Dest\\sub"},
      {"C:\\app.exe", "C:\\"},
  };
  for (const Case& c : cases) {
    WChar folder[kNameSize];
    std::u16string program = u16(c.program);
    workingFolderOf(program.c_str(), folder);
    EXPECT_EQ(c.folder, toUtf8(folder)) << c.program;
  }
}

// ===========================================================================
// Setup and Presetup commands
// ===========================================================================

TEST(SetupRules, ProgramCommandSplit) {
  // Unlike the Shortcut split, this one cuts an unquoted command at the first space or slash
  // without needing files on disk: "a b/c" gives "a" and "b/c". A program path with spaces must
  // therefore be quoted. The separating space is dropped and a slash is kept, while text after a
  // closing quote is left untouched.
  struct Case {
    const char* command;
    ProgramSplit split;
    const char* name;
    const char* parameters;
  } cases[] = {
      {"setup.exe", kNameOnly, "setup.exe", ""},
      {"setup.exe /s", kNameAndParameters, "setup.exe", "/s"},
      {"setup.exe/s", kNameAndParameters, "setup.exe", "/s"},
      {"setup.exe /s /q", kNameAndParameters, "setup.exe", "/s /q"},
      {"a b/c", kNameAndParameters, "a", "b/c"},
      {"\"C:\\My Dir\\setup.exe\" -q x", kNameAndParameters, "C:\\My Dir\\setup.exe", " -q x"},
      {"\"C:\\My Dir\\setup.exe\"", kNameOnly, "C:\\My Dir\\setup.exe", ""},
      {"\"C:\\My Dir\\setup.exe\"/s", kNameAndParameters, "C:\\My Dir\\setup.exe", "/s"},
      {"readme.txt", kNameOnly, "readme.txt", ""},
      {"", kNoProgram, "", ""},
  };
  for (const Case& c : cases) {
    WChar name[kNameSize], parameters[kNameSize];
    std::u16string command = u16(c.command);
    EXPECT_EQ(c.split, splitProgramCommand(command.c_str(), name, parameters)) << c.command;
    EXPECT_EQ(c.name, toUtf8(name)) << c.command;
    EXPECT_EQ(c.parameters, toUtf8(parameters)) << c.command;
  }
  WChar name[kNameSize], parameters[kNameSize];
  // 1013 characters is the longest command accepted, shorter than the buffers would hold; one more
  // counts as no program at all.
  std::u16string longest(1013, u'x'), tooLong(1014, u'x');
  EXPECT_EQ(kNameOnly, splitProgramCommand(longest.c_str(), name, parameters));
  EXPECT_EQ(kNoProgram, splitProgramCommand(tooLong.c_str(), name, parameters));
}

// A name ending in ".exe", in any case, needs no delay in either mode. For other names presetup is
// decided first: "readme.txt" with both flags gets 200, not the 7000 of tempMode. Only the end of
// the name counts, so "dir.exe\setup" and "setup.exe.txt" are not programs.
TEST(SetupRules, ExitDelayAndVerb) {
  struct Case {
    const char* name;
    bool tempMode, presetup;
    uint32_t delay;
  } cases[] = {
      {"C:\\d\\setup.exe", false, false, 0},  {"SETUP.EXE", true, false, 0},
      {"setup.exe", false, true, 0},          {"readme.txt", false, false, 1000},
      {"readme.txt", true, false, 7000},      {"readme.txt", false, true, 200},
      {"readme.txt", true, true, 200},        {"setup", false, false, 1000},
      {"dir.exe\\setup", false, false, 1000}, {"setup.exe.txt", true, false, 7000},
  };
  for (const Case& c : cases) {
    std::u16string name = u16(c.name);
    EXPECT_EQ(c.delay, programExitDelay(name.c_str(), c.tempMode, c.presetup)) << c.name;
  }
  // The last extension decides, and the dot is required: "a.inf.exe" and a bare "inf" are both
  // refused.
  EXPECT_TRUE(isInfFile(u"C:\\x\\driver.INF"));
  EXPECT_TRUE(isInfFile(u"a.inf"));
  EXPECT_FALSE(isInfFile(u"a.inf.exe"));
  EXPECT_FALSE(isInfFile(u"inf"));
}

// ===========================================================================
// Temporary folder
// ===========================================================================

TEST(SetupRules, TempFolderTakesTheFirstFreeNumber) {
  TempCwd cwd;
  // A POSIX path that the function extends with a backslash, so the look-up on disk has to cope
  // with both separators in one path.
  std::u16string temp = u16(cwd.root);
  WChar folder[kNameSize];
  chooseTempFolderName(temp.c_str(), folder);
  EXPECT_EQ(temp + u"\\ZopSFX0", std::u16string(folder));
  // Numbers 0, 1 and 3 are now taken and 2 is free. The gap must be found, which a search
  // continuing from the highest number would miss.
  cwd.folder("ZopSFX0");
  cwd.file("ZopSFX1"); // a file of that name counts too
  cwd.folder("ZopSFX3");
  // The trailing backslash must not be doubled in the result.
  chooseTempFolderName((temp + u"\\").c_str(), folder);
  EXPECT_EQ(temp + u"\\ZopSFX2", std::u16string(folder));
  // Nothing was created.
  struct stat st;
  // Choosing a name doesn't reserve it: the caller has to create the folder, and until then
  // another call would return the same number.
  EXPECT_NE(0, stat((cwd.root + "/ZopSFX2").c_str(), &st));
}

// Only the last component is judged, and it must begin with "ZopSFX" in any case; digits are
// optional. So "C:\ZopSFX1\sub" is refused although its parent would pass, and "xZopSFX1" is
// refused because the name isn't at the start.
TEST(SetupRules, OnlyTempFoldersAreRemoved) {
  struct Case {
    const char* path;
    bool temp;
  } cases[] = {
      {"C:\\Users\\me\\Temp\\ZopSFX0", true}, {"C:\\Temp\\zopsfx12", true},
      {"C:\\Temp\\ZOPSFX", true},             {"C:\\Temp\\ZopSF", false},
      {"C:\\ZopSFX1\\sub", false},            {"C:\\Temp\\xZopSFX1", false},
      {"ZopSFX9", true},                      {"C:\\", false},
  };
  for (const Case& c : cases) {
    std::u16string path = u16(c.path);
    EXPECT_EQ(c.temp, isTempFolderPath(path.c_str())) << c.path;
  }
}

// Both conditions are needed: "old.txt" in "C:\" has no wildcard, and "*.tmp" in "C:\dir" is not
// in a root. A bare "C:" and a share such as "\\srv\share\" count as roots, but "D:\ab" does not,
// however short it is.
TEST(SetupRules, DeleteStopsAtFoldersOnlyInARootWithAWildcard) {
  struct Case {
    const char* current;
    const char* mask;
    bool stops;
  } cases[] = {
      {"C:\\", "*", true},           {"C:\\", "sub?", true},         {"C:\\", "old.txt", false},
      {"C:\\dir", "*.tmp", false},   {"C:", "*", true},              {"\\\\srv\\share\\", "*", true},
      {"\\\\srv\\share\\dir", "?", false}, {"D:\\ab", "*", false},
  };
  for (const Case& c : cases) {
    std::u16string current = u16(c.current), mask = u16(c.mask);
    EXPECT_EQ(c.stops, deleteStopsAtFolder(current.c_str(), mask.c_str())) << c.current << " " << c.mask;
  }
}
