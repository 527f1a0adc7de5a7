// Volumes: the names of following volumes in both numbering schemes, and
// the switch to the next volume (found, found under the old name, pointed to
// by the user, missing, not an archive), with the packed-data stream's
// bookkeeping and the check of a split part's packed CRC.
#include <gtest/gtest.h>

#include "archive/ArchiveReader.h"
#include "archive/Volume.h"
#include "extract/Options.h"
#include "extract/PackedStream.h"
#include "platform/ErrorState.h"
#include "platform/Strings.h"
#include "tests/unit/RawArchive.h"
#include "tests/unit/TestHost.h"

namespace {

// ===========================================================================
// Names
// ===========================================================================

TEST(VolumeName, NextNames) {
  struct Case {
    const char* from;
    bool oldNumbering;
    const char* to;
  } cases[] = {
      {"setup.part1.exe", false, "setup.part2.zop"},
      {"setup.part1.zop", false, "setup.part2.zop"},
      {"setup.part9.zop", false, "setup.part10.zop"},
      {"setup.part09.zop", false, "setup.part10.zop"},
      {"setup.part99.zop", false, "setup.part100.zop"},
      {"C:\\dl\\v2\\setup.part3.SFX", false, "C:\\dl\\v2\\setup.part4.zop"},
      {"setup.exe", true, "setup.z00"},
      {"setup.z00", true, "setup.z01"},
      {"setup.z09", true, "setup.z10"},
      {"setup.x09", true, "setup.x10"},
      {"setup.x99", true, "setup.y00"},
      {"setup.999", true, "setup.A00"},
      {"setup.zop", true, "setup.z00"},
      {"setup.Sfx", true, "setup.z00"},
      {"setup.", true, "setup.z00"},
      {"setup", true, "setup.z00"},
      {"setup.part1.zop", true, "setup.part1.z00"},
      {"data.bin", true, "data.b00"},
  };
  // Both forms of the name are advanced in place by one call and must agree, so the wide result is
  // converted back and compared with the same expected text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    char name8[kNameSize];
    WChar name16[kNameSize];
    copyBounded(name8, c.from, kNameSize);
    ansiToWide(c.from, name16, kNameSize);
    nextVolumeName(name8, name16, kNameSize, c.oldNumbering);
    EXPECT_STREQ(name8, c.to);
    char back[kNameSize];
    wideToAnsi(name16, back, kNameSize);
    EXPECT_STREQ(back, c.to);
  }
}

// An empty 8-bit name must stay empty while the wide name advances. Each result is the input of
// the next call, so setup.exe becomes setup.z00 and then counts on to setup.z01 and setup.z02.
TEST(VolumeName, EmptyFormIsLeftAloneAndChainsCount) {
  char name8[kNameSize] = "";
  WChar name16[kNameSize] = u"setup.exe";
  const char16_t* chain[] = {u"setup.z00", u"setup.z01", u"setup.z02"};
  for (const char16_t* expected : chain) {
    nextVolumeName(name8, name16, kNameSize, true);
    EXPECT_EQ(std::u16string(name16), expected);
    EXPECT_STREQ(name8, "");
  }
}

// ===========================================================================
// Switching
// ===========================================================================

class VolumeSwitch : public ArchiveFixture {
protected:
  // Writes one stored file split into parts, one volume file per name.
  // Every part but the last has flag 0x0002 and the CRC of its own packed
  // bytes; every part but the first has flag 0x0001.
  void writeSplit(const std::vector<std::string>& names, const std::vector<size_t>& parts,
                  uint16_t mainFlags = 0x0001) {
    size_t total = 0;
    for (size_t p : parts) total += p;
    content.resize(total);
    // The pattern repeats only every 256 bytes, so parts of 100 bytes differ from each other: byte
    // 0 is 5, while byte 100 is 1305 mod 256 = 25. A part read twice or in the wrong order would
    // therefore show.
    for (size_t i = 0; i < total; i++) content[i] = (uint8_t)(i * 13 + 5);
    size_t at = 0;
    partBytes.clear();
    for (size_t i = 0; i < parts.size(); i++) {
      bool last = i + 1 == parts.size();
      RawEntry e;
      e.name = "big.bin";
      // For three parts the flags come out as 0x8002, 0x8003 and 0x8001: the middle part both
      // continues an earlier one and goes on in the next.
      e.flags = 0x8000 | (i > 0 ? 0x0001 : 0) | (last ? 0 : 0x0002);
      e.data.assign(content.begin() + (long)at, content.begin() + (long)(at + parts[i]));
      // Each part's header states the size of the whole file, while its data holds just that
      // part's share.
      e.unpackedSize = (int64_t)total;
      // The last part carries the CRC of the whole content rather than of its own bytes, so only
      // the earlier parts have a packed CRC that can be compared at a switch.
      e.dataCrc = last ? referenceCrc(content) : referenceCrc(e.data);
      partBytes.push_back(e.data);
      at += parts[i];
      RawArchive a;
      a.marker().main(mainFlags).entry(e).end(last ? 0 : 0x0001);
      a.save(path(names[i]));
    }
  }
  // Opens the first volume and reads its file header.
  void openFirst(const std::string& name) {
    // A new reader replaces the old one, so loops that call this start again from the headers on
    // disk and lose any field changed in memory. A failed ASSERT here leaves only this helper, not
    // the calling test.
    reader.reset(new ArchiveReader(&options.get()));
    ASSERT_TRUE(reader->open(nullptr, path16(name).c_str(), 0));
    ASSERT_TRUE(reader->openArchive(true));
    ASSERT_NE(reader->readHeader(), 0u);
    ASSERT_EQ(reader->currentType, kBlockFile);
  }
  std::u16string volumeLine(const std::string& name) { return message(121, fromUtf8(name)); }

  Bytes content;                // the whole file
  std::vector<Bytes> partBytes; // its parts as stored
  std::unique_ptr<ArchiveReader> reader;
};

TEST_F(VolumeSwitch, NextVolumeIsOpenedAtTheContinuation) {
  // Main flags 0x0011 go with the .partN names. Tests that keep the default 0x0001 expect disk.zop
  // to be followed by disk.z00.
  writeSplit({"setup.part1.exe", "setup.part2.zop"}, {300, 200}, 0x0011);
  openFirst("setup.part1.exe");
  ASSERT_TRUE(switchVolume(*reader, nullptr, 'X'));
  EXPECT_EQ(std::u16string(reader->name16), path16("setup.part2.zop"));
  EXPECT_EQ(reader->currentType, kBlockFile);
  // The second of two parts continues an earlier one and does not go on, so of the two split bits
  // only 0x0001 remains.
  EXPECT_EQ(reader->fileEntry.flags & 0x0003, 0x0001);
  EXPECT_EQ(reader->fileEntry.packedSize, 200u);
  EXPECT_EQ(reader->tell(), reader->nextBlock - 200); // the start of the data area
  EXPECT_EQ(testHost().infoLines, std::vector<std::u16string>{volumeLine("setup.part2.zop")});
  EXPECT_EQ(testHost().volumeAsked, 0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(VolumeSwitch, OldNameIsTriedBeforeAsking) {
  // There is no setup.part2.zop here, so the first candidate fails and the old scheme's name for
  // the same volume, setup.part1.z00, has to be found without a dialog.
  writeSplit({"setup.part1.zop", "setup.part1.z00"}, {300, 200}, 0x0011);
  openFirst("setup.part1.zop");
  ASSERT_TRUE(switchVolume(*reader, nullptr, 'X'));
  EXPECT_EQ(std::u16string(reader->name16), path16("setup.part1.z00"));
  EXPECT_EQ(reader->fileEntry.flags & 0x0001, 0x0001);
  EXPECT_EQ(testHost().volumeAsked, 0);
}

TEST_F(VolumeSwitch, VolumeUnderAnotherNameAndTheNextAfterIt) {
  writeSplit({"disk.zop", "renamed.bin", "renamed.b00"}, {100, 100, 100});
  // The computed name disk.z00 does not exist, which forces the question. The single scripted
  // answer is used up by the first switch, so the second must find renamed.b00 by itself.
  testHost().volumeAnswers = {path16("renamed.bin")};
  openFirst("disk.zop");
  ASSERT_TRUE(switchVolume(*reader, nullptr, 'X'));
  EXPECT_EQ(testHost().volumeAsked, 1);
  EXPECT_EQ(std::u16string(reader->name16), path16("renamed.bin"));
  // The next switch starts from the name the user gave.
  ASSERT_TRUE(switchVolume(*reader, nullptr, 'X'));
  EXPECT_EQ(testHost().volumeAsked, 1);
  EXPECT_EQ(std::u16string(reader->name16), path16("renamed.b00"));
  EXPECT_EQ(reader->fileEntry.flags & 0x0003, 0x0001);
  EXPECT_EQ(testHost().infoLines,
            (std::vector<std::u16string>{volumeLine("renamed.bin"), volumeLine("renamed.b00")}));
}

TEST_F(VolumeSwitch, MissingVolumeCancelledReopensThePrevious) {
  // The second volume exists only so that writeSplit marks the first part as going on. Its name
  // matches no candidate, and with no scripted answer the volume dialog reports a cancel.
  writeSplit({"disk.zop", "unused.z00"}, {100, 100});
  openFirst("disk.zop");
  uint64_t position = reader->tell();
  EXPECT_FALSE(switchVolume(*reader, nullptr, 'X'));
  EXPECT_EQ(testHost().volumeAsked, 1);
  EXPECT_EQ(errors(), std::vector<std::u16string>{message(119)});
  EXPECT_TRUE(reader->isOpen());
  EXPECT_EQ(std::u16string(reader->name16), path16("disk.zop"));
  // After the failed switch the reader must be back at the exact offset it had, not merely have
  // the old file open again.
  EXPECT_EQ(reader->tell(), position);
  EXPECT_EQ(errorState.exitCode, 0u);
}

TEST_F(VolumeSwitch, NextVolumeThatIsNoArchiveEndsTheProcess) {
  writeSplit({"disk.zop", "disk.z00"}, {100, 100});
  // The file exists under the expected name, so the search succeeds and the failure comes from its
  // content: 64 bytes of 'x' with no archive marker.
  saveBytes(path("disk.z00"), Bytes(64, 'x'));
  openFirst("disk.zop");
  // exitProcess throws out of switchVolume and catchExit returns its code. A result of -1 would
  // mean that the switch returned normally.
  EXPECT_EQ(catchExit([&] { switchVolume(*reader, nullptr, 'X'); }), 2);
  EXPECT_EQ(errors(), std::vector<std::u16string>{message(120)});
}

TEST_F(VolumeSwitch, SwitchAtEndBlockReadsTheNextHeader) {
  // A complete file, then an end block that says the archive goes on; the
  // next volume begins with a file from another system.
  RawEntry first;
  first.name = "one.txt";
  first.data = {'1'};
  RawArchive a;
  a.marker().main(0x0001).entry(first).end(0x0001);
  a.save(path("disk.zop"));
  RawEntry second;
  second.name = "two.txt";
  second.hostSystem = 3;
  second.attributes = 0x81A4;
  second.data = {'2', '2'};
  RawArchive b;
  b.marker().main(0x0001).entry(second).end();
  b.save(path("disk.z00"));

  openFirst("disk.zop");
  // openFirst stops at the file header. Moving past the data and reading once more makes the end
  // block current, which is the state this test needs at the switch.
  reader->seekToNextBlock();
  ASSERT_NE(reader->readHeader(), 0u);
  ASSERT_EQ(reader->currentType, kBlockEnd);
  PackedStream stream;
  stream.continuesInNext = true;
  // 77 differs from the 2 packed bytes of two.txt, so the check below would notice if the switch
  // started a new part on the stream.
  stream.startPart(77);
  ASSERT_TRUE(switchVolume(*reader, &stream, 'X'));
  EXPECT_STREQ(reader->fileEntry.name8, "two.txt");
  // The header holds 0x81A4 from host system 3. Seeing 0x20 shows that attributes are converted
  // for a header read during the switch too.
  EXPECT_EQ(reader->fileEntry.attributes, 0x20u);
  EXPECT_EQ(reader->tell(), reader->nextBlock - 2);
  EXPECT_FALSE(stream.continuesInNext);
  EXPECT_EQ(stream.packedLeft, 77); // left alone after an end block
  EXPECT_EQ(stream.archiveLength, b.size());
}

TEST_F(VolumeSwitch, StreamFollowsIntoTheNextPart) {
  writeSplit({"disk.zop", "disk.z00", "disk.z01"}, {100, 150, 50});
  // The volumes are written once, so the order matters: the first pass needs disk.z00 in place,
  // and the second renames it away for good.
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    resetTestHost();
    if (asked) {
      std::rename(path("disk.z00").c_str(), path("moved.z00").c_str());
      testHost().volumeAnswers = {path16("moved.z00")};
    }
    openFirst("disk.zop");
    PackedStream stream;
    stream.totalSize = 5000;
    stream.completedBytes = 10;
    stream.packedRead = 100;
    // The stream keeps the CRC register before its final inversion, so a finished CRC is inverted
    // to get it back. With this value the switch finds the first part intact and reports nothing.
    stream.packedCrc = ~referenceCrc(partBytes[0]);
    ASSERT_TRUE(switchVolume(*reader, &stream, 'X'));
    uint64_t firstLength = loadBytes(path("disk.zop")).size();
    uint64_t secondLength = loadBytes(path(asked ? "moved.z00" : "disk.z00")).size();
    // Progress grows by the full length of the finished volume file, headers included, not by the
    // 100 packed bytes read from it.
    EXPECT_EQ(stream.completedBytes, 10 + firstLength);
    EXPECT_EQ(stream.archiveLength, secondLength);
    // Once the user has pointed to a volume, the total of 5000 is dropped to 0; a volume found by
    // its computed name leaves it alone.
    EXPECT_EQ(stream.totalSize, asked ? 0u : 5000u);
    EXPECT_EQ(stream.packedLeft, 150);
    // The second of three parts goes on in disk.z01, so the flag is set from the new header, and
    // the packed count and CRC below start afresh for that part.
    EXPECT_TRUE(stream.continuesInNext);
    EXPECT_EQ(stream.packedRead, 0u);
    EXPECT_EQ(stream.packedCrc, 0xFFFFFFFFu);
    EXPECT_TRUE(errors().empty());
  }
}

TEST_F(VolumeSwitch, PackedCrcOfSplitPartIsChecked) {
  struct Case {
    const char* what;
    bool rightCrc;
    // Signed 64-bit so that -1 can mean "leave the header alone" and still differ from 0xFFFFFFFF,
    // which is itself one of the tested CRC values.
    int64_t storedCrc; // -1: the part's CRC
    uint8_t version;
    bool reported;
  } cases[] = {
      {"matching", true, -1, 29, false},
      {"damaged", false, -1, 29, true},
      {"no CRC recorded", false, 0xFFFFFFFF, 29, false},
      {"old version", false, -1, 15, false},
  };
  writeSplit({"disk.zop", "disk.z00"}, {100, 100});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetTestHost();
    openFirst("disk.zop");
    // The CRC and version are changed only in the header in memory, so all cases can share the
    // volumes written once above.
    if (c.storedCrc >= 0) reader->fileEntry.dataCrc = (uint32_t)c.storedCrc;
    reader->fileEntry.unpackVersion = c.version;
    PackedStream stream;
    // Flipping one bit of the register stands for damaged data without touching the file. The
    // switch must still succeed in each case; a mismatch only adds message 114.
    stream.packedCrc = ~referenceCrc(partBytes[0]) ^ (c.rightCrc ? 0 : 1);
    ASSERT_TRUE(switchVolume(*reader, &stream, 'X'));
    std::vector<std::u16string> expected;
    if (c.reported) expected.push_back(message(114, u"big.bin"));
    EXPECT_EQ(errors(), expected);
  }
  EXPECT_EQ(errorState.exitCode, 0u);
}

TEST_F(VolumeSwitch, StoredDataReadAcrossThreeVolumes) {
  // The stream itself switches volumes as each part runs out; a byte damaged
  // in transit in the first part is caught by that part's packed CRC.
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    resetTestHost();
    // The parts add up to 101000 bytes, so copying them takes two switches, at 70000 and at 71000.
    writeSplit({"disk.zop", "disk.z00", "disk.z01"}, {70000, 1000, 30000});
    if (damaged) {
      Bytes first = loadBytes(path("disk.zop"));
      // A single flipped bit in the first part makes only that part's CRC fail, so message 114 is
      // expected once although two switches take place.
      first[first.size() - 20 - 500] ^= 0x40; // inside the data area, before the end block
      saveBytes(path("disk.zop"), first);
    }
    openFirst("disk.zop");
    Bytes out(content.size());
    PackedStream stream;
    stream.reset();
    stream.bindFiles(reader.get(), nullptr);
    stream.setMemoryOutput(out.data(), out.size());
    // The stream is told only about the first 70000 bytes, while copyStored is asked for the whole
    // file. continuesInNext lets it go on to the next volume instead of stopping there.
    stream.startPart((int64_t)reader->fileEntry.packedSize);
    stream.continuesInNext = true;
    stream.copyStored(content.size());
    // The full count is expected in the damaged pass as well, because a wrong packed CRC is
    // reported but does not stop the copy.
    EXPECT_EQ(stream.unpackedWritten, content.size());
    EXPECT_EQ(out == content, !damaged);
    // The CRC over the unpacked bytes runs on across all three volumes, so damage in the first
    // part still shows in the final value.
    EXPECT_EQ(~stream.unpackedCrc == referenceCrc(content), !damaged);
    std::vector<std::u16string> expected;
    if (damaged) expected.push_back(message(114, u"big.bin"));
    EXPECT_EQ(errors(), expected);
    EXPECT_EQ(testHost().infoLines,
              (std::vector<std::u16string>{volumeLine("disk.z00"), volumeLine("disk.z01")}));
  }
}

} // namespace
