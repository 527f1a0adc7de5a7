// Writing the version resource.
#include "writer/VersionResource.h"

#include "writer/PeImage.h"

namespace zop {

const char16_t kVersionTableName[] = u"040904B0";

namespace {

const uint32_t kLanguageUsEnglish = 0x0409;
const uint32_t kCodePageUnicode = 1200;

// ===========================================================================
// Nodes
// ===========================================================================
//
// Every block of VS_VERSIONINFO has the same frame: its length in bytes, the
// length of its value, its type (1 text, 0 binary), its key as UTF-16 with a
// terminator, padding to 4 bytes, the value, padding, then the children.
// Every node starts on a 4-byte boundary of the resource, so padding is
// counted from the node's own start.

void pad4(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

void putText(std::vector<uint8_t>& out, const std::u16string& text) {
  for (char16_t c : text) {
    out.push_back((uint8_t)c);
    out.push_back((uint8_t)(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// valueLength: in units of the value (characters for text, bytes for binary).
std::vector<uint8_t> node(const std::u16string& key, const std::vector<uint8_t>& value, uint32_t valueLength,
                          bool text, const std::vector<std::vector<uint8_t>>& children) {
  std::vector<uint8_t> out(6, 0);
  putText(out, key);
  pad4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const std::vector<uint8_t>& child : children) {
    pad4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  writeLe16(&out[0], (uint32_t)out.size());
  writeLe16(&out[2], valueLength);
  writeLe16(&out[4], text ? 1 : 0);
  return out;
}

std::vector<uint8_t> fixedFileInfo(uint32_t fileHigh, uint32_t fileLow, uint32_t productHigh, uint32_t productLow) {
  std::vector<uint8_t> info(52, 0);
  writeLe32(&info[0], 0xFEEF04BD);  // signature
  writeLe32(&info[4], 0x00010000);  // structure version 1.0
  writeLe32(&info[8], fileHigh);
  writeLe32(&info[12], fileLow);
  writeLe32(&info[16], productHigh);
  writeLe32(&info[20], productLow);
  writeLe32(&info[24], 0x3F);       // file flags mask: all defined flags
  writeLe32(&info[32], 0x00040004); // VOS_NT_WINDOWS32
  writeLe32(&info[36], 1);          // VFT_APP
  return info;
}

const std::u16string* findString(const VersionStrings& strings, const char16_t* key) {
  const std::u16string* found = nullptr;
  for (const auto& pair : strings)
    if (pair.first == key) found = &pair.second;
  return found;
}

} // namespace

// ===========================================================================
// The resource
// ===========================================================================

bool parseVersionNumbers(const std::u16string& text, uint32_t* high, uint32_t* low) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t pos = 0;
  for (int part = 0; part < 4; part++) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') {
      if (part == 0) return false;
      break;
    }
    uint32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + (uint32_t)(text[pos++] - '0');
      if (value > 65535) return false;
    }
    parts[part] = value;
    if (pos >= text.size() || text[pos] != '.') break;
    pos++;
  }
  *high = parts[0] << 16 | parts[1];
  *low = parts[2] << 16 | parts[3];
  return true;
}

std::vector<uint8_t> versionResourceData(const VersionStrings& strings) {
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  const std::u16string* fileVersion = findString(strings, u"FileVersion");
  const std::u16string* productVersion = findString(strings, u"ProductVersion");
  if (fileVersion == nullptr || !parseVersionNumbers(*fileVersion, &fileHigh, &fileLow)) {
    if (productVersion != nullptr) parseVersionNumbers(*productVersion, &fileHigh, &fileLow);
  }
  if (productVersion == nullptr || !parseVersionNumbers(*productVersion, &productHigh, &productLow)) {
    productHigh = fileHigh;
    productLow = fileLow;
  }

  std::vector<std::vector<uint8_t>> entries;
  for (const auto& pair : strings) {
    std::vector<uint8_t> value;
    putText(value, pair.second);
    entries.push_back(node(pair.first, value, (uint32_t)pair.second.size() + 1, true, {}));
  }
  std::vector<uint8_t> table = node(kVersionTableName, {}, 0, true, entries);
  std::vector<uint8_t> stringInfo = node(u"StringFileInfo", {}, 0, true, {table});
  std::vector<uint8_t> translation(4);
  writeLe16(&translation[0], kLanguageUsEnglish);
  writeLe16(&translation[2], kCodePageUnicode);
  std::vector<uint8_t> var = node(u"Translation", translation, 4, false, {});
  std::vector<uint8_t> varInfo = node(u"VarFileInfo", {}, 0, true, {var});
  return node(u"VS_VERSION_INFO", fixedFileInfo(fileHigh, fileLow, productHigh, productLow), 52, false,
              {stringInfo, varInfo});
}

} // namespace zop
