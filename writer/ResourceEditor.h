// ResourceEditor: gives an installer its own icon, start-window bitmap and
// version information by rewriting the resources of its copy of the module
// (the module file itself is never changed).
//
// The resource section is written anew at its place; sections behind it
// (the linker puts .reloc there) move up by whole pages. The edited image
// stays what a signing tool accepts: section sizes and addresses aligned and
// in order, SizeOfImage, SizeOfInitializedData, the resource and relocation
// directories and the checksum updated. A module with a signature, data
// after its last section, or any directory other than the relocations
// behind its resource section is refused: moving that could not be done
// safely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/IconFile.h"
#include "writer/VersionResource.h"

namespace zop {

// The resources of the module that the installer's identity replaces.
enum : uint16_t {
  kModuleIconGroup = 100, // the icon of the program and its windows
  kModuleBitmap = 101,    // the picture at the left of the start window
  kModuleVersion = 1,
};

struct InstallerIdentity {
  bool hasIcon = false;
  std::vector<IconImage> icons;
  bool hasBitmap = false;
  std::vector<uint8_t> bitmap; // a packed DIB
  bool hasVersion = false;
  VersionStrings version;

  bool empty() const { return !hasIcon && !hasBitmap && !hasVersion; }
};

// Rewrites `image` (a module as read from its file). False with *problem
// set, `image` unchanged, when the module cannot be edited.
bool applyInstallerIdentity(std::vector<uint8_t>& image, const InstallerIdentity& identity, std::string* problem);

} // namespace zop
