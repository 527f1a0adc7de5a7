// ResourceTree: the resources of a PE image (its .rsrc section) as a flat
// list of type, name, language and data, read from the section and written
// back as a new section.
//
// The section comes from the user's module: reading checks every offset of
// the three-level directory against the section, stops at 4096 entries and
// 64 MiB of data (a directory shared by many entries could otherwise
// multiply), and reports a malformed section instead of guessing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zop {

// A type or name: a number, or a string when `name` is not empty.
struct ResourceKey {
  uint16_t id = 0;
  std::u16string name;

  bool operator==(const ResourceKey& other) const { return id == other.id && name == other.name; }
};

struct Resource {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

// Resource types used by zop.
enum : uint16_t {
  kResourceIcon = 3,
  kResourceBitmap = 2,
  kResourceGroupIcon = 14,
  kResourceVersion = 16,
};

// Reads the resources from `section` (the section's file data; its first
// byte is at `sectionRva`). False with *problem set when the directory is
// malformed.
bool readResources(const std::vector<uint8_t>& section, uint32_t sectionRva, std::vector<Resource>* resources,
                   std::string* problem);

// The section data for `resources` placed at `sectionRva`: the directories
// (names before numbers, each in ascending order), the data entries, the
// names, then the data, each piece 8-byte aligned.
std::vector<uint8_t> writeResources(const std::vector<Resource>& resources, uint32_t sectionRva);

} // namespace zop
