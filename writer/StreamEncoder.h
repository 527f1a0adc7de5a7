// StreamEncoder: the compressor of unpack version 29 streams - files in,
// each file's packed bytes out, in file order. Files of a solid group form
// one stream (the decoder's whole state runs on from file to file); a
// non-solid file starts a stream of its own.
//
// The data goes through the filter selection, then into segments (see
// StreamSegment.h), which segment coders turn into pieces and the stream
// assembler into packed bytes. With more than one thread the segments are
// coded by a pool of workers, each with a coder of its own, while the
// caller's thread reads, filters and assembles; without, the caller's
// thread codes each file's part as soon as the file ends. Both give the
// same bytes: a segment's pieces depend only on its data.
//
// Non-solid files that are smaller than a segment are handed to the workers
// several at a time, so that many small files do not mean many small jobs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "writer/EntryPacker.h"
#include "writer/SegmentCoder.h"
#include "writer/StreamAssembler.h"
#include "writer/lz/FilterSelect.h"

namespace zop {

class StreamEncoder : public EntryPacker, private lz::FilterSink {
public:
  // `threads`: workers that code segments; 0 or 1 codes on the caller's thread.
  StreamEncoder(const CoderSettings& settings, uint32_t threads);
  ~StreamEncoder() override;

  // Files are the packer's entries. A file continues the stream of the file
  // before when it starts `solid`.
  void startEntry(bool solid) override;
  void write(const uint8_t* data, size_t size) override;
  void endEntry() override;
  // Codes everything given so far (waits for the workers). With workers, a
  // file that continues the stream afterwards starts a new segment, so the
  // bytes depend on where flush was called: call it at the end.
  void flush() override;
  bool take(Output& out) override;

  // Bytes of data coded in PPM blocks and in LZ blocks so far (of the
  // pieces assembled).
  uint64_t ppmBytes() const { return ppmData; }
  uint64_t lzBytes() const { return lzData; }

  // The PPM model failed on some data (only with PPM blocks alone): the
  // packed data is not usable.
  bool ppmFailed() const { return ppmFailure; }

private:
  struct Job {
    std::vector<std::unique_ptr<StreamSegment>> segments;
    std::vector<std::vector<CodedPiece>> pieces; // per segment
    bool ppmFailed = false;
    bool done = false;
    std::exception_ptr error;
  };

  void emit(const uint8_t* data, size_t size, const lz::FilterBlock* block) override;
  void newSegment(bool startsStream);
  void endPart(bool endsFile);
  void closeSegment();
  void dispatch();
  void codeInline();
  void assemble(const StreamSegment& segment, const std::vector<CodedPiece>& pieces);
  void assembleDone(bool wait);
  void workerLoop();
  void runJob(Job& job, SegmentCoder& coder);

  CoderSettings settings;
  uint32_t threads;
  lz::FilterSelect filters;
  StreamAssembler assembler;

  // Filling.
  std::unique_ptr<StreamSegment> current; // the segment being filled; null between segments
  bool streamOpen = false;                // a stream has started (a solid file may continue it)
  std::vector<uint8_t> tail;              // without `current`: the stream's last bytes (a history)
  bool partStartsFile = false;            // the open part begins a file
  uint64_t filesStarted = 0;
  std::unique_ptr<Job> pending;           // closed segments not yet handed to the workers
  uint64_t pendingBytes = 0;

  // Coding on the caller's thread.
  std::unique_ptr<SegmentCoder> inlineCoder;
  size_t partsCoded = 0;                  // parts of `current` already coded
  std::vector<CodedPiece> inlinePieces;

  // Output.
  uint64_t assembledFile = 0;             // the file the assembler is in (+1 after its last piece)
  std::deque<Output> ready;
  bool ppmFailure = false;
  uint64_t ppmData = 0, lzData = 0;

  // Workers.
  std::vector<std::thread> workers;
  std::mutex mutex;
  std::condition_variable changed;        // a job was queued or finished, or stop
  std::deque<std::unique_ptr<Job>> inFlight; // dispatched, in order
  size_t nextToRun = 0;                   // index in inFlight of the first job no worker took
  bool stopping = false;
};

} // namespace zop
