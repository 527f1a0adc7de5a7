// The check of an installer's script when zop builds the installer: each
// kind of finding with its line number, what passes without one, and the
// nearest command name offered for a misspelt one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/PosixUtf.h"
#include "tests/unit/TestHost.h"
#include "writer/ScriptCheck.h"

using namespace zop;

namespace {

// Stands in for the packed file list. The script may write a forward slash where these entries
// have a backslash: the clean script below names "bin/App Main.exe" and still matches "bin\App
// Main.exe", whose space also exercises quoted and unquoted sources.
const std::vector<std::u16string> kPayload = {u"setup.exe", u"docs", u"docs\\readme.txt", u"bin\\App Main.exe",
                                              u"app.ico"};

// Resets the test host before each script, so the cases of a table don't build on one another. The
// script is passed as a C string, so a NUL inside it would end it early.
std::vector<ScriptWarning> check(const std::string& script) {
  resetTestHost();
  return checkScript(utf8ToU16(script.c_str()), kPayload);
}

} // namespace

// Many lines here are near misses of the findings in the next test. For example, cmd.exe is absent
// from the payload and passes, while install.cmd is reported there; "path" shows that case doesn't
// matter, and Overwrite may stand without a value although "yes" is refused.
TEST(ScriptCheck, ACleanScriptHasNoFindings) {
  const char* script =
      "; a comment line\r\n"
      "\r\n"
      "   \r\n"
      "Title=My product\r\n"
      "path=%ProgramFiles%\\My product\r\n"
      "Silent=1\r\n"
      "Overwrite\r\n"
      "Overwrite=2\r\n"
      "Update=u\r\n"
      "SavePath\r\n"
      "SetupCode\r\n"
      "TempMode=Install now?@Setup\r\n"
      "Setup=setup.exe /quiet\r\n"
      "Setup=\"bin\\App Main.exe\" -x\r\n"
      "Presetup=.\\docs\\readme.txt\r\n"
      "Setup=cmd.exe /c echo done\r\n"
      "Setup=C:\\Windows\\notepad.exe\r\n"
      "Setup=<>\r\n"
      "Shortcut=D, setup.exe, , My product, Setup\r\n"
      "Shortcut=P, \"bin\\App Main.exe\" -x, Group, , , app.ico\r\n"
      "Shortcut=t, bin/App Main.exe /min\r\n"
      "Delete=*.tmp\r\n"
      "Text\r\n"
      "{\r\n"
      "Unknown text inside a block is text: Frobnicate=1\r\n"
      "}\r\n"
      "License=Terms\r\n"
      "{\r\n"
      "Terms.\r\n"
      "}\r\n"
      "Text=<b>one line</b>\r\n";
  std::vector<ScriptWarning> found = check(script);
  // Each finding becomes its own failure, so one run shows every line that was wrongly reported
  // instead of just a count.
  for (const ScriptWarning& w : found) ADD_FAILURE() << w.line << ": " << w.message;
}

// Every script must give exactly one finding, so the rest of each script has to be free of others
// when a case is added.
TEST(ScriptCheck, EachFindingWithItsLine) {
  struct Case {
    const char* script;
    uint32_t line;
    const char* says; // a part of the message
  } cases[] = {
      {"Title=a\nSeup=setup.exe\n", 2, "unknown command \"Seup\" (did you mean \"Setup\"?)"},
      {"Titel=a\n", 1, "did you mean \"Title\"?"},
      {"shortcuts=D, setup.exe\n", 1, "did you mean \"Shortcut\"?"},
      {"Frobnicate=1\n", 1, "unknown command \"Frobnicate\"; the line is ignored"},
      {"Path = C:\\x\n", 1, "spaces around the command name \"Path\""},
      {" Silent\n", 1, "spaces around the command name \"Silent\""},
      {"Title=a\r\n\r\nSetup=install.cmd\r\n", 3, "Setup program \"install.cmd\" is not in the payload"},
      {"Presetup=\"tools\\prep.exe\" -a\n", 1, "Presetup program \"tools\\prep.exe\" is not in the payload"},
      {"Setup=\n", 1, "Setup needs a program"},
      {"Delete\n", 1, "Delete needs a value"},
      {"Path=\n", 1, "Path needs a value"},
      {"Shortcut=D, missing.exe, , , Name\n", 1, "Shortcut source \"missing.exe\" is not in the payload"},
      {"Shortcut=D, \"bin\\Other.exe\" -x\n", 1, "Shortcut source \"bin\\Other.exe -x\" is not in the payload"},
      {"Shortcut=D, setup.exe, , , , missing.ico\n", 1, "Shortcut icon \"missing.ico\" is not in the payload"},
      {"Shortcut=D\n", 1, "Shortcut needs a source"},
      {"Shortcut=Q, setup.exe\n", 1, "kind \"Q\" is not D, P or T"},
      {"Overwrite=yes\n", 1, "Overwrite takes 0, 1 or 2"},
      {"Update=X\n", 1, "Update takes U or F"},
      {"Silent=on\n", 1, "Silent takes a digit"},
      {"Title=a\nText\n{\nhello\n", 2, "the Text block has no closing \"}\" line"},
      {"License\n{\nterms\n", 1, "the License block has no closing"},
      // A CR skips the character after it, whatever it is: the lines the
      // installer reads are the lines counted.
      {"Title=a\r\rSeup=x\r\n", 2, "unknown command \"Seup\""},
  };
  for (const Case& c : cases) {
    std::vector<ScriptWarning> found = check(c.script);
    // Must be an ASSERT because found[0] is read next; a mismatch therefore also ends the test
    // before the remaining cases.
    ASSERT_EQ(found.size(), 1u) << c.script;
    EXPECT_EQ(found[0].line, c.line) << c.script;
    EXPECT_NE(found[0].message.find(c.says), std::string::npos) << c.script << " -> " << found[0].message;
  }
}

TEST(ScriptCheck, ALongLineIsFoundOnceOnItsOwnLine) {
  std::string script = "Title=a\n" + std::string("Text=") + std::string(5000, 'x') + "\nSeup=x\n";
  std::vector<ScriptWarning> found = check(script);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].line, 2u);
  EXPECT_NE(found[0].message.find("longer than 4096"), std::string::npos);
  EXPECT_EQ(found[1].line, 2u); // its rest reads as a line that is no command
  EXPECT_NE(found[1].message.find("unknown command"), std::string::npos);
  EXPECT_EQ(found[2].line, 3u);
}

// The name comes back in the command's own spelling whatever case was typed. The accepted slips
// are two swapped letters (SETPU), one wrong letter (Licence) and one missing at the end
// (tempmod).
TEST(ScriptCheck, NearestCommandName) {
  EXPECT_EQ(nearestScriptCommand(u"SETPU"), "Setup");
  EXPECT_EQ(nearestScriptCommand(u"Licence"), "License");
  EXPECT_EQ(nearestScriptCommand(u"tempmod"), "TempMode");
  EXPECT_EQ(nearestScriptCommand(u"Hello"), "");
  EXPECT_EQ(nearestScriptCommand(u"X"), "") << "one letter is close to nothing";
}
