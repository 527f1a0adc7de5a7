// The installer's module: recognising our modules among other files, and
// giving an installer its own icon, start-window bitmap and version
// information. The edited images of both modules (build/bin/ostrel.sfx,
// i686, and ostrel64.sfx, x86_64) are read back with a reader of their
// own here: the new resources are there, every other resource and section
// is unchanged, and the headers are what a loader and a signing tool check.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "writer/BitmapFile.h"
#include "writer/IconFile.h"
#include "writer/PeImage.h"
#include "writer/ResourceEditor.h"
#include "writer/ResourceTree.h"
#include "writer/VersionResource.h"

using namespace zop;

namespace {

// Cuts the compiled-in path of this source at its last "/tests/unit/", so "/src/tests/unit/X.cpp"
// gives "/src/build/bin/". The source has to be compiled under a path that contains that text, and
// a relative path makes the result depend on the folder the tests run in.
std::string binFolder() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/tests/unit/")) + "/build/bin/";
}

// A file that cannot be opened gives an empty vector, not an error, because a stream that failed
// to open reads as already at its end. Callers have to check for emptiness, as module() does.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Uses EXPECT because the ASSERT macros need a function that returns void. A missing module is
// therefore recorded as a failure, but the caller goes on with an empty vector.
std::vector<uint8_t> module(const char* name) {
  std::vector<uint8_t> bytes = readFile(binFolder() + name);
  EXPECT_FALSE(bytes.empty()) << name << " is missing: run ./build.sh";
  return bytes;
}

// Low byte first, as the Windows formats want it. Bits above the low 16 are dropped, so callers
// can pass a wider value without a cast.
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A BITMAPINFOHEADER of a 32-bit image and its pixels, each pixel `color`.
std::vector<uint8_t> dib(int width, int height, uint32_t color, bool iconMask) {
  std::vector<uint8_t> d;
  put32(d, 40);
  put32(d, (uint32_t)width);
  // An icon image holds the colour rows and the mask rows one above the other, and its header
  // counts both: an icon of side 16 says 32 here.
  put32(d, (uint32_t)(iconMask ? height * 2 : height));
  put16(d, 1);
  put16(d, 32);
  // The remaining 24 bytes of the 40-byte header. Zero in the first of them means uncompressed
  // pixels, and zero in the last two means no palette.
  for (int i = 0; i < 6; i++) put32(d, 0);
  // Rows of 32-bit pixels are multiples of four bytes by themselves, so no row padding is needed.
  for (int i = 0; i < width * height; i++) put32(d, color);
  // The mask has one bit a pixel with rows padded to 32 bits. For side 48 that is (48 + 31) / 32 *
  // 4 = 8 bytes a row, 384 in total. Zero bits leave the pixels opaque.
  if (iconMask)
    for (int i = 0; i < height * ((width + 31) / 32 * 4); i++) d.push_back(0);
  return d;
}

// An icon file with one image a side given, each its own colour.
std::vector<uint8_t> iconFile(const std::vector<int>& sides) {
  std::vector<std::vector<uint8_t>> images;
  // The colour step keeps images of the same side distinct: the first three are 2080C0, 60C100 and
  // A10140. A mix-up of images then shows when their data are compared.
  for (size_t i = 0; i < sides.size(); i++) images.push_back(dib(sides[i], sides[i], 0xFF000000u | (uint32_t)(i * 0x404040 + 0x2080C0), true));
  std::vector<uint8_t> f;
  put16(f, 0);
  put16(f, 1);
  put16(f, (uint32_t)images.size());
  // The image data start after the 6-byte header and one 16-byte entry an image: at 22 for one
  // image, at 54 for three. The tests below patch fields at offsets counted from this layout.
  uint32_t offset = 6 + 16 * (uint32_t)images.size();
  for (size_t i = 0; i < images.size(); i++) {
    f.push_back((uint8_t)sides[i]);
    f.push_back((uint8_t)sides[i]);
    f.push_back(0);
    f.push_back(0);
    put16(f, 1);
    put16(f, 32);
    put32(f, (uint32_t)images[i].size());
    put32(f, offset);
    offset += (uint32_t)images[i].size();
  }
  for (const auto& image : images) f.insert(f.end(), image.begin(), image.end());
  return f;
}

// A 14-byte file header, then the 40-byte bitmap header, so the pixels start at 54. The field
// changes in the BitmapFile test rely on these offsets.
std::vector<uint8_t> bitmapFile(int width, int height, uint32_t color) {
  std::vector<uint8_t> pixels = dib(width, height, color, false);
  std::vector<uint8_t> f = {'B', 'M'};
  put32(f, (uint32_t)(14 + pixels.size()));
  put32(f, 0);
  put32(f, 14 + 40);
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

// ---- an independent reader of the version resource ----------------------

struct VersionNode {
  std::u16string key;
  std::vector<uint8_t> value;
  // Type 1 marks a text value, whose stored length counts 16-bit units; other values are counted
  // in bytes.
  uint16_t type = 0;
  std::vector<VersionNode> children;
};

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays 40.
size_t align4(size_t v) { return (v + 3) & ~(size_t)3; }

// Reads the node at `at`, or fails the test.
VersionNode readNode(const std::vector<uint8_t>& d, size_t at, size_t limit, bool textValue) {
  VersionNode n;
  EXPECT_LE(at + 6, limit);
  // EXPECT records the failure but does not stop, so the return is needed to keep the three header
  // words from being read beyond the data.
  if (at + 6 > limit) return n;
  size_t length = readLe16(&d[at]);
  size_t valueLength = readLe16(&d[at + 2]);
  n.type = readLe16(&d[at + 4]);
  EXPECT_LE(at + length, limit);
  // A node that claims more than its parent holds has been reported above; clamping its end keeps
  // the loops below inside the parent.
  size_t end = std::min(at + length, limit);
  size_t p = at + 6;
  while (p + 1 < end && readLe16(&d[p]) != 0) n.key += (char16_t)readLe16(&d[p]), p += 2;
  // Skips the key's terminator, then the padding. The root's 15-letter key ends at 6 + 30 + 2 =
  // 38, so its value starts at 40. Offsets are counted from the start of the resource, not of the
  // node, which is why the whole of d is passed down the recursion.
  p = align4(p + 2);
  // The root passes textValue as false so that its length is taken as bytes whatever its type
  // says. For text, "2.5" with its terminator is stored as length 4 and takes 8 bytes.
  size_t valueBytes = textValue && n.type == 1 ? valueLength * 2 : valueLength;
  EXPECT_LE(p + valueBytes, end);
  n.value.assign(d.begin() + (long)p, d.begin() + (long)std::min(p + valueBytes, end));
  p = align4(p + valueBytes);
  while (p < end) {
    VersionNode child = readNode(d, p, end, true);
    size_t childLength = readLe16(&d[p]);
    // A child of length zero would leave p where it is and the loop would not end.
    if (childLength == 0) break;
    n.children.push_back(child);
    p = align4(p + childLength);
  }
  return n;
}

std::map<std::u16string, std::u16string> versionStrings(const std::vector<uint8_t>& d, uint32_t* fileHigh,
                                                         uint32_t* fileLow, uint32_t* productHigh) {
  // Strings are gathered by key, so a key that occurs twice counts once in the map. The three
  // version outputs keep the caller's values when the root's value has the wrong size.
  std::map<std::u16string, std::u16string> out;
  VersionNode root = readNode(d, 0, d.size(), false);
  EXPECT_EQ(root.key, u"VS_VERSION_INFO");
  EXPECT_EQ(root.value.size(), 52u);
  if (root.value.size() == 52) {
    // The signature that opens the fixed version block. The words read after it are the file
    // version, high half at 8 and low half at 12, and the high half of the product version at 16.
    EXPECT_EQ(readLe32(&root.value[0]), 0xFEEF04BDu);
    *fileHigh = readLe32(&root.value[8]);
    *fileLow = readLe32(&root.value[12]);
    *productHigh = readLe32(&root.value[16]);
  }
  bool translation = false;
  for (const VersionNode& block : root.children) {
    if (block.key == u"VarFileInfo") {
      EXPECT_EQ(block.children.size(), 1u);
      if (!block.children.empty() && block.children[0].value.size() == 4) {
        // Language and code page have to agree with the string table's key checked below: 0x0409
        // and 1200, which is 0x04B0, together spell 040904B0.
        EXPECT_EQ(readLe16(&block.children[0].value[0]), 0x0409);
        EXPECT_EQ(readLe16(&block.children[0].value[2]), 1200);
        translation = true;
      }
      continue;
    }
    EXPECT_EQ(block.key, u"StringFileInfo");
    for (const VersionNode& table : block.children) {
      EXPECT_EQ(table.key, u"040904B0");
      for (const VersionNode& s : table.children) {
        std::u16string value;
        // Joins byte pairs, low byte first; the terminator is still included here and is checked
        // before it is removed.
        for (size_t i = 0; i + 1 < s.value.size(); i += 2) value += (char16_t)readLe16(&s.value[i]);
        EXPECT_FALSE(value.empty());
        EXPECT_EQ(value.back(), u'\0') << "a string value ends with its terminator";
        if (!value.empty()) value.pop_back();
        out[s.key] = value;
      }
    }
  }
  // Catches a resource with no VarFileInfo block, which the loop above would pass over without
  // complaint.
  EXPECT_TRUE(translation);
  return out;
}

// ---- reading an image back ---------------------------------------------

struct ReadBack {
  // The parsed headers and the decoded resources of one image, kept together so that a test can
  // compare the state before and after an edit.
  PeImage pe;
  std::vector<Resource> resources;
};

// Returns through the out parameter because ASSERT needs a void function. A failed ASSERT leaves
// this function alone, so the calling test continues with whatever has been filled in by then.
void readBack(const std::vector<uint8_t>& image, ReadBack* out) {
  std::string problem;
  ASSERT_TRUE(out->pe.parse(image, &problem)) << problem;
  // Finds the section through the resource directory's address and not by the name ".rsrc", so a
  // directory entry that was not updated after an edit is noticed.
  const PeSection* rsrc = out->pe.sectionOf(out->pe.directoryRva(kResourceDirectory));
  ASSERT_NE(rsrc, nullptr);
  // Offsets in the copy count from the start of the section, while the data entries inside hold
  // image addresses. That is why the section's virtual address goes along to the reader.
  std::vector<uint8_t> section(image.begin() + rsrc->rawOffset, image.begin() + rsrc->rawOffset + rsrc->rawSize);
  ASSERT_TRUE(readResources(section, rsrc->virtualAddress, &out->resources, &problem)) << problem;
}

// Matches numbered types and names, ignores the language and returns the first hit. The pointer
// leads into the list, so it is good only while the list lives and is not changed; nullptr means
// not found.
const Resource* find(const std::vector<Resource>& list, uint16_t type, uint16_t id) {
  for (const Resource& r : list)
    if (r.type.name.empty() && r.type.id == type && r.name.name.empty() && r.name.id == id) return &r;
  return nullptr;
}

// A file with one field changed: `bytes` (2 or 4) at `offset` set to `value`.
struct FieldChange {
  const char* what;
  size_t offset;
  uint32_t value;
  int bytes;

  // Takes the file by value, so the caller's intact file can serve for the next case.
  std::vector<uint8_t> applied(std::vector<uint8_t> file) const {
    if (bytes == 2)
      writeLe16(&file[offset], value);
    else
      writeLe32(&file[offset], value);
    return file;
  }
};

// The parameter is the module's file name; each TEST_P below runs once for the 32-bit module and
// once for the 64-bit one.
class ModuleTest : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(BothModules, ModuleTest, ::testing::Values("ostrel.sfx", "ostrel64.sfx"));

} // namespace

// ===========================================================================
// Recognising our modules
// ===========================================================================

TEST_P(ModuleTest, IsRecognisedAndItsChecksumIsTheLinkersOwn) {
  std::vector<uint8_t> bytes = module(GetParam());
  std::string problem;
  EXPECT_TRUE(isSelfExtractorModule(bytes, &problem)) << problem;
  PeImage pe;
  ASSERT_TRUE(pe.parse(bytes, &problem));
  EXPECT_EQ(pe.is64, std::string(GetParam()) == "ostrel64.sfx");
  // The linker wrote the checksum; the same sum over the file gives it back.
  EXPECT_EQ(peChecksum(bytes, pe.checksumField()), readLe32(&bytes[pe.checksumField()]));
}

TEST(ModuleCheck, RefusesOtherProgramsAndDamagedImages) {
  std::string problem;
  std::vector<uint8_t> other = module("sfxdriver64.exe"); // a program without our export name
  EXPECT_FALSE(isSelfExtractorModule(other, &problem));
  EXPECT_NE(problem.find("not an Ostrel self-extractor module"), std::string::npos) << problem;

  std::vector<uint8_t> good = module("ostrel.sfx");
  PeImage pe;
  ASSERT_TRUE(pe.parse(good, &problem));
  // The word at 0x3C gives the offset of the PE signature. The cases count from it: the section
  // count is at +6, and the optional header starts at +24, after the 4-byte signature and the
  // 20-byte file header. Within a section header, +12 is the virtual address and +20 the offset of
  // its data.
  uint32_t peOffset = readLe32(&good[0x3C]);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"text", [](std::vector<uint8_t>& b) { b.assign({'h', 'e', 'l', 'l', 'o'}); }},
      {"MZ only", [](std::vector<uint8_t>& b) { b.resize(64); }},
      {"PE header beyond the end", [](std::vector<uint8_t>& b) { writeLe32(&b[0x3C], 0xFFFFFFF0u); }},
      {"cut inside the section table", [&](std::vector<uint8_t>& b) { b.resize(peOffset + 24 + 300); }},
      {"cut inside the last section", [&](std::vector<uint8_t>& b) { b.resize(pe.imageEnd - 1); }},
      {"65535 sections", [&](std::vector<uint8_t>& b) { writeLe16(&b[peOffset + 6], 0xFFFF); }},
      {"section data beyond the end",
       [&](std::vector<uint8_t>& b) { writeLe32(&b[pe.sections[0].headerOffset + 20], 0xFFFFF000u); }},
      {"sections out of order",
       [&](std::vector<uint8_t>& b) { writeLe32(&b[pe.sections[1].headerOffset + 12], 0x1000); }},
      {"file alignment 3", [&](std::vector<uint8_t>& b) { writeLe32(&b[pe.optionalHeader + 36], 3); }},
      {"export name beyond the image",
       [&](std::vector<uint8_t>& b) {
         size_t at = 0;
         // Turns the export directory's image address into a file offset, asking for the
         // directory's full 40 bytes. The word at +12 is the address of the module's export name.
         ASSERT_TRUE(pe.fileOffset(pe.directoryRva(kExportDirectory), 40, &at));
         writeLe32(&b[at + 12], 0x7FFFFFF0u);
       }},
      {"another export name",
       [&](std::vector<uint8_t>& b) {
         size_t at = 0, name = 0;
         ASSERT_TRUE(pe.fileOffset(pe.directoryRva(kExportDirectory), 40, &at));
         // A second translation, from the address of the name to its bytes in the file. Changing
         // one letter leaves the image well formed, so the refusal has to come from the comparison
         // of names.
         ASSERT_TRUE(pe.fileOffset(readLe32(&b[at + 12]), 10, &name));
         b[name] = 'X';
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    // Without this, the message of the previous case would satisfy the check that a reason is
    // given.
    problem.clear();
    EXPECT_FALSE(isSelfExtractorModule(bytes, &problem)) << c.what;
    EXPECT_FALSE(problem.empty()) << c.what;
  }
}

// ===========================================================================
// The installer's identity
// ===========================================================================

TEST_P(ModuleTest, NewIconBitmapAndVersionReadBackAndTheRestStays) {
  std::vector<uint8_t> original = module(GetParam());
  ReadBack before;
  readBack(original, &before);

  InstallerIdentity identity;
  std::string problem;
  std::vector<uint8_t> ico = iconFile({16, 32, 48});
  ASSERT_TRUE(readIconFile(ico, &identity.icons, &problem)) << problem;
  identity.hasIcon = true;
  BitmapSize size;
  // Large enough that the resource section outgrows its pages and the
  // sections behind it must move.
  ASSERT_TRUE(readBitmapFile(bitmapFile(164, 314, 0xFF3366CCu), &identity.bitmap, &size, &problem)) << problem;
  identity.hasBitmap = true;
  identity.hasVersion = true;
  identity.version = {{u"ProductName", u"Frobnicator 安装"},
                      {u"ProductVersion", u"2.5"},
                      {u"FileVersion", u"2.5.17.301"},
                      {u"CompanyName", u"Example Ltd"},
                      {u"LegalCopyright", u"© 2026 Example"}};

  std::vector<uint8_t> image = original;
  ASSERT_TRUE(applyInstallerIdentity(image, identity, &problem)) << problem;
  ASSERT_TRUE(isSelfExtractorModule(image, &problem)) << problem;
  ReadBack after;
  readBack(image, &after);

  // The icon group lists the three images, whose data are the file's.
  const Resource* group = find(after.resources, kResourceGroupIcon, kModuleIconGroup);
  ASSERT_NE(group, nullptr);
  std::vector<uint16_t> members = iconGroupMembers(group->data);
  ASSERT_EQ(members.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    const Resource* icon = find(after.resources, kResourceIcon, members[i]);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->data, identity.icons[i].data);
    // The group starts with a 6-byte header followed by 14-byte entries, with the width at +0 and
    // the data size at +8. The third entry is at 6 + 28 = 34 and its size at 42.
    EXPECT_EQ(group->data[6 + i * 14], identity.icons[i].width);
    EXPECT_EQ(readLe32(&group->data[6 + i * 14 + 8]), identity.icons[i].data.size());
  }
  // The old group's images are gone: every icon left belongs to the group.
  size_t icons = 0;
  for (const Resource& r : after.resources) icons += r.type.id == kResourceIcon ? 1 : 0;
  EXPECT_EQ(icons, 3u);
  // The replaced group keeps the language of the old one.
  EXPECT_EQ(group->language, find(before.resources, kResourceGroupIcon, kModuleIconGroup)->language);

  const Resource* bitmap = find(after.resources, kResourceBitmap, kModuleBitmap);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->data, identity.bitmap);
  // The resource starts directly with the bitmap header, without the 14 bytes of the file header,
  // so the width is at 4.
  EXPECT_EQ(readLe32(&bitmap->data[4]), 164u);

  const Resource* version = find(after.resources, kResourceVersion, kModuleVersion);
  ASSERT_NE(version, nullptr);
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0;
  std::map<std::u16string, std::u16string> strings = versionStrings(version->data, &fileHigh, &fileLow, &productHigh);
  EXPECT_EQ(strings.size(), 5u);
  EXPECT_EQ(strings[u"ProductName"], u"Frobnicator 安装");
  EXPECT_EQ(strings[u"LegalCopyright"], u"© 2026 Example");
  EXPECT_EQ(strings[u"FileVersion"], u"2.5.17.301");
  EXPECT_EQ(fileHigh, 2u << 16 | 5);
  EXPECT_EQ(fileLow, 17u << 16 | 301);
  EXPECT_EQ(productHigh, 2u << 16 | 5);

  // Every other resource is as it was (manifest, dialogs, strings).
  size_t others = 0;
  for (const Resource& r : before.resources) {
    if (r.type.id == kResourceIcon || r.type.id == kResourceGroupIcon ||
        (r.type.id == kResourceBitmap && r.name.id == kModuleBitmap) || r.type.id == kResourceVersion)
      continue;
    others++;
    // Stays false when no resource with the same type, name and language is left, so a lost
    // resource fails as well as a changed one.
    bool same = false;
    for (const Resource& n : after.resources)
      if (n.type == r.type && n.name == r.name && n.language == r.language) same = n.data == r.data;
    EXPECT_TRUE(same) << "resource type " << r.type.id << " name " << r.name.id;
  }
  // Keeps the loop above from passing with nothing compared.
  EXPECT_GT(others, 5u);

  // The headers: sections in order and aligned, the resource section and
  // the directories updated, every other section's data where its header
  // says, the image size and the checksum.
  const PeImage& pe = after.pe;
  ASSERT_EQ(pe.sections.size(), before.pe.sections.size());
  uint32_t rsrcRva = pe.directoryRva(kResourceDirectory);
  bool moved = false;
  for (size_t i = 0; i < pe.sections.size(); i++) {
    const PeSection& s = pe.sections[i];
    const PeSection& old = before.pe.sections[i];
    EXPECT_EQ(s.name, old.name);
    EXPECT_EQ(s.virtualAddress % pe.sectionAlignment, 0u);
    EXPECT_EQ(s.rawOffset % pe.fileAlignment, 0u);
    EXPECT_EQ(s.rawSize % pe.fileAlignment, 0u);
    // The resource section is the one that may change its size and contents, so it gets checks of
    // its own and skips the byte comparison.
    if (s.virtualAddress == rsrcRva) {
      EXPECT_EQ(s.virtualSize, pe.directorySize(kResourceDirectory));
      EXPECT_GT(s.rawSize, old.rawSize) << "the bitmap grew the section";
      continue;
    }
    EXPECT_EQ(s.virtualSize, old.virtualSize);
    // An ASSERT, because the comparison below reads s.rawSize bytes from both images and relies on
    // the old section being as long.
    ASSERT_EQ(s.rawSize, old.rawSize);
    moved |= s.virtualAddress != old.virtualAddress;
    EXPECT_TRUE(std::equal(image.begin() + s.rawOffset, image.begin() + s.rawOffset + s.rawSize,
                           original.begin() + old.rawOffset))
        << s.name;
  }
  EXPECT_TRUE(moved) << "the relocations behind the resources moved";
  // Looked up by the directory's address in the edited image: if the section had moved and the
  // directory had not followed, this would find another section or none.
  const PeSection* relocations = pe.sectionOf(pe.directoryRva(kRelocationDirectory));
  ASSERT_NE(relocations, nullptr);
  EXPECT_EQ(relocations->name, ".reloc");
  EXPECT_EQ(pe.directorySize(kRelocationDirectory), before.pe.directorySize(kRelocationDirectory));
  const PeSection& last = pe.sections.back();
  // The end of the last section rounded up to the section alignment: with an alignment of 0x1000,
  // an end at 0x5234 gives 0x6000.
  EXPECT_EQ(pe.sizeOfImage, (last.virtualAddress + last.virtualSize + pe.sectionAlignment - 1) /
                                pe.sectionAlignment * pe.sectionAlignment);
  // The file ends with the data of its last section, with nothing behind it.
  EXPECT_EQ(image.size(), last.rawOffset + last.rawSize);
  EXPECT_EQ(readLe32(&image[pe.checksumField()]), peChecksum(image, pe.checksumField()));
  EXPECT_NE(readLe32(&image[pe.checksumField()]), readLe32(&original[pe.checksumField()]));
  // The header's total of initialized data has to grow by exactly as many bytes as the resource
  // section's data in the file.
  EXPECT_EQ(readLe32(&image[pe.sizeOfInitializedDataField()]) - readLe32(&original[pe.sizeOfInitializedDataField()]),
            pe.sectionOf(rsrcRva)->rawSize - before.pe.sectionOf(rsrcRva)->rawSize);
}

TEST_P(ModuleTest, EachPartAloneChangesOnlyItsResource) {
  std::vector<uint8_t> original = module(GetParam());
  ReadBack before;
  readBack(original, &before);
  InstallerIdentity identity;
  identity.hasVersion = true;
  identity.version = {{u"ProductName", u"Only a name"}};
  std::vector<uint8_t> image = original;
  std::string problem;
  ASSERT_TRUE(applyInstallerIdentity(image, identity, &problem)) << problem;
  ReadBack after;
  readBack(image, &after);
  EXPECT_EQ(after.resources.size(), before.resources.size());
  EXPECT_EQ(find(after.resources, kResourceBitmap, kModuleBitmap)->data,
            find(before.resources, kResourceBitmap, kModuleBitmap)->data);
  EXPECT_EQ(find(after.resources, kResourceGroupIcon, kModuleIconGroup)->data,
            find(before.resources, kResourceGroupIcon, kModuleIconGroup)->data);
  // Start at 1 so that a zero afterwards must have been read from the resource.
  uint32_t high = 1, low = 1, product = 1;
  std::map<std::u16string, std::u16string> strings =
      versionStrings(find(after.resources, kResourceVersion, kModuleVersion)->data, &high, &low, &product);
  EXPECT_EQ(strings.size(), 1u);
  EXPECT_EQ(high, 0u) << "no version number given: 0.0.0.0";

  // Rewriting the edited image again gives the same bytes: nothing drifts.
  std::vector<uint8_t> again = image;
  // The input is now an image that was edited before, so this also covers a version resource
  // written by the editor itself being replaced.
  ASSERT_TRUE(applyInstallerIdentity(again, identity, &problem)) << problem;
  EXPECT_EQ(again, image);
}

TEST(ResourceEditor, RefusesSignedModulesAndTrailingData) {
  std::vector<uint8_t> bytes = module("ostrel64.sfx");
  InstallerIdentity identity;
  identity.hasVersion = true;
  identity.version = {{u"ProductName", u"x"}};
  std::string problem;
  std::vector<uint8_t> trailing = bytes;
  // A single byte behind the last section is enough for the refusal.
  trailing.push_back(0);
  // The edit works on the vector in place, so a second copy is needed to see that a refusal
  // changes nothing.
  std::vector<uint8_t> copy = trailing;
  EXPECT_FALSE(applyInstallerIdentity(copy, identity, &problem));
  EXPECT_EQ(copy, trailing) << "a refused image is left as it was";
  PeImage pe;
  ASSERT_TRUE(pe.parse(bytes, &problem));
  std::vector<uint8_t> signedModule = bytes;
  // Unlike the other directories, the security directory holds a file offset and not an image
  // address. It names the 8 bytes appended below, so the data at the end belong to a signature.
  writeLe32(&signedModule[pe.directoryField(kSecurityDirectory)], (uint32_t)bytes.size());
  writeLe32(&signedModule[pe.directoryField(kSecurityDirectory) + 4], 8);
  signedModule.insert(signedModule.end(), {8, 0, 0, 0, 0, 2, 2, 0});
  // The refusal of the trailing byte may have left its message here; the search below must see the
  // new one.
  problem.clear();
  EXPECT_FALSE(applyInstallerIdentity(signedModule, identity, &problem));
  EXPECT_NE(problem.find("signed"), std::string::npos) << problem;
}

// ===========================================================================
// Icon and bitmap files
// ===========================================================================

TEST(IconFile, RefusesFilesThatAreNotIcons) {
  std::vector<uint8_t> good = iconFile({16});
  std::vector<IconImage> images;
  std::string problem;
  ASSERT_TRUE(readIconFile(good, &images, &problem)) << problem;
  EXPECT_EQ(images.size(), 1u);
  // With one image, its entry starts at 6, with the data size at +8 and the data offset at +12.
  // The image itself starts at 22 with its header size of 40, which the last case turns into 41.
  const FieldChange cases[] = {
      {"cursor type", 2, 2, 2},        {"no images", 4, 0, 2},
      {"many images", 4, 300, 2},      {"image beyond the end", 6 + 12, 0xFFFFFF00u, 4},
      {"image size huge", 6 + 8, 0x7FFFFFFFu, 4}, {"image not a bitmap", 22, 41, 4},
  };
  for (const FieldChange& c : cases) EXPECT_FALSE(readIconFile(c.applied(good), &images, &problem)) << c.what;
  // The one image ends exactly at the end of the file, so a single missing byte puts its end
  // outside.
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  EXPECT_FALSE(readIconFile(cut, &images, &problem));
  // Many entries naming the same image: refused, not copied many times.
  std::vector<uint8_t> shared = iconFile({16, 16, 16});
  for (int i = 1; i < 3; i++) writeLe32(&shared[6 + i * 16 + 12], readLe32(&shared[6 + 12]));
  // Cuts the file to 54 + 1128 = 1182 bytes: an image of side 16 has 40 bytes of header, 1024 of
  // pixels and 64 of mask. Each entry alone still lies inside the file, so the refusal must come
  // from comparing the entries with one another.
  shared.resize(readLe32(&shared[6 + 12]) + readLe32(&shared[6 + 8])); // the first image only
  EXPECT_FALSE(readIconFile(shared, &images, &problem));
  EXPECT_NE(problem.find("overlap"), std::string::npos) << problem;
}

TEST(BitmapFile, TakesUncompressedBitmapsAndRefusesTheRest) {
  std::vector<uint8_t> good = bitmapFile(7, 5, 0xFF00FF00u);
  std::vector<uint8_t> d;
  BitmapSize size;
  std::string problem;
  ASSERT_TRUE(readBitmapFile(good, &d, &size, &problem)) << problem;
  EXPECT_EQ(size.width, 7);
  // The resource form of a bitmap is the file without its 14-byte file header.
  EXPECT_EQ(d, std::vector<uint8_t>(good.begin() + 14, good.end()));
  // A gap between header and pixels is closed in the resource.
  std::vector<uint8_t> gap = good;
  // Ten filler bytes between the 54 bytes of headers and the pixels; the pixel offset, at 10 in
  // the file header, moves to 64 to match.
  gap.insert(gap.begin() + 54, 10, 0xEE);
  writeLe32(&gap[10], 64);
  ASSERT_TRUE(readBitmapFile(gap, &d, &size, &problem)) << problem;
  EXPECT_EQ(d, std::vector<uint8_t>(good.begin() + 14, good.end()));

  // Offsets count from the start of the file, so the bitmap header's fields are 14 further on:
  // width at 18, height at 22, bits a pixel at 28, compression at 30 and palette size at 46. The 7
  // by 5 image has 140 bytes of pixels, while 4000 rows of 28 bytes would need 112000.
  const FieldChange cases[] = {
      {"not BM", 0, 'X', 2},          {"core header", 14, 12, 4},         {"width 0", 18, 0, 4},
      {"width huge", 18, 100000, 4},  {"height 0", 22, 0, 4},             {"2 bits a pixel", 28, 2, 2},
      {"RLE", 30, 1, 4},              {"pixels beyond the end", 10, 0xFFFFFF00u, 4},
      {"palette of 100000", 46, 100000, 4}, {"pixels inside the header", 10, 20, 4},
      {"taller than the file", 22, 4000, 4},
  };
  for (const FieldChange& c : cases) EXPECT_FALSE(readBitmapFile(c.applied(good), &d, &size, &problem)) << c.what;
}

TEST(VersionResource, VersionNumbers) {
  // Missing parts count as 0, and text after the number or a fifth part is ignored. A text that
  // does not start with a digit, a part above 65535 and an empty text are refused.
  struct Case {
    const char16_t* text;
    bool ok;
    uint32_t high, low;
  } cases[] = {
      {u"1.2.3.4", true, 1u << 16 | 2, 3u << 16 | 4},
      {u"10.0", true, 10u << 16, 0},
      {u"3.1 beta", true, 3u << 16 | 1, 0},
      {u"1.2.3.4.5", true, 1u << 16 | 2, 3u << 16 | 4},
      {u"v1.0", false, 0, 0},
      {u"70000.1", false, 0, 0},
      {u"", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t high = 0, low = 0;
    EXPECT_EQ(parseVersionNumbers(c.text, &high, &low), c.ok);
    // After a refusal the outputs are not compared, so this test promises nothing about their
    // values.
    if (c.ok) {
      EXPECT_EQ(high, c.high);
      EXPECT_EQ(low, c.low);
    }
  }
}

// ===========================================================================
// The resource directory
// ===========================================================================

TEST(ResourceTree, WritesWhatItReadsAndRefusesBrokenDirectories) {
  // Deliberately not in directory order: a numbered type comes before a named one. The order seen
  // after reading back is therefore the writer's work.
  std::vector<Resource> list(3);
  list[0].type.id = 2;
  list[0].name.name = u"Zeta";
  list[0].data = {1, 2, 3};
  list[1].type.name = u"CUSTOM";
  list[1].name.id = 7;
  list[1].language = 1033;
  list[1].data = {4};
  list[2].type.id = 2;
  list[2].name.id = 5;
  list[2].codePage = 1252;
  // Data entries store image addresses, so the section is bound to the address given here. Reading
  // it for 0x6000 puts the data in front of the section, which the reader has to refuse.
  std::vector<uint8_t> section = writeResources(list, 0x5000);
  std::vector<Resource> back;
  std::string problem;
  ASSERT_TRUE(readResources(section, 0x5000, &back, &problem)) << problem;
  ASSERT_EQ(back.size(), 3u);
  // Named types first, then numbered; within a type names before numbers.
  EXPECT_EQ(back[0].type.name, u"CUSTOM");
  EXPECT_EQ(back[0].language, 1033);
  EXPECT_EQ(back[1].name.name, u"Zeta");
  EXPECT_EQ(back[1].data, list[0].data);
  EXPECT_EQ(back[2].name.id, 5);
  EXPECT_EQ(back[2].codePage, 1252u);
  EXPECT_TRUE(back[2].data.empty());
  EXPECT_EQ(writeResources(back, 0x5000), section);

  // Data outside the section, a directory that points outside it, and a
  // level-3 entry that is a directory.
  EXPECT_FALSE(readResources(section, 0x6000, &back, &problem));
  std::vector<uint8_t> bad = section;
  // The root directory has a 16-byte header, and the second word of its first entry starts at 20.
  // The top bit marks a subdirectory and the rest is its offset, here the first byte behind the
  // section.
  writeLe32(&bad[16 + 4], 0x80000000u | (uint32_t)section.size());
  EXPECT_FALSE(readResources(bad, 0x5000, &back, &problem));
  bad = section;
  writeLe16(&bad[14], 0xFFFF); // the root claims 65535 numbered entries
  EXPECT_FALSE(readResources(bad, 0x5000, &back, &problem));
  // 2000 types sharing one directory of 2000 names that share one empty
  // language directory: four million entries to walk, stopped early.
  const uint32_t n = 2000, names = 16 + 8 * n, languages = names + 16 + 8 * n;
  // With n = 2000 the names start at 16016 and the languages at 32032, so the section takes just
  // 32048 bytes. The last 16 bytes stay zero and form a directory without entries.
  std::vector<uint8_t> shared(languages + 16, 0);
  writeLe16(&shared[14], n);
  writeLe16(&shared[names + 14], n);
  for (uint32_t i = 0; i < n; i++) {
    writeLe32(&shared[16 + i * 8], i + 1);
    // Each type points to the same directory of names, and each name to the same languages. No
    // offset leaves the section and nothing loops, so bounds checks alone would not stop the walk.
    writeLe32(&shared[16 + i * 8 + 4], 0x80000000u | names);
    writeLe32(&shared[names + 16 + i * 8], i + 1);
    writeLe32(&shared[names + 16 + i * 8 + 4], 0x80000000u | languages);
  }
  EXPECT_FALSE(readResources(shared, 0x5000, &back, &problem));
  // The message shows that the limit on entries ended the walk and not some other damage.
  EXPECT_NE(problem.find("too many"), std::string::npos) << problem;
}
