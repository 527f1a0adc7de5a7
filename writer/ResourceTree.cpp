// Reading and writing the resource directory of a PE image.
#include "writer/ResourceTree.h"

#include <algorithm>
#include <map>

#include "writer/PeImage.h"

namespace zop {

namespace {

// Turns the nested resource directory of a section into a flat list and back. readResources starts
// a ResourceReader at offset 0, which descends through types, names and languages, carries the
// keys found so far in one Resource, and appends a copy of it at each leaf. writeResources sorts
// the list into nested maps, adds up the size of each region, then fills one buffer in map order
// with a cursor per region. Its two passes must agree on sizes and alignment, because the writes
// go to computed offsets without a further check.
const uint32_t kMaxResources = 4096;
const uint64_t kMaxEntriesVisited = 65536;
// The messages in data() spell out this limit and kMaxResources, so they have to change together.
const uint64_t kMaxResourceData = 64u << 20;
// In an entry's first field this bit marks a string name, in its second a subdirectory. The other
// 31 bits are then an offset from the start of the section.
const uint32_t kSubdirectoryBit = 0x80000000u;

// ===========================================================================
// Reading
// ===========================================================================

class ResourceReader {
public:
  // The section is kept by reference and must outlive the reader. Resources are appended to `out`
  // as they are found, so a failed walk leaves a partial list there.
  ResourceReader(const std::vector<uint8_t>& section, uint32_t sectionRva, std::vector<Resource>* out)
      : s_(section), rva_(sectionRva), out_(out) {}

  // Reads the directory at `offset` of level 0 (types), 1 (names) or 2
  // (languages) under the keys in `current`.
  bool directory(uint32_t offset, int level, Resource& current) {
    if ((uint64_t)offset + 16 > s_.size()) return fail("a resource directory lies outside the section");
    // The header counts named and numbered entries separately, but they form one array and each
    // entry shows its own kind. One named and three numbered entries take 16 + 4 * 8 = 48 bytes.
    uint32_t count = (uint32_t)readLe16(&s_[offset + 12]) + readLe16(&s_[offset + 14]);
    if ((uint64_t)offset + 16 + (uint64_t)count * 8 > s_.size())
      return fail("a resource directory's entries lie outside the section");
    // Directories may be shared; the count of entries visited bounds the walk.
    entriesVisited_ += count;
    if (entriesVisited_ > kMaxEntriesVisited) return fail("the resource directory has too many entries");
    for (uint32_t i = 0; i < count; i++) {
      const uint8_t* entry = &s_[offset + 16 + i * 8];
      uint32_t nameField = readLe32(entry);
      uint32_t target = readLe32(entry + 4);
      // A fresh key for each entry, since readName appends to the string it is given.
      ResourceKey key;
      if (nameField & kSubdirectoryBit) {
        if (level == 2) return fail("a resource language is given as a name");
        if (!readName(nameField & ~kSubdirectoryBit, &key.name)) return false;
      } else {
        key.id = (uint16_t)nameField;
      }
      // Each level overwrites only its own field, so a leaf finds the keys of the directories
      // above it still in place.
      if (level == 0) current.type = key;
      if (level == 1) current.name = key;
      if (level == 2) current.language = key.id;
      bool subdirectory = (target & kSubdirectoryBit) != 0;
      // This also ends the recursion: a directory that points back to itself fails at level 2 at
      // the latest, where only data is accepted.
      if (subdirectory != (level < 2)) return fail("the resource directory does not have three levels");
      if (subdirectory) {
        if (!directory(target & ~kSubdirectoryBit, level + 1, current)) return false;
      } else if (!data(target, current)) {
        return false;
      }
    }
    return true;
  }

  // The reason for the last failure, read by readResources once directory() has returned false.
  std::string problem;

private:
  bool fail(const char* why) {
    problem = why;
    return false;
  }

  bool readName(uint32_t offset, std::u16string* name) {
    if ((uint64_t)offset + 2 > s_.size()) return fail("a resource name lies outside the section");
    // The length counts UTF-16 units, not bytes, and no terminator follows the text.
    uint32_t length = readLe16(&s_[offset]);
    if ((uint64_t)offset + 2 + (uint64_t)length * 2 > s_.size())
      return fail("a resource name lies outside the section");
    // ResourceKey uses an empty name to mean a number, so an empty string would turn into the
    // number 0.
    if (length == 0) return fail("a resource has an empty name");
    for (uint32_t i = 0; i < length; i++) *name += (char16_t)readLe16(&s_[offset + 2 + i * 2]);
    return true;
  }

  bool data(uint32_t offset, Resource& current) {
    if ((uint64_t)offset + 16 > s_.size()) return fail("a resource data entry lies outside the section");
    // Unlike the other offsets in the tree, this is an RVA and has to be brought back to the
    // section's start.
    uint32_t dataRva = readLe32(&s_[offset]);
    uint32_t size = readLe32(&s_[offset + 4]);
    // The first test keeps the subtraction from wrapping. In a section of 0x800 bytes at 0x5000,
    // data at 0x5700 may have 0x100 bytes but not 0x101.
    if (dataRva < rva_ || (uint64_t)dataRva - rva_ + size > s_.size())
      return fail("a resource's data lies outside the resource section");
    if (out_->size() >= kMaxResources) return fail("the module has more than 4096 resources");
    // Added before the copy, so data over the limit is never allocated. Data shared by several
    // entries counts each time.
    dataTotal_ += size;
    if (dataTotal_ > kMaxResourceData) return fail("the module's resources have more than 64 MiB of data");
    current.codePage = readLe32(&s_[offset + 8]);
    const uint8_t* from = s_.data() + (dataRva - rva_);
    current.data.assign(from, from + size);
    out_->push_back(current);
    return true;
  }

  const std::vector<uint8_t>& s_;
  uint32_t rva_;
  std::vector<Resource>* out_;
  uint64_t dataTotal_ = 0;      // bytes of data collected so far
  uint64_t entriesVisited_ = 0; // directory entries read so far, shared ones each time
};

// ===========================================================================
// Writing
// ===========================================================================

// Names before numbers, each in ascending order: the loader searches both
// lists by halving, comparing names unit by unit as they are stored (the
// resource compiler stores them upper-cased; they are kept as read).
bool keyBefore(const ResourceKey& a, const ResourceKey& b) {
  bool aNamed = !a.name.empty(), bNamed = !b.name.empty();
  if (aNamed != bNamed) return aNamed;
  if (!aNamed) return a.id < b.id;
  return a.name < b.name;
}

// Keys that neither precede the other share one map slot: equal names, or equal numbers when both
// are unnamed.
struct KeyOrder {
  bool operator()(const ResourceKey& a, const ResourceKey& b) const { return keyBefore(a, b); }
};

// type -> name -> language -> index into the resource list
using LanguageMap = std::map<uint16_t, size_t>;
using NameMap = std::map<ResourceKey, LanguageMap, KeyOrder>;
using TypeMap = std::map<ResourceKey, NameMap, KeyOrder>;

// Rounds up to a multiple of 8: 41 becomes 48, and 48 stays.
uint32_t align8(uint64_t v) { return (uint32_t)((v + 7) & ~7ull); }

// The first 12 bytes of the header keep the zeros the buffer was created with.
void putDirectoryHeader(std::vector<uint8_t>& out, uint32_t at, size_t named, size_t numbered) {
  writeLe16(&out[at + 12], (uint32_t)named);
  writeLe16(&out[at + 14], (uint32_t)numbered);
}

} // namespace

bool readResources(const std::vector<uint8_t>& section, uint32_t sectionRva, std::vector<Resource>* resources,
                   std::string* problem) {
  // The caller's old list is gone even when reading fails.
  resources->clear();
  ResourceReader reader(section, sectionRva, resources);
  Resource current;
  if (!reader.directory(0, 0, current)) {
    *problem = reader.problem;
    return false;
  }
  return true;
}

std::vector<uint8_t> writeResources(const std::vector<Resource>& resources, uint32_t sectionRva) {
  TypeMap tree;
  for (size_t i = 0; i < resources.size(); i++)
    tree[resources[i].type][resources[i].name][resources[i].language] = i; // a later duplicate wins

  // ---- sizes: directories, data entries, names, data ----------------------
  auto directorySize = [](size_t entries) { return 16 + 8 * (uint64_t)entries; };
  // One resource with numeric keys needs three directories of 24 bytes, 72 in all. Its data entry
  // then lies at 72 and its data at 88, and 10 bytes of data make a total of 104.
  uint64_t directories = directorySize(tree.size());
  size_t dataEntries = 0;
  uint64_t names = 0;
  // A name takes a 16-bit length and its units. It is stored once for each entry that uses it,
  // just as putKey writes it.
  auto nameSize = [](const ResourceKey& k) { return k.name.empty() ? 0 : 2 + 2 * (uint64_t)k.name.size(); };
  for (const auto& type : tree) {
    directories += directorySize(type.second.size());
    names += nameSize(type.first);
    for (const auto& name : type.second) {
      directories += directorySize(name.second.size());
      names += nameSize(name.first);
      dataEntries += name.second.size();
    }
  }
  uint32_t dataEntryStart = align8(directories);
  uint32_t nameStart = align8(dataEntryStart + 16 * (uint64_t)dataEntries);
  uint32_t dataStart = align8(nameStart + names);
  uint64_t total = dataStart;
  // Rounds after each resource exactly as nextData does below, in the same map order.
  for (const auto& type : tree)
    for (const auto& name : type.second)
      for (const auto& language : name.second) total = align8(total + resources[language.second].data.size());
  // The buffer is never resized after this, so pointers to entries stay valid while names and data
  // are filled in.
  std::vector<uint8_t> out((size_t)total, 0);

  // ---- contents -----------------------------------------------------------
  uint32_t nextDirectory = (uint32_t)directorySize(tree.size()); // where the next subdirectory goes
  uint32_t nextDataEntry = dataEntryStart, nextName = nameStart, nextData = dataStart;
  auto putKey = [&](uint8_t* entry, const ResourceKey& key) {
    if (key.name.empty()) {
      writeLe32(entry, key.id);
      return;
    }
    writeLe32(entry, kSubdirectoryBit | nextName);
    writeLe16(&out[nextName], (uint32_t)key.name.size());
    for (size_t i = 0; i < key.name.size(); i++) writeLe16(&out[nextName + 2 + 2 * i], key.name[i]);
    nextName += 2 + 2 * (uint32_t)key.name.size();
  };
  // The maps put named keys first, so the two counts in a header match the order of the entries
  // behind it.
  auto countNamed = [](const auto& map) {
    size_t n = 0;
    for (const auto& item : map) n += item.first.name.empty() ? 0 : 1;
    return n;
  };

  putDirectoryHeader(out, 0, countNamed(tree), tree.size() - countNamed(tree));
  uint32_t typeEntry = 16;
  // Breadth-first: every type's name directory right after the root, then
  // the language directories.
  std::vector<std::pair<uint32_t, const NameMap*>> nameDirectories;
  for (const auto& type : tree) {
    putKey(&out[typeEntry], type.first);
    writeLe32(&out[typeEntry + 4], kSubdirectoryBit | nextDirectory);
    // The pointer into `tree` stays good because the maps are not changed any more.
    nameDirectories.push_back({nextDirectory, &type.second});
    nextDirectory += (uint32_t)directorySize(type.second.size());
    typeEntry += 8;
  }
  std::vector<std::pair<uint32_t, const LanguageMap*>> languageDirectories;
  for (const auto& directory : nameDirectories) {
    const NameMap& nameMap = *directory.second;
    putDirectoryHeader(out, directory.first, countNamed(nameMap), nameMap.size() - countNamed(nameMap));
    uint32_t entry = directory.first + 16;
    for (const auto& name : nameMap) {
      putKey(&out[entry], name.first);
      writeLe32(&out[entry + 4], kSubdirectoryBit | nextDirectory);
      languageDirectories.push_back({nextDirectory, &name.second});
      nextDirectory += (uint32_t)directorySize(name.second.size());
      entry += 8;
    }
  }
  for (const auto& directory : languageDirectories) {
    // Languages are always numbers, hence no named entries.
    putDirectoryHeader(out, directory.first, 0, directory.second->size());
    uint32_t entry = directory.first + 16;
    for (const auto& language : *directory.second) {
      const Resource& r = resources[language.second];
      writeLe32(&out[entry], language.first);
      // Without the top bit the target is a data entry, which ends the three levels.
      writeLe32(&out[entry + 4], nextDataEntry);
      // With the section at 0x5000, data at offset 88 gets the RVA 0x5058.
      writeLe32(&out[nextDataEntry], sectionRva + nextData);
      writeLe32(&out[nextDataEntry + 4], (uint32_t)r.data.size());
      writeLe32(&out[nextDataEntry + 8], r.codePage);
      std::copy(r.data.begin(), r.data.end(), out.begin() + nextData);
      nextData = align8((uint64_t)nextData + r.data.size());
      nextDataEntry += 16;
      entry += 8;
    }
  }
  return out;
}

} // namespace zop
