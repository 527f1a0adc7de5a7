// Tests of the module's command line: the switch table ("-d", "-p", "-s",
// "-s1", "-s2", "-sp", "-el"), letters in either case and "/" or "-", quoted
// values, the exact forms some switches need, and later switches replacing
// earlier ones.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driver/CommandLine.h"
#include "tests/unit/TestHost.h"

namespace {

// What parseCommandLine left in a fresh state, in a comparable form.
struct Parsed {
  std::u16string dest, params, password;
  bool passwordSet = false, elevated = false, silentFromCommandLine = false;
  uint32_t silentMode = 0;

  bool operator==(const Parsed& o) const {
    return dest == o.dest && params == o.params && password == o.password &&
           passwordSet == o.passwordSet && elevated == o.elevated &&
           silentFromCommandLine == o.silentFromCommandLine && silentMode == o.silentMode;
  }
};

std::ostream& operator<<(std::ostream& os, const Parsed& p) {
  return os << "dest=\"" << toUtf8(p.dest) << "\" params=\"" << toUtf8(p.params)
            << "\" password=\"" << toUtf8(p.password) << "\" set=" << p.passwordSet
            << " elevated=" << p.elevated << " silent=" << p.silentMode
            << " fromCommandLine=" << p.silentFromCommandLine;
}

Parsed parse(const std::u16string& line) {
  std::unique_ptr<SfxState> state(new SfxState());
  parseCommandLine(line.c_str(), *state);
  Parsed p;
  p.dest = state->destPath;
  p.params = state->setupParams;
  WChar password[ProtectedPassword::kUnits];
  state->cmdPassword.getPassword(password, ProtectedPassword::kUnits);
  p.password = password;
  p.passwordSet = state->cmdPassword.isSet();
  p.elevated = state->elevated;
  p.silentMode = state->silentMode;
  p.silentFromCommandLine = state->silentFromCommandLine;
  return p;
}

Parsed dest(const std::u16string& d) {
  Parsed p;
  p.dest = d;
  return p;
}
Parsed silent(uint32_t mode) {
  Parsed p;
  p.silentMode = mode;
  p.silentFromCommandLine = true;
  return p;
}
Parsed password(const std::u16string& text) {
  Parsed p;
  p.password = text;
  p.passwordSet = !text.empty();
  return p;
}
Parsed params(const std::u16string& text) {
  Parsed p;
  p.params = text;
  return p;
}
Parsed elevated() {
  Parsed p;
  p.elevated = true;
  return p;
}

TEST(CommandLineTest, SwitchTable) {
  struct Case {
    std::u16string arguments; // after the program's own path
    Parsed expected;
  };
  const std::u16string longPassword(200, u'p');
  const Case cases[] = {
      {u"", Parsed()},
      {u"-dC:\\Out", dest(u"C:\\Out")},
      {u"/DC:\\Out", dest(u"C:\\Out")},
      {u"-D\"C:\\Program Files\\App\"", dest(u"C:\\Program Files\\App")},
      {u"\"-dC:\\Program Files\\App\"", dest(u"C:\\Program Files\\App")},
      {u"-d", dest(u"")},
      {u"-s", silent(1)},
      {u"/S", silent(1)},
      {u"-s1", silent(1)},
      {u"-s1xyz", silent(1)},        // only the third character counts
      {u"-s2", silent(2)},
      {u"/S2", silent(2)},
      {u"-s2abc", silent(2)},
      {u"-s3", Parsed()},            // any other third character: ignored
      {u"-sx", Parsed()},
      {u"-sp", params(u"")},
      {u"-sp/quiet", params(u"/quiet")},
      {u"/SP\"/a /b\"", params(u"/a /b")},
      {u"-el", elevated()},
      {u"/EL", elevated()},
      {u"-elx", Parsed()},           // exactly "-el"
      {u"-e", Parsed()},
      {u"-psecret", password(u"secret")},
      {u"/P\"two words\"", password(u"two words")},
      {u"-p", password(u"")},
      {u"-p" + longPassword, password(longPassword.substr(0, 127))},
      {u"-x -dA d -q", dest(u"A")},  // other letters and non-switches are ignored
      {u"-dA -dB", dest(u"B")},      // a later switch replaces an earlier one
      {u"-s2 -s", silent(1)},
      {u"-s -s2", silent(2)},
      {u"-psecret -p", password(u"")},
      {u"-sp1 -sp2", params(u"2")},
      {u"-dC:\\a\"\"b", dest(u"C:\\a\"b")}, // two quotes give one
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse(u"\"C:\\Setup Files\\setup.exe\" " + c.arguments), c.expected)
        << "arguments: " << toUtf8(c.arguments);
}

TEST(CommandLineTest, TheProgramPathIsNeverASwitch) {
  EXPECT_EQ(parse(u"-dC:\\Out"), Parsed());
  EXPECT_EQ(parse(u"-dC:\\Out -s"), silent(1));
}

TEST(CommandLineTest, SeveralSwitchesTogether) {
  Parsed expected;
  expected.dest = u"D:\\目标 文件夹";
  expected.params = u"/silent";
  expected.password = u"密码";
  expected.passwordSet = true;
  expected.elevated = true;
  expected.silentMode = 2;
  expected.silentFromCommandLine = true;
  EXPECT_EQ(parse(u"setup.exe -el -s2 \"-dD:\\目标 文件夹\" \"-p密码\" \"-sp/silent\""), expected);
}

TEST(CommandLineTest, OverlongValuesAreCut) {
  const std::u16string folder(1500, u'f');
  Parsed p = parse(u"setup.exe -d" + folder + u" -s");
  EXPECT_EQ(p.dest, folder.substr(0, 1021)); // a 1023-character token less "-d"
  EXPECT_EQ(p.silentMode, 1u);
}

} // namespace
