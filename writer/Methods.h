// Methods: how an entry's data becomes the packed bytes of its data area.
// Every method sits behind the same interface, so that the archive writer
// neither knows nor cares whether the bytes are copied, compressed or
// encrypted; a method names the header fields that describe its output
// (method byte, unpack version, dictionary bits).
//
// Level 0 stores; levels 1 to 5 compress with the LZ encoder (lz/LzMethod.h).
// The compressed methods share one engine (StreamMethod.h), which packs
// the entries of an archive on several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/BlockFormat.h"
#include "writer/EntryPacker.h"

namespace zop {

// Turns one entry's data into packed bytes. The writer feeds the data in
// pieces and takes whatever packed bytes each call produces.
class MethodEncoder {
public:
  virtual ~MethodEncoder() = default;
  // Consumes `size` bytes of the entry's data; appends packed bytes to `out`.
  virtual void encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) = 0;
  // The entry's data is complete; appends the remaining packed bytes.
  virtual void finish(std::vector<uint8_t>& out) = 0;
};

class Method {
public:
  virtual ~Method() = default;
  virtual const char* name() const = 0;
  virtual uint8_t methodCode() const = 0;    // header method byte, 0x30 to 0x35
  virtual uint8_t unpackVersion() const = 0; // header unpack version
  virtual uint16_t dictionaryBits() const = 0; // file flags 0x00E0 class (never all three)
  // True when the packed size equals the data size, so that the header can
  // be sized before any data is packed.
  virtual bool packedSizeIsDataSize() const = 0;
  // An encoder for the next entry; `solid`: continue the state the previous
  // entry left (in a solid archive, every entry after the first).
  virtual std::unique_ptr<MethodEncoder> startEntry(bool solid) = 0;
  // A packer for all entries of one archive that may use up to `threads`
  // threads. By default the entries are packed one after the other, each
  // through startEntry.
  virtual std::unique_ptr<EntryPacker> packer(uint32_t threads);
};

// Stored data: method 0x30. The unpack version is 20: stored data needs no
// decoder, so the lowest version that still has the per-part packed CRC of
// split entries checked is the honest one; every reader of this generation
// copies stored entries of any version.
class StoredMethod : public Method {
public:
  const char* name() const override { return "stored"; }
  uint8_t methodCode() const override { return kMethodStored; }
  uint8_t unpackVersion() const override { return kUnpackVersion20; }
  uint16_t dictionaryBits() const override { return 0; }
  bool packedSizeIsDataSize() const override { return true; }
  std::unique_ptr<MethodEncoder> startEntry(bool solid) override;
};

// The method for a compression level (0 stored, 1 to 5 compressed);
// `filters`: the compressed levels filter executable code and records.
// `note` receives a remark for the user (empty when there is none).
std::unique_ptr<Method> methodForLevel(int level, bool filters, std::string* note);

} // namespace zop
