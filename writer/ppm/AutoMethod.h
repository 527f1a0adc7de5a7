// AutoMethod: the "auto" compression method of zop - each file coded as PPM
// or as LZ, whichever comes out smaller.
//
// A file is measured by coding it both ways from a fresh start (files
// larger than kSample are measured on their first kSample bytes, and then
// coded for real by the winner). A solid group cannot switch between the
// two encoders from file to file (each encoder would have to follow the
// decoder's window and state through the other's blocks), so in a solid
// archive the first file of the group decides for the whole group.
#pragma once

#include <memory>

#include "writer/Methods.h"
#include "writer/lz/LzEncoder.h"
#include "writer/ppm/PpmStream.h"

namespace zop {

class AutoMethod : public Method {
public:
  enum : size_t { kSample = 8u << 20 };

  // `level` 1..5 and `filters` for the LZ encoder; `ppm` for the PPM one;
  // files are measured on their first `sample` bytes.
  AutoMethod(int level, bool filters, const ppm::PpmSettings& ppm, size_t sample = kSample);
  ~AutoMethod() override;

  const char* name() const override { return "auto"; }
  uint8_t methodCode() const override { return (uint8_t)(kMethodStored + level); }
  uint8_t unpackVersion() const override { return kUnpackVersion29; }
  uint16_t dictionaryBits() const override { return kFileDictionary4M; } // the 4 MiB window
  bool packedSizeIsDataSize() const override { return false; }
  std::unique_ptr<MethodEncoder> startEntry(bool solid) override;

  // Files coded each way so far.
  uint64_t ppmFiles() const;
  uint64_t lzFiles() const;

  struct Shared;

private:
  int level;
  std::shared_ptr<Shared> shared; // both encoders, the group's choice, the sample size
};

} // namespace zop
