// Test support: runs the LZ decoder as the extraction does - over a real
// PackedStream that reads the packed bytes from a file through an
// ArchiveReader and writes the decoded bytes into memory. Used by the unit
// tests and the fuzzer (no test framework here).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "extract/PackedStream.h"
#include "unpack/LzDecoder.h"

class LzHarness {
public:
  // `room`: the most output one file may produce before writes are dropped.
  explicit LzHarness(size_t room = 16u << 20) : reader(nullptr), output(room) {
    static int serial = 0;
    // A memory file system where there is one: the fuzzers write the file
    // for every input.
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path = folder + "/ostrel_lz_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".bin";
    decoder.reset(new LzDecoder(stream));
  }
  // The one harness of a fuzzer process: made when first asked for and
  // never destroyed (an input may end the "process" at any point), so its
  // file is removed by an exit handler instead of the destructor.
  static LzHarness& forProcess(size_t room) {
    static LzHarness* const harness = [room] {
      LzHarness* made = new LzHarness(room);
      std::atexit([] { std::remove(harness->path.c_str()); });
      return made;
    }();
    return *harness;
  }

  ~LzHarness() {
    decoder.reset();
    if (reader.isOpen()) reader.close();
    std::remove(path.c_str());
  }

  // Decodes one file from `packed`; returns the bytes that reached the output.
  std::vector<uint8_t> decode(const std::vector<uint8_t>& packed, uint64_t unpackedSize, bool solid,
                              uint32_t version = 29) {
    if (reader.isOpen()) reader.close();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
      if (!packed.empty()) std::fwrite(packed.data(), 1, packed.size(), f);
      std::fclose(f);
    }
    reader.open(path.c_str(), nullptr, 0);
    stream.bindFiles(&reader, nullptr);
    stream.startPart((int64_t)packed.size());
    stream.packedRead = 0;
    stream.unpackedWritten = 0;
    stream.unpackedCrc = 0xFFFFFFFFu;
    stream.setMemoryOutput(output.data(), output.size());
    decoder->setUnpackedLimit(unpackedSize);
    decoder->decode(version, solid);
    return std::vector<uint8_t>(output.begin(), output.end() - (long)stream.memoryRoom);
  }

  PackedStream stream;  // before the decoder, which keeps a reference to it
  ArchiveReader reader; // the packed bytes' file, opened as a plain file
  std::unique_ptr<LzDecoder> decoder;
  std::string path;
  std::vector<uint8_t> output; // the memory output; its size is the room
};
