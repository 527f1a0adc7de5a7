// Replacing the module's icon, bitmap and version resources in an image.
#include "writer/ResourceEditor.h"

#include <algorithm>

#include "writer/PeImage.h"
#include "writer/ResourceTree.h"

namespace zop {

namespace {

// Rebuilds a module image in memory around a new resource section. applyInstallerIdentity checks
// the layout, reads the old section into a flat resource list, lets the helpers swap entries in
// that list, and serialises it again. It then assembles a second buffer from the bytes before the
// section, the new data and the sections behind it, patching header fields in that buffer only.
// The caller's image changes in the swap at the very end, so each refusal leaves it as it was.
uint64_t alignUp(uint64_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

// Without the fallback a section with virtualSize 0 would take no address space, and the one
// behind it would be given the same address.
uint32_t memorySize(const PeSection& s) { return s.virtualSize != 0 ? s.virtualSize : s.rawSize; }

// A key read with a name keeps id 0, so the number counts only when the name is empty.
bool isKey(const ResourceKey& key, uint16_t id) { return key.name.empty() && key.id == id; }

// ===========================================================================
// The resource list
// ===========================================================================

// The language of the first resource `type`/`id`, or of the first resource
// at all: a replacement keeps the language the module's own had.
uint16_t languageOf(const std::vector<Resource>& resources, uint16_t type, uint16_t id) {
  for (const Resource& r : resources)
    if (isKey(r.type, type) && isKey(r.name, id)) return r.language;
  return resources.empty() ? 0 : resources.front().language;
}

// Removes the listed numbers in all their languages; resources of that type with a string name
// stay.
void removeResources(std::vector<Resource>& resources, uint16_t type, const std::vector<uint16_t>& ids) {
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [&](const Resource& r) {
                                   return isKey(r.type, type) && r.name.name.empty() &&
                                          std::find(ids.begin(), ids.end(), r.name.id) != ids.end();
                                 }),
                  resources.end());
}

// Both keys are plain numbers and codePage stays 0.
Resource numbered(uint16_t type, uint16_t id, uint16_t language, std::vector<uint8_t> data) {
  Resource r;
  r.type.id = type;
  r.name.id = id;
  r.language = language;
  r.data = std::move(data);
  return r;
}

// The icon group: the old group's images go unless another group uses
// them; the new ones are numbered after the highest image left.
bool replaceIcon(std::vector<Resource>& resources, const std::vector<IconImage>& icons, std::string* problem) {
  // Looked up before the removals below, which would leave only the fallback language.
  uint16_t language = languageOf(resources, kResourceGroupIcon, kModuleIconGroup);
  std::vector<uint16_t> old, kept;
  for (const Resource& r : resources) {
    if (!isKey(r.type, kResourceGroupIcon)) continue;
    // Each language version of the module's group adds to `old`; members of all other groups,
    // named ones included, add to `kept`.
    std::vector<uint16_t> members = iconGroupMembers(r.data);
    std::vector<uint16_t>& list = isKey(r.name, kModuleIconGroup) ? old : kept;
    list.insert(list.end(), members.begin(), members.end());
  }
  // If the module's group lists 1, 2 and 3 and another group lists 3, only 1 and 2 are removed.
  std::vector<uint16_t> unused;
  for (uint16_t id : old)
    if (std::find(kept.begin(), kept.end(), id) == kept.end()) unused.push_back(id);
  removeResources(resources, kResourceIcon, unused);
  removeResources(resources, kResourceGroupIcon, {kModuleIconGroup});
  // Scanned after the removal so that freed numbers at the top are used again. With image 3 left,
  // two new images become 4 and 5.
  uint32_t highest = 0;
  for (const Resource& r : resources)
    if (isKey(r.type, kResourceIcon) && r.name.name.empty()) highest = std::max<uint32_t>(highest, r.name.id);
  // The sum is the last number to be given out: 65530 plus 5 images just fits, 6 do not.
  if (highest + icons.size() > 0xFFFF) {
    *problem = "the module has no free icon numbers left";
    return false;
  }
  uint16_t first = (uint16_t)(highest + 1);
  for (size_t i = 0; i < icons.size(); i++)
    resources.push_back(numbered(kResourceIcon, (uint16_t)(first + i), language, icons[i].data));
  // The group must get the same `first` as the images pushed above, or its entries would point at
  // other icons.
  resources.push_back(numbered(kResourceGroupIcon, kModuleIconGroup, language, iconGroupData(icons, first)));
  return true;
}

// All language versions of the resource give way to a single one. The language has to be read
// before the removal.
void replaceResource(std::vector<Resource>& resources, uint16_t type, uint16_t id, std::vector<uint8_t> data) {
  uint16_t language = languageOf(resources, type, id);
  removeResources(resources, type, {id});
  resources.push_back(numbered(type, id, language, std::move(data)));
}

// ===========================================================================
// The image
// ===========================================================================

// Whether the sections behind the resource section can move: the
// relocation directory may lie there, no other directory may, and their
// data must follow the resource section's in the file.
bool followersMovable(const PeImage& pe, size_t rsrc, std::string* problem) {
  const PeSection& r = pe.sections[rsrc];
  for (size_t i = 0; i < pe.sections.size(); i++) {
    if (i == rsrc) continue;
    const PeSection& s = pe.sections[i];
    bool after = i > rsrc;
    // The image is later cut at the resource data and the followers are appended from their own
    // offsets, so no data may straddle that order. With resources at 0x3000 and 0x800 bytes long,
    // a follower may start at 0x3800 or later.
    if (s.rawSize != 0 && (after ? s.rawOffset < (uint64_t)r.rawOffset + r.rawSize
                                 : (uint64_t)s.rawOffset + s.rawSize > r.rawOffset)) {
      *problem = "the module's section data is not in the order of its sections";
      return false;
    }
    if (!after) continue;
    for (uint32_t d = 0; d < pe.directoryCount; d++) {
      // Relocation blocks name the pages they patch by RVA, so their own section can move once the
      // directory entry is updated.
      if (d == kRelocationDirectory || pe.directorySize(d) == 0) continue;
      uint32_t rva = pe.directoryRva(d);
      if (rva >= s.virtualAddress && rva < (uint64_t)s.virtualAddress + memorySize(s)) {
        *problem = "section " + s.name + " behind the resources holds data that cannot be moved";
        return false;
      }
    }
  }
  return true;
}

} // namespace

bool applyInstallerIdentity(std::vector<uint8_t>& image, const InstallerIdentity& identity, std::string* problem) {
  PeImage pe;
  if (!pe.parse(image, problem)) return false;
  if (pe.directorySize(kSecurityDirectory) != 0) {
    *problem = "the module is signed; its resources can only be changed in an unsigned module (sign the installer)";
    return false;
  }
  // The new buffer is put together from headers and sections alone, so bytes past the last section
  // would be lost.
  if (image.size() != pe.imageEnd) {
    *problem = "the module has data after its last section";
    return false;
  }
  uint32_t rsrcRva = pe.directoryRva(kResourceDirectory);
  // The section count stands for "not found". The directory must start exactly at a section's
  // first byte, because readResources takes offset 0 as the root.
  size_t rsrc = pe.sections.size();
  for (size_t i = 0; i < pe.sections.size(); i++)
    if (pe.directorySize(kResourceDirectory) != 0 && pe.sections[i].virtualAddress == rsrcRva) rsrc = i;
  if (rsrc == pe.sections.size() || pe.sections[rsrc].rawSize == 0) {
    *problem = "the module has no resource section";
    return false;
  }
  if (!followersMovable(pe, rsrc, problem)) return false;
  const PeSection& old = pe.sections[rsrc];

  // ---- the resources ------------------------------------------------------
  std::vector<uint8_t> oldData(image.begin() + old.rawOffset, image.begin() + old.rawOffset + old.rawSize);
  std::vector<Resource> resources;
  if (!readResources(oldData, old.virtualAddress, &resources, problem)) return false;
  if (identity.hasIcon && !replaceIcon(resources, identity.icons, problem)) return false;
  if (identity.hasBitmap) replaceResource(resources, kResourceBitmap, kModuleBitmap, identity.bitmap);
  if (identity.hasVersion)
    replaceResource(resources, kResourceVersion, kModuleVersion, versionResourceData(identity.version));
  // The section keeps its address, so the data RVAs are computed from the old one.
  std::vector<uint8_t> data = writeResources(resources, old.virtualAddress);

  // ---- the new image: everything before the resources, the new section,
  // then the sections behind it moved up --------------------------------------
  std::vector<uint8_t> out(image.begin(), image.begin() + old.rawOffset);
  out.insert(out.end(), data.begin(), data.end());
  // The raw size is padded, the virtual size is not: 0x1234 bytes with an alignment of 0x200 give
  // 0x1400 and 0x1234.
  out.resize((size_t)alignUp(out.size(), pe.fileAlignment), 0);
  writeLe32(&out[old.headerOffset + 8], (uint32_t)data.size());
  writeLe32(&out[old.headerOffset + 16], (uint32_t)(out.size() - old.rawOffset));
  // Signed, because the new section may be smaller. It is taken here, before followers lengthen
  // `out`.
  int64_t rawGrowth = (int64_t)(out.size() - old.rawOffset) - old.rawSize;
  // For a section at 0x5000 with 0x1234 bytes and 0x1000 alignment, the next address is 0x7000.
  uint64_t nextAddress = alignUp((uint64_t)old.virtualAddress + data.size(), pe.sectionAlignment);
  for (size_t i = rsrc + 1; i < pe.sections.size(); i++) {
    // `s` still holds the old addresses and offsets; the new ones are written only to the header
    // copy in `out`.
    const PeSection& s = pe.sections[i];
    uint32_t address = (uint32_t)nextAddress;
    if (s.rawSize != 0) {
      writeLe32(&out[s.headerOffset + 20], (uint32_t)out.size());
      out.insert(out.end(), image.begin() + s.rawOffset, image.begin() + s.rawOffset + s.rawSize);
      out.resize((size_t)alignUp(out.size(), pe.fileAlignment), 0);
    }
    writeLe32(&out[s.headerOffset + 12], address);
    // The directory keeps its distance from the start of its section, so only the base address
    // changes.
    uint32_t relocations = pe.directoryRva(kRelocationDirectory);
    if (pe.directorySize(kRelocationDirectory) != 0 && relocations >= s.virtualAddress &&
        relocations < (uint64_t)s.virtualAddress + memorySize(s))
      writeLe32(&out[pe.directoryField(kRelocationDirectory)], address + (relocations - s.virtualAddress));
    // After the last section this is the end of the image in memory, which becomes SizeOfImage.
    nextAddress = alignUp((uint64_t)address + memorySize(s), pe.sectionAlignment);
  }
  if (nextAddress > 0xFFFFFFFFull || out.size() > 0xFFFFFFFFull) {
    *problem = "the module would grow beyond 4 GiB";
    return false;
  }
  writeLe32(&out[pe.directoryField(kResourceDirectory) + 4], (uint32_t)data.size());
  writeLe32(&out[pe.sizeOfImageField()], (uint32_t)nextAddress);
  uint32_t initialized = readLe32(&out[pe.sizeOfInitializedDataField()]);
  writeLe32(&out[pe.sizeOfInitializedDataField()], (uint32_t)((int64_t)initialized + rawGrowth));
  // Comes last, since the sum covers all the fields written above.
  writeLe32(&out[pe.checksumField()], peChecksum(out, pe.checksumField()));
  // `pe` refers to `image` and describes the old layout, so it must not be used after this.
  image.swap(out);
  return true;
}

} // namespace zop
