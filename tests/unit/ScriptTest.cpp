// The script: line, value and field syntax, blocks, environment expansion,
// the stage each command acts in and what it does to the run's settings.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Memory.h"
#include "script/ScriptCommands.h"
#include "script/ScriptParser.h"
#include "state/SfxState.h"
#include "tests/unit/TestHost.h"

namespace {

// Feeds short scripts to runScriptStage one stage at a time and compares what comes out: the
// fields of SfxState and the ordered list of actions the script asked for. RecordingActions takes
// the place of the host, so no window, folder or program is touched; it also supplies the answers
// a script depends on. The table tests call SetUp before each case, because settings, collected
// text and recorded actions otherwise carry over from one run call to the next. That carrying over
// is what runAll needs: it passes one script through the stages in the order of this array.
// Splitting fields, reading a block and forming the TempMode question are also tested by calling
// the parser functions directly.
const ScriptStage kAllStages[] = {kStagePrescan,       kStageInit,        kStageLicense,
                                  kStageAfterLicense,  kStageBeforeExtract, kStageDeleteFiles,
                                  kStageAfterExtract,  kStageRunSetup};

// Records every action as one line of text.
struct RecordingActions : ScriptActions {
  // Tests compare the whole list, so an extra, missing or reordered action fails just like a wrong
  // text.
  std::vector<std::string> calls;
  bool answerYes = true;
  // When false, programFilesFolder still fills the buffer but reports failure, so a caller that
  // ignores the result would show up with a path under D:\Programs.
  bool haveProgramFiles = true;
  std::u16string programFiles = u"D:\\Programs";
  std::u16string saved; // what loadSavedDestination gives; empty = nothing saved

  // Without a text only the name is recorded, while an empty text still leaves the colon: "end"
  // against "title:".
  void note(const std::string& what, const WChar* text = nullptr) {
    calls.push_back(text ? what + ":" + toUtf8(text) : what);
  }
  void setWindowTitle(const WChar* title) override { note("title", title); }
  bool programFilesFolder(WChar* folder) override {
    std::copy(programFiles.begin(), programFiles.end(), folder);
    folder[programFiles.size()] = 0;
    return haveProgramFiles;
  }
  // The path is both input and output. It is recorded before being overwritten, so "load:" shows
  // the path the script proposed and the later "dest:" shows the one that won. With nothing saved
  // the proposal stays as it is.
  void loadSavedDestination(WChar* path) override {
    note("load", path);
    if (saved.empty()) return;
    std::copy(saved.begin(), saved.end(), path);
    path[saved.size()] = 0;
  }
  void setDestination(const WChar* path) override { note("dest", path); }
  void addDestinationChoice(const WChar* path) override { note("choice", path); }
  void chooseTempFolder() override { note("tempfolder"); }
  bool askYesNo(const WChar* question, const WChar* title) override {
    note("ask", (std::u16string(question) + u"|" + title).c_str());
    return answerYes;
  }
  void endStartDialog() override { note("end"); }
  void runProgram(WChar* command, bool presetup) override {
    note(presetup ? "presetup" : "setup", command);
  }
  void deleteMatchingFiles(const WChar* mask) override { note("delete", mask); }
  // The six fields are joined with bars and empty ones are kept, so a gap shows its position: D,
  // app.exe, nothing, Desc, App and nothing give "D|app.exe||Desc|App|".
  void createShortcut(const WChar (*fields)[kScriptValueSize]) override {
    std::u16string all;
    for (int i = 0; i < 6; i++) all += (i ? u"|" : u"") + std::u16string(fields[i]);
    note("shortcut", all.c_str());
  }
};

std::u16string u16(const std::string& s) { return fromUtf8(s); }

class ScriptTest : public ::testing::Test {
protected:
  // Test bodies also call this to start a new case, so the texts of the previous state are freed
  // before it is replaced. On the framework's own first call there is no state yet. Anything a
  // case presets in state or actions must be set after this call, which puts both back to their
  // defaults.
  void SetUp() override {
    resetTestHost();
    if (state) TearDown();
    state.reset(new SfxState());
    actions = RecordingActions();
  }
  // Frees the two texts but leaves their pointers as they were, so it may run only once per state;
  // SetUp installs a new state straight afterwards. Either pointer can still be null when the
  // script set no such text.
  void TearDown() override {
    memFree(state->htmlText);
    memFree(state->licenseText);
  }
  void run(const std::string& script, ScriptStage stage) {
    std::u16string text = u16(script);
    runScriptStage(text.c_str(), stage, *state, actions);
  }
  // Runs every stage in the order of a run.
  void runAll(const std::string& script) {
    for (ScriptStage stage : kAllStages) run(script, stage);
  }
  // Tells a text that was never set from one that was set to nothing: "Text=" gives an empty
  // string, a line that is not a Text command gives "<null>".
  std::string html() const { return state->htmlText ? toUtf8(state->htmlText) : "<null>"; }

  std::unique_ptr<SfxState> state;
  RecordingActions actions;
};

} // namespace

// ===========================================================================
// Lines and names
// ===========================================================================

TEST_F(ScriptTest, CommandNamesIgnoreCaseButNotSpaces) {
  struct Case {
    const char* line;
    bool recognised;
  } cases[] = {
      {"Title=x", true},   {"title=x", true},    {"TITLE=x", true},  {"tItLe=x", true},
      {" Title=x", false}, {"Title =x", false},  {"Title = x", false}, {"Title\t=x", false},
      {"Titles=x", false}, {"Titl=x", false},    {";Title=x", false}, {"", false},
  };
  // A line whose name is not recognised is passed over silently, so the expected list for it is
  // empty rather than holding some error entry.
  for (const Case& c : cases) {
    SetUp();
    run(c.line, kStageInit);
    std::vector<std::string> want;
    if (c.recognised) want.push_back("title:x");
    EXPECT_EQ(want, actions.calls) << c.line;
  }
  // The value keeps its spaces: only the name must match exactly.
  SetUp();
  // The value starts right after the first "=", so the second one and the spaces at both ends
  // belong to it.
  run("Title= spaced = value ", kStageInit);
  EXPECT_EQ(std::vector<std::string>{"title: spaced = value "}, actions.calls);
}

TEST_F(ScriptTest, LineEnds) {
  // In the third script the skipped character is the "T" of the second Title, which leaves
  // "itle=b", an unknown name. The fourth puts an X there, so the full name survives. The fifth
  // ends in a lone CR, where the next character is already the end of the script, and the last has
  // no line end at all.
  struct Case {
    const char* script;
    std::vector<std::string> titles;
  } cases[] = {
      {"Title=a\r\nTitle=b", {"title:a", "title:b"}},
      {"Title=a\nTitle=b\n", {"title:a", "title:b"}},
      // The character after a CR is skipped whatever it is.
      {"Title=a\rTitle=b", {"title:a"}},
      {"Title=a\rXTitle=b", {"title:a", "title:b"}},
      {"Title=a\r\n\r\n\r\nTitle=b\r", {"title:a", "title:b"}},
      {"Title=", {"title:"}},
  };
  for (const Case& c : cases) {
    SetUp();
    run(c.script, kStageInit);
    EXPECT_EQ(c.titles, actions.calls) << c.script;
  }
}

TEST_F(ScriptTest, ALongLineIsCutAndItsRestReadAsTheNextLine) {
  // 4096 characters: "Text=" and 4091 x; the rest of the physical line is
  // a command of its own.
  std::string x(4091, 'x');
  // "Text=" is 5 characters, so with 4091 x the cut falls exactly before "Title=rest", which is
  // then read as a line with a valid name.
  run("Text=" + x + "Title=rest\r\nTitle=next", kStageInit);
  EXPECT_EQ(x, html());
  EXPECT_EQ((std::vector<std::string>{"title:rest", "title:next"}), actions.calls);
  // A line of exactly 4096 characters is not cut.
  SetUp();
  // "Title=" and 4090 y make 6 + 4090 = 4096 characters. The line end behind them must still be
  // taken as the end of this line, and Title=z must follow as the second command.
  run("Title=" + std::string(4090, 'y') + "\r\nTitle=z", kStageInit);
  // Stops the test here if the count is wrong, since the next line indexes the list.
  ASSERT_EQ(2u, actions.calls.size());
  EXPECT_EQ("title:" + std::string(4090, 'y'), actions.calls[0]);
}

TEST_F(ScriptTest, PercentExpansionOnlyInValues) {
  setenv("OSTREL_SCRIPT_VAR", "expanded", 1);
  // The variable holds a real command name, so expanding names by mistake would turn the line into
  // "Title=x".
  setenv("OSTREL_SCRIPT_NAME", "Title", 1);
  // Removed in case the environment of the test run happens to define it; an unknown variable must
  // stay in the text with its percent signs.
  unsetenv("OSTREL_SCRIPT_UNSET");
  struct Case {
    const char* script;
    const char* html;
  } cases[] = {
      {"Text=100%", "100%"},
      {"Text=%", "%"},
      {"Text=%OSTREL_SCRIPT_VAR%", "expanded"},
      {"Text=a%OSTREL_SCRIPT_VAR%b%OSTREL_SCRIPT_VAR%", "aexpandedbexpanded"},
      {"Text=%OSTREL_SCRIPT_UNSET%", "%OSTREL_SCRIPT_UNSET%"},
      {"Text=%%", "%%"},
      {"Text=50% and %OSTREL_SCRIPT_VAR", "50% and %OSTREL_SCRIPT_VAR"},
      // Text inside a block is never expanded.
      {"Text\r\n{\r\n%OSTREL_SCRIPT_VAR%\r\n}", "%OSTREL_SCRIPT_VAR%\r\n"},
      // Nor is a name.
      {"%OSTREL_SCRIPT_NAME%=x", "<null>"},
  };
  for (const Case& c : cases) {
    SetUp();
    run(c.script, kStageInit);
    EXPECT_EQ(c.html, html()) << c.script;
  }
  // The table can't prove the last case alone: an expanded name would run Title, which leaves the
  // html null as well. The recorded actions show the difference.
  SetUp();
  run("%OSTREL_SCRIPT_NAME%=x", kStageInit);
  EXPECT_TRUE(actions.calls.empty());
  // The environment belongs to the whole process, so the variables must not reach the tests that
  // run later.
  unsetenv("OSTREL_SCRIPT_VAR");
  unsetenv("OSTREL_SCRIPT_NAME");
}

// ===========================================================================
// Fields
// ===========================================================================

TEST(ScriptFields, CommasQuotesAndBlanks) {
  // Blanks after a comma are dropped while blanks before one stay in the field, so "a , \t b"
  // gives "a " and "b". A quoted stretch may begin in the middle of a field; its quotes disappear
  // and the commas inside it do not split.
  struct Case {
    const char* value;
    std::vector<std::string> fields; // the first ones; the rest must be empty
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a , \t b,  c", {"a ", "b", "c"}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"My App\",x", {"My App", "x"}},
      {"say \"hi, there\" now,2", {"say hi, there now", "2"}},
      {"a\"b,c", {"a\"b", "c"}},                // no second quote: ordinary
      {"\"\",b", {"", "b"}},                    // an empty quoted field
      {"\"\"", {""}},
      {"\"\"x\"\",b", {"\"x\"", "b"}},          // doubled quotes are literal
      {"a\"\"b,c", {"a\"b", "c"}},
      {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5", "6"}}, // a seventh is dropped
      {",,x", {"", "", "x"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    WChar fields[kScriptFieldCount][kScriptValueSize];
    std::u16string value = fromUtf8(c.value);
    splitScriptFields(value.c_str(), fields);
    // Goes through all the fields, not just the listed ones. The array starts uninitialised, so
    // this also proves that splitScriptFields writes an empty string into every field the value
    // does not reach.
    for (size_t i = 0; i < kScriptFieldCount; i++) {
      std::string want = i < c.fields.size() ? c.fields[i] : "";
      EXPECT_EQ(want, toUtf8(fields[i])) << c.value << " field " << i + 1;
    }
  }
}

// ===========================================================================
// Blocks and Text
// ===========================================================================

TEST_F(ScriptTest, TextBlocks) {
  struct Case {
    const char* script;
    const char* html;
  } cases[] = {
      {"Text\r\n{\r\nline 1\r\nline 2   \r\n}\r\n", "line 1\r\nline 2\r\n"},
      {"Text\r\n{\r\n{\r\nx\r\n}", "x\r\n"},             // leading "{" lines are skipped
      {"Text\r\n\r\n{\r\nx\r\n}", "\r\n{\r\nx\r\n"},     // after an empty line "{" is text
      {"Text\r\n{\r\na\r\n}rest ignored\r\nb", "a\r\n"},
      {"Text\r\n{\r\na\r\n  {\r\n", "a\r\n  {\r\n"},     // no "}": up to the end
      {"Text\r\n{\r\n   \r\nb\r\n}", "\r\nb\r\n"},       // a blank line keeps its break
      {"Text\r\n}", ""},
      {"Text\r\n{\r\nTitle=x\r\n}", "Title=x\r\n"},      // commands in a block are text
  };
  for (const Case& c : cases) {
    SetUp();
    run(c.script, kStageInit);
    EXPECT_EQ(c.html, html()) << c.script;
    // Also proves that the Title line inside the last block was not run as a command.
    EXPECT_TRUE(actions.calls.empty()) << c.script;
  }
}

TEST_F(ScriptTest, TextCommandsJoinWithBreaks) {
  // The "<br>" goes in front of the new text and depends only on whether something is already
  // collected. So an empty first Text adds no break before "b", while an empty second one still
  // leaves "a<br>".
  struct Case {
    const char* script;
    const char* html;
  } cases[] = {
      {"Text=a\r\nText=b", "a<br>b"},
      {"Text=a\r\nText\r\n{\r\nb\r\n}\r\nText=c", "a<br>b\r\n<br>c"},
      {"Text=\r\nText=b", "b"},       // nothing to separate from yet
      {"Text=a\r\nText=", "a<br>"},
      {"Text=", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    run(c.script, kStageInit);
    EXPECT_EQ(c.html, html()) << c.script;
  }
}

TEST_F(ScriptTest, ALongBlockLineContinuesWithoutABreak) {
  std::string a(4096, 'a');
  // The 4096 a fill one chunk and "bc  " arrives as the next. The break is added only where the
  // physical line ends, and the trailing spaces are trimmed there.
  run("Text\r\n{\r\n" + a + "bc  \r\nd\r\n}", kStageInit);
  EXPECT_EQ(a + "bc\r\nd\r\n", html());
}

TEST_F(ScriptTest, ABlockStopsBeforeALineThatWouldOverflowIt) {
  // 16 lines of 4094 characters fill 65,536 units with their breaks; the
  // limit is 65,531 characters, so the sixteenth line and everything after
  // it up to the end of the script is gone from the block.
  std::string script = "Text\r\n{\r\n";
  // Each line takes 4094 + 2 = 4096 units. Fifteen of them make 61,440, and 4094 more would reach
  // 65,534, which is over 65,531.
  for (int i = 0; i < 16; i++) script += std::string(4094, (char)('a' + i)) + "\r\n";
  script += "Title=after\r\n}";
  run(script, kStageInit);
  std::string got = html();
  EXPECT_EQ(15u * 4096u, got.size());
  // The fifteenth line consists of 'a' + 14 = 'o', so the end of the block is that line, complete
  // with its break.
  EXPECT_EQ(std::string(4094, 'o') + "\r\n", got.substr(got.size() - 4096));
  // The dropped line ended the block: the Title line is a command again.
  EXPECT_EQ(std::vector<std::string>{"title:after"}, actions.calls);
}

TEST_F(ScriptTest, ABlockCountsTheSpacesOfACutLineAgainstItsRoom) {
  // 61,000 units of lines, then a line cut inside its trailing spaces: the
  // cut chunk ("b" and 4,095 spaces) stays untrimmed in the buffer, so the
  // 450 characters after it no longer fit (65,096 + 450 > 65,531) and end
  // the block. Counting the collected text without those spaces would copy
  // them past the end of the 65,536-unit buffer.
  std::u16string text;
  // Fifteen lines of 4064 + 2 units make 60,990; the eight digits and their break below bring the
  // total to 61,000.
  for (int i = 0; i < 15; i++) text += std::u16string(4064, (char16_t)(u'a' + i)) + u"\r\n";
  text += u"12345678\r\n";
  ASSERT_EQ(61000u, text.size());
  // Exactly 4096 characters, the most one chunk can hold, so the cut falls between the last space
  // and the first c. 61,000 + 4096 gives the 65,096 checked below.
  const std::u16string cut = u"b" + std::u16string(4095, u' ');
  text += cut + std::u16string(450, u'c') + u"\r\nTitle=after\r\n}";
  // The text starts with the block's first line, without a command or "{" before it. Calling the
  // reader directly lets the test see both the block itself and how far the position has moved.
  const WChar* pos = text.c_str();
  WChar* block = readScriptBlock(&pos);
  std::u16string got(block);
  // The caller owns the returned block, so it is copied into a string first and then freed.
  memFree(block);
  EXPECT_EQ(65096u, got.size());
  EXPECT_EQ(text.substr(0, 61000) + cut, got);
  // The dropped chunk ended the block there: reading goes on after it.
  EXPECT_EQ(u"Title=after\r\n}", std::u16string(pos));
}

TEST_F(ScriptTest, ABlockIsConsumedOnlyInItsCommandsStage) {
  // Each block holds a line that is itself a valid command. In the stage of Text or License that
  // block is swallowed as text; in the other stages its lines are read as ordinary ones, so
  // Silent=1 and Overwrite=2 take effect.
  const std::string script = "Text\r\n{\r\nSilent=1\r\n}\r\nLicense\r\n{\r\nOverwrite=2\r\n}\r\n";
  for (ScriptStage stage : kAllStages) {
    SetUp();
    run(script, stage);
    EXPECT_EQ(stage == kStageInit ? 0u : 1u, state->silentMode) << "stage " << stage;
    EXPECT_EQ(stage != kStageLicense, state->skipExisting) << "stage " << stage;
  }
}

// ===========================================================================
// What acts in which stage
// ===========================================================================

TEST_F(ScriptTest, EachCommandActsInItsStage) {
  // The "x" in the License block is no command name, so the stages that read the block line by
  // line record nothing. TempMode has no value here, which keeps a question out of its list.
  struct Case {
    const char* line;
    ScriptStage stage;   // the only stage with a recorded action
    const char* action;
  } cases[] = {
      {"Delete=*.tmp", kStageDeleteFiles, "delete:*.tmp"},
      {"Title=Hello", kStageInit, "title:Hello"},
      {"Setup=setup.exe /s", kStageRunSetup, "setup:setup.exe /s"},
      {"Presetup=pre.exe", kStageBeforeExtract, "presetup:pre.exe"},
      {"Shortcut=D,app.exe,,Desc,App", kStageAfterExtract, "shortcut:D|app.exe||Desc|App|"},
      {"TempMode", kStageAfterLicense, "tempfolder"},
      {"License=Terms\r\n{\r\nx\r\n}", kStageLicense, "title:Terms"},
  };
  for (const Case& c : cases) {
    for (ScriptStage stage : kAllStages) {
      SetUp();
      run(c.line, stage);
      std::vector<std::string> want;
      if (stage == c.stage) want.push_back(c.action);
      EXPECT_EQ(want, actions.calls) << c.line << " in stage " << stage;
    }
  }
}

TEST_F(ScriptTest, SettingsAndTheirStages) {
  // SavePath only in Prescan; SetupCode, Silent, Overwrite, Update and the
  // installer look of Setup/Presetup in every stage.
  for (ScriptStage stage : kAllStages) {
    SetUp();
    // "Setup=<>" turns on the installer look without starting anything, not even in the run-setup
    // stage, so one script can check the settings in every stage and still expect no actions.
    run("SavePath\r\nSetupCode\r\nSilent\r\nOverwrite=2\r\nUpdate=U\r\nSetup=<>", stage);
    EXPECT_EQ(stage == kStagePrescan, state->savePathEnabled) << stage;
    EXPECT_TRUE(state->setupCodeEnabled) << stage;
    EXPECT_EQ(2u, state->silentMode) << stage;
    EXPECT_TRUE(state->skipExisting) << stage;
    EXPECT_TRUE(state->updateOnly) << stage;
    EXPECT_TRUE(state->installerLook) << stage;
    EXPECT_TRUE(actions.calls.empty()) << stage; // "<>" runs nothing
  }
  SetUp();
  run("Presetup=x", kStageInit);
  EXPECT_TRUE(state->installerLook);
}

TEST_F(ScriptTest, SilentValues) {
  // Only the first character of the value counts: "12" gives 1, and "x1" gives 2 like an empty
  // value because it does not start with a digit.
  struct Case {
    uint32_t before;
    const char* script;
    uint32_t after;
  } cases[] = {
      {0, "Silent", 2},     {0, "Silent=", 2},  {0, "Silent=1", 1}, {0, "Silent=0", 0},
      {2, "Silent=0", 0},   {0, "Silent=7", 7}, {0, "Silent=x1", 2}, {0, "Silent=12", 1},
      {1, "Silent=0", 1},   {1, "Silent", 1},   // silent mode 1 is kept
      {0, "Silent=3\r\nSilent=2", 2},            // the last one counts
  };
  for (const Case& c : cases) {
    SetUp();
    state->silentMode = c.before;
    run(c.script, kStageInit);
    EXPECT_EQ(c.after, state->silentMode) << c.script << " from " << c.before;
  }
}

TEST_F(ScriptTest, OverwriteValues) {
  // Where a value should change something, the flags start out different from the result, so a
  // line that does nothing would be noticed. Values 3 and x must leave both flags as they were, 0
  // clears both, and no value at all acts like 1.
  struct Case {
    bool all, skip; // before
    const char* script;
    bool allAfter, skipAfter;
  } cases[] = {
      {false, true, "Overwrite", true, false},   {false, true, "Overwrite=", true, false},
      {false, true, "Overwrite=1", true, false}, {true, true, "Overwrite=0", false, false},
      {true, false, "Overwrite=2", false, true}, {true, false, "Overwrite=3", true, false},
      {false, true, "Overwrite=x", false, true}, {false, false, "Overwrite=2\r\nOverwrite=1", true, false},
  };
  for (const Case& c : cases) {
    SetUp();
    state->overwriteAll = c.all;
    state->skipExisting = c.skip;
    run(c.script, kStageInit);
    EXPECT_EQ(c.allAfter, state->overwriteAll) << c.script;
    EXPECT_EQ(c.skipAfter, state->skipExisting) << c.script;
  }
}

TEST_F(ScriptTest, UpdateValues) {
  // Only the first letter counts, in either case. F and U add up, since neither clears the other's
  // flag, and the x after them clears both.
  struct Case {
    const char* script;
    bool freshen, update;
  } cases[] = {
      {"Update=F", true, false},  {"Update=f", true, false},   {"Update=U", false, true},
      {"Update=us", false, true}, {"Update=F\r\nUpdate=U", true, true},
      {"Update=F\r\nUpdate=U\r\nUpdate=x", false, false},      {"Update", false, false},
  };
  for (const Case& c : cases) {
    SetUp();
    run(c.script, kStageInit);
    EXPECT_EQ(c.freshen, state->freshenOnly) << c.script;
    EXPECT_EQ(c.update, state->updateOnly) << c.script;
  }
}

TEST_F(ScriptTest, SetupAndPresetupRunEveryLineInOrder) {
  // Only a value of exactly "<>" is passed over; with a space in front it is an ordinary command
  // and runs.
  run("Setup=a.exe\r\nSetup=<>\r\nSetup=b.exe x\r\nSetup= <>", kStageRunSetup);
  EXPECT_EQ((std::vector<std::string>{"setup:a.exe", "setup:b.exe x", "setup: <>"}), actions.calls);
  SetUp();
  run("Presetup=a.exe\r\nPresetup=b.exe", kStageBeforeExtract);
  EXPECT_EQ((std::vector<std::string>{"presetup:a.exe", "presetup:b.exe"}), actions.calls);
}

// ===========================================================================
// TempMode
// ===========================================================================

TEST_F(ScriptTest, TempModeInPrescan) {
  // Prescan raises silent mode from 0 to 2 but keeps any value already set. The question is left
  // for a later stage, hence the empty action list.
  struct Case {
    uint32_t before, after;
  } cases[] = {{0, 2}, {1, 1}, {2, 2}, {5, 5}};
  for (const Case& c : cases) {
    SetUp();
    state->silentMode = c.before;
    run("TempMode=Question?", kStagePrescan);
    EXPECT_TRUE(state->tempMode);
    EXPECT_EQ(c.after, state->silentMode) << c.before;
    EXPECT_TRUE(actions.calls.empty());
  }
}

TEST(ScriptTempMode, QuestionAndTitle) {
  // Without a comma the value is split at its first "@", provided a title follows it, so "Q@T@U"
  // gives "Q" and "T@U". Otherwise the first two fields are used. In the question a backslash with
  // n becomes a line break, a doubled backslash becomes one, and other pairs such as \x stay.
  struct Case {
    const char* value;
    const char* question;
    const char* title;
  } cases[] = {
      {"Extract now?\\nSecond line@Setup title", "Extract now?\nSecond line", "Setup title"},
      {"Q@T@U", "Q", "T@U"},
      {"Question,Title", "Question", "Title"},
      {"Q@x,Title", "Q@x", "Title"},                 // a comma: the fields count
      {"Only a question", "Only a question", ""},
      {"Q@", "Q@", ""},                              // no title from "@": fields
      {"\"Quoted, still one\",T", "Quoted, still one", "T"},
      {"C:\\\\temp \\x\\n@T", "C:\\temp \\x\n", "T"},
  };
  for (const Case& c : cases) {
    std::u16string value = fromUtf8(c.value);
    WChar fields[kScriptFieldCount][kScriptValueSize];
    splitScriptFields(value.c_str(), fields);
    WChar question[kTempQuestionSize], title[kScriptValueSize];
    // Takes the raw value as well as its fields, because which of the two is used depends on the
    // commas and the "@". The value must therefore be split before this call.
    tempModeQuestion(value.c_str(), fields, question, title);
    EXPECT_EQ(c.question, toUtf8(question)) << c.value;
    EXPECT_EQ(c.title, toUtf8(title)) << c.value;
  }
  // The question is cut to 2048 characters.
  std::u16string value(3000, u'q');
  WChar fields[kScriptFieldCount][kScriptValueSize];
  splitScriptFields(value.c_str(), fields);
  WChar question[kTempQuestionSize], title[kScriptValueSize];
  tempModeQuestion(value.c_str(), fields, question, title);
  EXPECT_EQ(2048u, std::u16string(question).size());
}

TEST_F(ScriptTest, TempModeAnswers) {
  // The temporary folder is chosen before the question is asked, so "tempfolder" is recorded even
  // when the answer is no. Refusing ends the dialog, marks the run as cancelled and sets
  // keepTempFolder. Without a question, or when silent mode came from the command line, nothing is
  // asked.
  struct Case {
    const char* script;
    bool fromCommandLine;
    bool answer;
    std::vector<std::string> calls;
    bool cancelled;
  } cases[] = {
      {"TempMode", false, false, {"tempfolder"}, false},
      {"TempMode=Go?@Title", false, true, {"tempfolder", "ask:Go?|Title"}, false},
      {"TempMode=Go?@Title", false, false, {"tempfolder", "ask:Go?|Title", "end"}, true},
      {"TempMode=Go?@Title", true, false, {"tempfolder"}, false},
  };
  for (const Case& c : cases) {
    SetUp();
    state->silentFromCommandLine = c.fromCommandLine;
    actions.answerYes = c.answer;
    run(c.script, kStageAfterLicense);
    EXPECT_EQ(c.calls, actions.calls) << c.script;
    EXPECT_EQ(c.cancelled, state->cancelled) << c.script;
    EXPECT_EQ(c.cancelled, state->keepTempFolder) << c.script;
  }
}

// ===========================================================================
// License, Path
// ===========================================================================

TEST_F(ScriptTest, LicenseTextAndTitle) {
  // The second License has no title, so it replaces the text and records no further title.
  run("License=Terms\r\n{\r\nFirst\r\n}\r\nLicense\r\n{\r\nSecond %PATH%\r\n}", kStageLicense);
  ASSERT_NE(nullptr, state->licenseText);
  EXPECT_EQ("Second %PATH%\r\n", toUtf8(state->licenseText)); // replaced, not expanded
  EXPECT_EQ(std::vector<std::string>{"title:Terms"}, actions.calls);
}

TEST_F(ScriptTest, PathSetsTheDestinationAndItsChoices) {
  // A bare name is placed below the program files folder, giving D:\Programs\My App, while the
  // absolute path in the next part is used unchanged.
  run("Path=My App", kStageInit);
  EXPECT_EQ("D:\\Programs\\My App", toUtf8(state->savePathValueName));
  EXPECT_EQ((std::vector<std::string>{"load:D:\\Programs\\My App", "dest:D:\\Programs\\My App",
                                      "choice:D:\\Programs\\My App"}),
            actions.calls);

  // A saved destination replaces it; both go into the list.
  SetUp();
  actions.saved = u"E:\\Apps";
  run("Path=D:\\Tools\\App", kStageInit);
  EXPECT_EQ((std::vector<std::string>{"load:D:\\Tools\\App", "dest:E:\\Apps", "choice:D:\\Tools\\App",
                                      "choice:E:\\Apps"}),
            actions.calls);

  // Ignored with a destination from the command line, and for ".\" alone.
  SetUp();
  state->destPath[0] = 'C';
  run("Path=x", kStageInit);
  SetUp();
  run("Path=.\\", kStageInit);
  EXPECT_TRUE(actions.calls.empty());

  // Every Path acts again.
  SetUp();
  // Without a program files folder the names are used just as they are written.
  actions.haveProgramFiles = false;
  run("Path=a\r\nPath=b", kStageInit);
  EXPECT_EQ((std::vector<std::string>{"load:a", "dest:a", "choice:a", "load:b", "dest:b", "choice:b"}),
            actions.calls);
}

// ===========================================================================
// The documented example script
// ===========================================================================

TEST_F(ScriptTest, ExampleScriptReference) {
  // The example is found from the path this source was compiled under:
  // "/src/tests/unit/ScriptTest.cpp" would lead to "/src/examples/script-reference.txt". The
  // source tree must therefore still be there when the test runs, and __FILE__ must contain
  // "/tests/unit/".
  std::string path = std::string(__FILE__);
  path = path.substr(0, path.rfind("/tests/unit/")) + "/examples/script-reference.txt";
  FILE* file = fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, file) << path;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  fclose(file);
  std::string script; // as zop stores it: CR LF line ends
  // Expects bare LF in the file. The parser skips one character after each CR, so a line that
  // already ended in CR LF would become CR CR LF and be read differently.
  for (char c : text) script += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Fixed here so that "Built for AMD64." comes out the same on any machine.
  setenv("PROCESSOR_ARCHITECTURE", "AMD64", 1);

  runAll(script);
  EXPECT_TRUE(state->savePathEnabled);
  EXPECT_TRUE(state->setupCodeEnabled);
  EXPECT_TRUE(state->installerLook);
  EXPECT_TRUE(state->overwriteAll);
  EXPECT_FALSE(state->tempMode);
  EXPECT_EQ(0u, state->silentMode);
  EXPECT_EQ("D:\\Programs\\Example Tool", toUtf8(state->savePathValueName));
  std::string htmlText = html();
  EXPECT_EQ(0u, htmlText.find("<h3>Example Tool 2.1</h3>\r\n")) << htmlText;
  // This text comes from a block, so the variable stays unexpanded; the architecture checked
  // further down comes from a Text value and is expanded.
  EXPECT_NE(std::string::npos, htmlText.find("<b>%USERNAME%</b>")) << htmlText;
  EXPECT_NE(std::string::npos, htmlText.find("(block\r\ntext")) << htmlText;
  EXPECT_NE(std::string::npos, htmlText.find("</p>\r\n<br>Installed size: about 4 MB. Built for AMD64."));
  ASSERT_NE(nullptr, state->licenseText);
  EXPECT_EQ("Example Tool is provided as it is, without any warranty.\r\nPress Accept to install it.\r\n",
            toUtf8(state->licenseText));
  // Actions are grouped by stage first and by their order in the script second, as every stage
  // reads the whole script again. If SystemRoot is not set, the expected Presetup line keeps
  // %SystemRoot% as written.
  std::vector<std::string> want = {
      "title:Example Tool 2.1 安装程序",
      "load:D:\\Programs\\Example Tool",
      "dest:D:\\Programs\\Example Tool",
      "choice:D:\\Programs\\Example Tool",
      "title:Example Tool license",
      "presetup:\"" + toUtf8(fromUtf8(getenv("SystemRoot") ? getenv("SystemRoot") : "%SystemRoot%")) +
          "\\system32\\cmd.exe\" /c echo preparing",
      "delete:*.tmp",
      "delete:old-cache",
      "shortcut:P|ExampleTool.exe|Example Tool|Start Example Tool||ExampleTool.ico",
      "shortcut:P|readme.txt|Example Tool|Read me|Read me|",
      "shortcut:D|ExampleTool.exe --portable||Example Tool (portable)|Example Tool|",
      "shortcut:T|ExampleTool.exe /tray||Example Tool in the tray|Example Tool tray|",
      "setup:ExampleTool.exe /firstrun",
  };
  EXPECT_EQ(want, actions.calls);
  unsetenv("PROCESSOR_ARCHITECTURE");
}
