// PpmMethod: the "ppm" compression method of zop - every file coded as PPM
// blocks (unpack version 29), with match commands where long repeats pay.
// One PpmStream serves all entries, so that a solid archive continues the
// model, the escape byte and the match history from file to file.
#pragma once

#include <memory>

#include "tools/zop/writer/Methods.h"
#include "tools/zop/writer/ppm/PpmStream.h"

namespace zop {

class PpmMethod : public Method {
public:
  explicit PpmMethod(const ppm::PpmSettings& settings);
  const char* name() const override { return "ppm"; }
  uint8_t methodCode() const override { return 0x35; }
  uint8_t unpackVersion() const override { return 29; }
  uint16_t dictionaryBits() const override { return 0x00C0; } // the 4 MiB window
  bool packedSizeIsDataSize() const override { return false; }
  std::unique_ptr<MethodEncoder> startEntry(bool solid) override;

  ppm::PpmStream& stream() { return coder; }

private:
  ppm::PpmStream coder; // shared by the entries of a solid group
};

} // namespace zop
