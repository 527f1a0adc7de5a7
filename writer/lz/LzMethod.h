// LzMethod: the compressed methods 0x31 to 0x35 (levels 1 to 5) behind the
// writer's method interface. All entries of an archive share one LzEncoder,
// so that a solid archive's entries continue one stream.
#pragma once

#include <memory>

#include "writer/Methods.h"
#include "writer/lz/LzEncoder.h"

namespace zop {

class LzMethod : public Method {
public:
  // `level` 1..5; `filters`: apply the x86 and delta filters where they pay.
  LzMethod(int level, bool filters);

  const char* name() const override { return "LZ"; }
  uint8_t methodCode() const override { return (uint8_t)(kMethodStored + level); }
  uint8_t unpackVersion() const override { return kUnpackVersion29; }
  // Dictionary class 6: the 4 MiB window.
  uint16_t dictionaryBits() const override { return kFileDictionary4M; }
  bool packedSizeIsDataSize() const override { return false; }
  std::unique_ptr<MethodEncoder> startEntry(bool solid) override;

private:
  int level;
  std::shared_ptr<lz::LzEncoder> encoder; // shared by the entries' encoders
};

} // namespace zop
