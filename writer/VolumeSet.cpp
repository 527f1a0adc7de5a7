// The archive's volumes.
#include "writer/VolumeSet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "crypt/Crc32.h"
#include "writer/BlockLayout.h"
#include "writer/WriterError.h"

namespace zop {

VolumeSet::VolumeSet(const VolumeLayout& l, bool encrypted, const HeaderSealer* headers)
    : layout(l), encrypted(encrypted), headers(headers) {
  // A volume size of 0 wins over oldNumbering: the archive is then a single file.
  naming = l.volumeSize == 0 ? VolumeNaming::Single
           : l.oldNumbering  ? VolumeNaming::OldNumbers
                             : VolumeNaming::PartNumbers;
}

VolumeSet::~VolumeSet() { abandon(); }

void VolumeSet::open() {
  startVolume(firstVolumeName(layout.archive, naming, !layout.module.empty()));
}

// With a volume size of 1000, position 900 and plain headers, 13 bytes are reserved for the end
// block and 87 remain. The result stops at 0 instead of wrapping around.
uint64_t VolumeSet::room() const {
  if (layout.volumeSize == 0) return UINT64_MAX;
  uint64_t used = file.position() + headerRoom(kEndBlockSize);
  return used >= layout.volumeSize ? 0 : layout.volumeSize - used;
}

uint64_t VolumeSet::headerRoom(size_t size) const {
  return headers != nullptr ? HeaderSealer::sealedSize(size) : size;
}

uint64_t VolumeSet::writeHeader(const std::vector<uint8_t>& header) {
  if (headers == nullptr) {
    file.append(header);
    return header.size();
  }
  // The fresh salt is not handed back, so a header that will be patched later must go through the
  // overload that takes a salt.
  return writeHeader(header, newSalt());
}

uint64_t VolumeSet::writeHeader(const std::vector<uint8_t>& header, const std::vector<uint8_t>& salt) {
  if (headers == nullptr) {
    file.append(header);
    return header.size();
  }
  std::vector<uint8_t> sealed = headers->seal(header, salt);
  file.append(sealed);
  return sealed.size();
}

// The replacement must have the size of the header it overwrites, since the blocks after it do not
// move.
void VolumeSet::patch(uint64_t offset, const std::vector<uint8_t>& header, const std::vector<uint8_t>& salt) {
  file.patch(offset, headers != nullptr ? headers->seal(header, salt) : header);
}

void VolumeSet::writeData(const uint8_t* data, size_t size) {
  // Only data areas pass through here; headers are appended directly and stay out of this CRC.
  dataCrc = crcExtend(dataCrc, data, size);
  file.append(data, size);
}

// The state must come from dataState() at this same offset of the current volume, because
// startVolume resets the register.
void VolumeSet::rewind(uint64_t offset, uint32_t state) {
  file.truncate(offset);
  dataCrc = state;
}

void VolumeSet::startVolume(const std::string& name) {
  volumeIndex++;
  file.create(name);
  created.push_back(name);
  // created and temporaries grow together, so finish can pair target and temporary name by index.
  temporaries.push_back(file.temporaryPath());
  identities.emplace_back(file.device, file.inode);
  // A file of the target name is replaced only at the end; meanwhile it
  // must not be archived into its successor.
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) identities.emplace_back(st.st_dev, st.st_ino);
  if (volumeIndex == 0) file.append(layout.module);

  uint16_t flags = layout.solid ? kMainSolid : 0;
  if (encrypted) flags |= kMainEncryptionVersion;
  if (headers != nullptr) flags |= kMainEncryptedHeaders;
  if (isVolumeSet()) {
    flags |= kMainVolume;
    if (naming == VolumeNaming::PartNumbers) flags |= kMainPartNumbering;
    if (volumeIndex == 0) flags |= kMainFirstVolume;
  }
  // The marker and main header bypass writeHeader, so they stay plain even when the other headers
  // are sealed; the main header's flags announce the sealing.
  file.append(markerBlock());
  file.append(mainHeaderBlock(flags, kEncryptionVersion));
  // atVolumeStart compares against this position, so it is taken only after the module, marker and
  // main header are written.
  volumeStart = file.position();
  dataCrc = 0xFFFFFFFFu;
  // Room for the end block is already deducted, so 0 means that not one byte of content would fit.
  if (layout.volumeSize != 0 && room() == 0)
    throw WriterError(kExitFatal, volumeIndex == 0 && !layout.module.empty()
                                      ? "the volume size is too small for the module and the volume headers"
                                      : "the volume size is too small for the volume headers");
}

void VolumeSet::endVolume(bool continues) {
  // The register is inverted to give the final CRC. A single file passes -1 in place of a volume
  // number.
  writeHeader(endBlock(continues, ~dataCrc, isVolumeSet() ? volumeIndex : -1));
  file.close();
}

void VolumeSet::nextVolume() {
  if (!isVolumeSet()) return;
  endVolume(true);
  // Each name derives from the previous target name, not the temporary one, so numbering continues
  // from whatever the first volume was called.
  startVolume(nextVolumeName(created.back(), naming == VolumeNaming::OldNumbers));
}

void VolumeSet::finish() {
  endVolume(false);
  for (size_t i = 0; i < created.size(); i++) {
    // If a rename fails, volumes already moved keep their final names; abandon then deletes only
    // the temporaries that are left.
    if (::rename(temporaries[i].c_str(), created[i].c_str()) != 0)
      throw WriterError(kExitCreateFailed, "cannot create " + created[i] + ": " + strerror(errno));
    // An emptied entry tells abandon that this file has moved and must not be unlinked.
    temporaries[i].clear();
  }
  file.release();
}

void VolumeSet::abandon() {
  file.discard();
  for (std::string& name : temporaries)
    if (!name.empty()) ::unlink(name.c_str());
  // Clearing the list means a later call, such as the destructor's, has no names left to delete.
  temporaries.clear();
}

// The list holds the volumes being written and also the existing files they will replace, so both
// kinds are recognised.
bool VolumeSet::isOwnFile(uint64_t device, uint64_t inode) const {
  for (const auto& id : identities)
    if (id.first == device && id.second == inode) return true;
  return false;
}

} // namespace zop
