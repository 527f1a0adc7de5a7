// The elevation channel: the elevated instance's parameters read back by its
// own command-line parser (no password among them), the channel id, and the
// shared block's extension with its checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/CommandLine.h"
#include "driver/ElevationChannel.h"
#include "tests/unit/TestHost.h"

namespace {

// Reads the password back through a plain buffer of kUnits; the returned string ends at the first
// zero unit.
std::u16string passwordOf(const ProtectedPassword& p) {
  WChar plain[ProtectedPassword::kUnits];
  p.getPassword(plain, ProtectedPassword::kUnits);
  return plain;
}

// The first bytes, 0x00 and 0x01, must come out as "0001": an id formatted without leading zeros
// would be too short.
const uint8_t kRandom[16] = {0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd,
                             0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x10};

} // namespace

// Gives each test its own SfxState, whose cmdPassword receives what the channel delivers, and the
// same id made from kRandom, so the expected texts can be written out literally.
class ElevationChannelTest : public ::testing::Test {
protected:
  void SetUp() override {
    state = new SfxState();
    formatChannelId(kRandom, id);
  }
  void TearDown() override {
    state->cmdPassword.destroyPassword();
    delete state;
  }
  SfxState* state;
  // One unit more than the 32 digits, for the terminator.
  WChar id[kChannelIdUnits + 1];
};

TEST_F(ElevationChannelTest, IdAndMappingName) {
  EXPECT_EQ(std::u16string(id), u"000123456789abcdeffedcba98765410");
  EXPECT_TRUE(isChannelId(id));
  struct Case {
    std::u16string text;
    bool valid;
  } cases[] = {
      {u"000123456789abcdeffedcba98765410", true},
      {u"000123456789ABCDEFFEDCBA98765410", false}, // upper case
      {u"000123456789abcdeffedcba9876541", false},  // 31 digits
      {u"000123456789abcdeffedcba987654100", false}, // 33 digits
      {u"000123456789abcdeffedcba9876541g", false},
      {u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isChannelId(c.text.c_str()), c.valid) << toUtf8(c.text);
  WChar name[128];
  // The prefix has 31 units and the id 32, so the name needs 64 with its terminator and fits the
  // 128 given.
  channelMappingName(id, name, 128);
  EXPECT_EQ(std::u16string(name), u"Local\\ostrelsfxmappingfile.tmp.000123456789abcdeffedcba98765410");
}

// Builder and parser are checked against each other. The cases stress quoting: spaces, a final
// backslash that would meet a closing quote, and quotes inside or at the end of the setup
// parameters.
TEST_F(ElevationChannelTest, ParametersReadBackUnchanged) {
  struct Case {
    std::u16string destination, setupParams;
  } cases[] = {
      {u"C:\\Program Files\\App", u""},
      {u"D:\\x", u"/silent /log=\"C:\\a b\\log.txt\""},
      {u"C:\\", u"\"quoted\""},
      {u"C:\\dir with  two spaces", u"trailing quote\""},
  };
  for (const Case& c : cases) {
    // The builder is passed no capacity, so the buffer must have kRelaunchParameterUnits units.
    std::vector<WChar> parameters(kRelaunchParameterUnits);
    buildRelaunchParameters(c.destination.c_str(), c.setupParams.c_str(), id, parameters.data());
    // A program token goes in front because the switch search skips the first token, as the last
    // check of this test shows.
    std::u16string commandLine = u"\"C:\\setup.exe\" " + std::u16string(parameters.data());
    // This searches the whole line, so no destination or setup text among the cases may contain
    // "-p" itself.
    EXPECT_EQ(commandLine.find(u"-p"), std::u16string::npos) << "no password switch: " << toUtf8(commandLine);

    // Starts empty for each case, so nothing parsed earlier can satisfy the checks.
    SfxState parsed = {};
    parseCommandLine(commandLine.c_str(), parsed);
    EXPECT_TRUE(parsed.elevated);
    EXPECT_EQ(parsed.silentMode, 2u);
    EXPECT_EQ(std::u16string(parsed.destPath), c.destination) << toUtf8(commandLine);
    EXPECT_EQ(std::u16string(parsed.setupParams), c.setupParams) << toUtf8(commandLine);
    EXPECT_FALSE(parsed.cmdPassword.isSet());
    WChar found[kChannelIdUnits + 1];
    ASSERT_TRUE(findChannelSwitch(commandLine.c_str(), found));
    EXPECT_EQ(std::u16string(found), std::u16string(id));
  }
  WChar found[kChannelIdUnits + 1];
  // The switch is there, but XYZ is not a valid id.
  EXPECT_FALSE(findChannelSwitch(u"a.exe -el -s2 -ebXYZ", found));
  EXPECT_FALSE(findChannelSwitch(u"a.exe -el -s2", found));
  EXPECT_FALSE(findChannelSwitch(u"-eb000123456789abcdeffedcba98765410", found)) << "the program's own token";
}

TEST_F(ElevationChannelTest, BlockTravelsWithThePasswordAndIsTakenOnce) {
  std::vector<uint8_t> block(kElevationBlockSize);
  // Neighbouring bytes differ (3, 10, 17, ...), so a shifted or partial copy would show.
  for (size_t i = 0; i < block.size(); i++) block[i] = (uint8_t)(i * 7 + 3);
  // Both bytes of this character's unit are nonzero, so a copy narrowed to bytes would not compare
  // equal.
  std::u16string secret(127, u'密');
  secret[0] = u'p';
  ProtectedPassword sent = {};
  sent.setPassword(secret.c_str());
  // Filled with 0xEE rather than zeros, so writeChannel cannot rely on a cleared view.
  std::vector<uint8_t> view(kChannelSize, 0xEE);
  writeChannel(view.data(), block.data(), id, 4242, sent);
  EXPECT_EQ(channelState(view.data()), (uint32_t)kChannelWritten);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), view.begin())) << "the block keeps its layout";

  // Checks: another channel's id, another parent, a foreign tag.
  WChar other[kChannelIdUnits + 1];
  // Gives "01" followed by thirty zeros, a well-formed id that merely differs from the fixture's.
  uint8_t otherRandom[16] = {1};
  formatChannelId(otherRandom, other);
  std::vector<uint8_t> received(kElevationBlockSize, 0);
  EXPECT_FALSE(takeChannel(view.data(), true, other, 4242, received.data(), state->cmdPassword));
  EXPECT_FALSE(takeChannel(view.data(), true, id, 4243, received.data(), state->cmdPassword));
  // The tag is changed in a copy because the intact view is still needed for the successful take
  // below.
  std::vector<uint8_t> foreign = view;
  foreign[kChannelTagOffset] ^= 1;
  EXPECT_FALSE(takeChannel(foreign.data(), true, id, 4242, received.data(), state->cmdPassword));
  EXPECT_FALSE(state->cmdPassword.isSet());
  EXPECT_EQ(received, std::vector<uint8_t>(kElevationBlockSize, 0)) << "nothing is copied on a failed check";

  // Succeeding here also shows that the refused attempts on this view neither marked it taken nor
  // wiped its password.
  ASSERT_TRUE(takeChannel(view.data(), true, id, 4242, received.data(), state->cmdPassword));
  EXPECT_EQ(received, block);
  EXPECT_EQ(passwordOf(state->cmdPassword), secret);
  EXPECT_EQ(channelState(view.data()), (uint32_t)kChannelTaken);
  EXPECT_EQ(std::vector<uint8_t>(view.begin() + kChannelPasswordOffset,
                                 view.begin() + kChannelPasswordOffset + kChannelPasswordBytes),
            std::vector<uint8_t>(kChannelPasswordBytes, 0))
      << "the taker wipes the password in the shared block";
  EXPECT_FALSE(takeChannel(view.data(), true, id, 4242, received.data(), state->cmdPassword))
      << "a taken block is not taken again";

  // Read-only: taken, but the shared block stays as it was.
  std::vector<uint8_t> readOnly(kChannelSize, 0);
  writeChannel(readOnly.data(), block.data(), id, 7, sent);
  std::vector<uint8_t> before = readOnly;
  // Without this the password from the first take would still be there, and the check after the
  // next take would prove nothing.
  state->cmdPassword.clearPassword();
  ASSERT_TRUE(takeChannel(readOnly.data(), false, id, 7, received.data(), state->cmdPassword));
  EXPECT_EQ(passwordOf(state->cmdPassword), secret);
  // With false as the second argument neither the state nor the password bytes change.
  EXPECT_EQ(readOnly, before);

  // No password sent: one given otherwise stays.
  ProtectedPassword none = {};
  // Writing again makes the taken view available once more. The secret expected afterwards is the
  // one left in cmdPassword by the read-only take.
  writeChannel(view.data(), block.data(), id, 9, none);
  EXPECT_TRUE(takeChannel(view.data(), true, id, 9, received.data(), state->cmdPassword));
  EXPECT_EQ(passwordOf(state->cmdPassword), secret);
  sent.destroyPassword();
}
