// The archive's volumes.
#include "tools/zop/writer/VolumeSet.h"

#include <cstdio>

#include "crypt/Crc32.h"
#include "tools/zop/writer/BlockLayout.h"
#include "tools/zop/writer/WriterError.h"

namespace zop {

// A volume size of 0 wins over oldNumbering, so the numbering choice matters only for a split
// archive.
VolumeSet::VolumeSet(const VolumeLayout& l) : layout(l) {
  naming = l.volumeSize == 0 ? VolumeNaming::Single
           : l.oldNumbering  ? VolumeNaming::OldNumbers
                             : VolumeNaming::PartNumbers;
}

// A file still open here means finish() was never completed. Only that volume is discarded;
// removing the closed ones takes abandon().
VolumeSet::~VolumeSet() {
  if (file.isOpen()) file.discard();
}

void VolumeSet::open() {
  startVolume(firstVolumeName(layout.archive, naming, !layout.module.empty()));
}

// Holds back kEndBlockSize so that endVolume() can still fit its block. The comparison comes first
// because the unsigned subtraction would wrap once the volume is overfull.
uint64_t VolumeSet::room() const {
  if (layout.volumeSize == 0) return UINT64_MAX;
  uint64_t used = file.position() + kEndBlockSize;
  return used >= layout.volumeSize ? 0 : layout.volumeSize - used;
}

// Does not check room(), so the caller must split the data and call nextVolume() in between.
void VolumeSet::writeData(const uint8_t* data, size_t size) {
  dataCrc = crcExtend(dataCrc, data, size);
  file.append(data, size);
}

void VolumeSet::startVolume(const std::string& name) {
  volumeIndex++;
  file.create(name);
  // Recorded after create() returns, so abandon() never removes a name whose creation threw.
  created.push_back(name);
  identities.emplace_back(file.device, file.inode);
  if (volumeIndex == 0) file.append(layout.module);

  uint16_t flags = layout.solid ? kMainSolid : 0;
  if (isVolumeSet()) {
    flags |= kMainVolume;
    if (naming == VolumeNaming::PartNumbers) flags |= kMainPartNumbering;
    if (volumeIndex == 0) flags |= kMainFirstVolume;
  }
  file.append(markerBlock());
  file.append(mainHeaderBlock(flags));
  volumeStart = file.position();
  // The checksum restarts after the headers, so it covers only what writeData() appends;
  // endVolume() stores it inverted.
  dataCrc = 0xFFFFFFFFu;
  // An exactly full volume is refused too: with no byte left for data, moving to the next volume
  // would never make progress.
  if (layout.volumeSize != 0 && room() == 0)
    throw WriterError(kExitFatal, volumeIndex == 0 && !layout.module.empty()
                                      ? "the volume size is too small for the module and the volume headers"
                                      : "the volume size is too small for the volume headers");
}

void VolumeSet::endVolume(bool continues) {
  file.append(endBlock(continues, ~dataCrc, isVolumeSet() ? volumeIndex : -1));
  file.close();
}

void VolumeSet::nextVolume() {
  if (!isVolumeSet()) return;
  endVolume(true);
  startVolume(nextVolumeName(created.back(), naming == VolumeNaming::OldNumbers));
}

void VolumeSet::finish() { endVolume(false); }

// The open volume is in `created` as well. The result of remove() is ignored, so a file already
// gone does not stop the loop.
void VolumeSet::abandon() {
  if (file.isOpen()) file.discard();
  for (const std::string& name : created) ::remove(name.c_str());
}

// Comparing device and inode recognises a volume, closed ones included, even when it is reached by
// another path.
bool VolumeSet::isOwnFile(uint64_t device, uint64_t inode) const {
  for (const auto& id : identities)
    if (id.first == device && id.second == inode) return true;
  return false;
}

} // namespace zop
