// StreamMethod: the compressed methods (unpack version 29, the 4 MiB window)
// behind the writer's method interface, all on the stream encoder: LZ
// blocks, PPM blocks, or each stretch of data in whichever codes it
// smaller. The archive writer takes a packer that codes on several threads;
// the entry-by-entry interface codes on the caller's thread through one
// encoder that all entries share, so that a solid archive's entries continue
// one stream. Both give the same bytes.
#pragma once

#include <memory>

#include "writer/Methods.h"
#include "writer/SegmentCoder.h"

namespace zop {

class StreamEncoder;

class StreamMethod : public Method {
public:
  StreamMethod(const CoderSettings& settings, const char* name, uint8_t methodCode);
  ~StreamMethod() override;

  const char* name() const override { return methodName; }
  uint8_t methodCode() const override { return code; }
  uint8_t unpackVersion() const override { return kUnpackVersion29; }
  // Dictionary class 6: the 4 MiB window.
  uint16_t dictionaryBits() const override { return kFileDictionary4M; }
  bool packedSizeIsDataSize() const override { return false; }
  std::unique_ptr<MethodEncoder> startEntry(bool solid) override;
  std::unique_ptr<EntryPacker> packer(uint32_t threads) override;

  const CoderSettings& coderSettings() const { return settings; }
  // Bytes of data coded as PPM and as LZ through startEntry so far.
  uint64_t ppmBytes() const;
  uint64_t lzBytes() const;

private:
  CoderSettings settings;
  const char* methodName;
  uint8_t code;
  std::shared_ptr<StreamEncoder> shared; // the entries' encoder of startEntry
};

} // namespace zop
