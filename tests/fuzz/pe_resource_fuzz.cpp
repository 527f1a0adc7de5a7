// Fuzzer of what zop reads from the user to build an installer: modules
// (PE headers, export name, the resource directory), icon files, bitmap
// files and scripts. Byte 0 chooses what the rest is:
//   0: a module: recognised or refused; when its headers parse, it is given
//      an icon, a bitmap and version information, and an edited image must
//      parse again with the new resources readable (abort otherwise);
//   1: an icon file; 2: a bitmap file (read, and for an icon the group
//      data made);
//   3: a resource section at RVA 0x1000: what reads must write and read
//      back to the same resources (abort otherwise);
//   4: a script (UTF-16, low byte first) checked against a small payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzHost.h"
#include "writer/BitmapFile.h"
#include "writer/IconFile.h"
#include "writer/PeImage.h"
#include "writer/ResourceEditor.h"
#include "writer/ResourceTree.h"
#include "writer/ScriptCheck.h"

using namespace zop;

namespace {

InstallerIdentity& fixedIdentity() {
  static InstallerIdentity* identity = [] {
    auto* id = new InstallerIdentity;
    IconImage image;
    image.width = image.height = 1;
    image.bitCount = 32;
    image.planes = 1;
    image.data.assign(48, 0);
    image.data[0] = 40;
    id->icons = {image, image};
    id->hasIcon = true;
    id->bitmap.assign(44, 0x11);
    id->hasBitmap = true;
    id->version = {{u"ProductName", u"Fuzz"}, {u"FileVersion", u"1.2.3.4"}};
    id->hasVersion = true;
    return id;
  }();
  return *identity;
}

void module(const std::vector<uint8_t>& bytes) {
  std::string problem;
  isSelfExtractorModule(bytes, &problem);
  PeImage pe;
  if (!pe.parse(bytes, &problem)) return;
  std::vector<uint8_t> image = bytes;
  if (!applyInstallerIdentity(image, fixedIdentity(), &problem)) {
    if (image != bytes) abort(); // a refused image stays as it was
    return;
  }
  PeImage edited;
  if (!edited.parse(image, &problem)) abort();
  const PeSection* rsrc = edited.sectionOf(edited.directoryRva(kResourceDirectory));
  if (rsrc == nullptr) abort();
  std::vector<uint8_t> section(image.begin() + rsrc->rawOffset, image.begin() + rsrc->rawOffset + rsrc->rawSize);
  std::vector<Resource> resources;
  if (!readResources(section, rsrc->virtualAddress, &resources, &problem)) abort();
  if (readLe32(&image[edited.checksumField()]) != peChecksum(image, edited.checksumField())) abort();
}

void resourceSection(const std::vector<uint8_t>& section) {
  std::vector<Resource> resources, again;
  std::string problem;
  if (!readResources(section, 0x1000, &resources, &problem)) return;
  std::vector<uint8_t> written = writeResources(resources, 0x1000);
  if (!readResources(written, 0x1000, &again, &problem)) abort();
  if (writeResources(again, 0x1000) != written) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> rest(data + 1, data + size);
  std::string problem;
  switch (data[0] % 5) {
    case 0:
      module(rest);
      break;
    case 1: {
      std::vector<IconImage> images;
      if (readIconFile(rest, &images, &problem)) iconGroupMembers(iconGroupData(images, 1));
      break;
    }
    case 2: {
      std::vector<uint8_t> dib;
      BitmapSize bitmapSize;
      readBitmapFile(rest, &dib, &bitmapSize, &problem);
      break;
    }
    case 3:
      resourceSection(rest);
      break;
    default: {
      std::u16string script;
      for (size_t i = 0; i + 1 < rest.size(); i += 2) script += (char16_t)(rest[i] | rest[i + 1] << 8);
      checkScript(script, {u"setup.exe", u"docs\\readme.txt"});
      break;
    }
  }
  return 0;
}
