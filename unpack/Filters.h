// Filters: the filter records of the compressed stream and the bookkeeping
// of filter programs and pending filters, and the write-out of the window
// with the filters applied.
//
// A record (main-code symbol 257 of an LZ block, escape code 3 of a PPM
// block) names a program - defined in the record the first time, referred
// to by number afterwards - and schedules it over a region of the ring. At
// each write-out the pending filters whose regions are complete run over a
// copy of the region in the filter machine's memory, chained when several
// filters name the same block, and their results are written in place of
// the region.
#pragma once

#include "platform/Memory.h"
#include "platform/Types.h"
#include "unpack/BitReader.h"
#include "unpack/FilterVm.h"

class InputWindow;
class PpmModel;
class RingWindow;

struct FilterProgram {
  GrowArray<FilterInstruction> instructions; // ends with a return; shared by
                                             // every pending filter of the program
  GrowArray<uint8_t> staticData;     // bytes carried by the code
  GrowArray<uint8_t> persistentData; // global area kept from the last run
                                     // (bytes 64.. are meaningful); may be empty
  uint32_t runCount;                 // times scheduled since defined; 0 on first use
  uint32_t heldBytes;                // what the program counts for in FilterSet::heldBytes
};

struct PendingFilter {
  uint32_t blockStart;    // ring position (< 4 MiB) of the first byte to filter
  uint32_t blockLength;   // bytes to filter
  uint32_t runCount;      // the program's run count when scheduled
  bool deferred;          // the block lies one ring pass ahead: skip it at the
                          // next write-out
  uint32_t programNumber; // index into the program list
  uint32_t initialRegisters[7]; // R0..R6 at the start of the run
  GrowArray<uint8_t> globalData; // the global area's first part (>= 64 bytes once
                                 // the record got that far; empty after a failed record)
  GrowArray<uint8_t> staticData; // copy of the program's static data (1..8,191 bytes or empty)
  uint32_t resultAddress; // where the filtered bytes are in machine memory after the run
  uint32_t resultLength;
  uint32_t heldBytes;     // what the filter counts for in FilterSet::heldBytes
};

class FilterSet {
public:
  enum : uint32_t {
    kMaxPrograms = 1025,
    kMaxPending = 8192, // an encoder keeps a handful; bounds the work of hostile streams
    // Memory that programs and pending filters may hold together. An
    // encoder's few programs and filters hold some kilobytes; a stream
    // that asks for more is treated as damaged.
    kMaxHeldBytes = 64u << 20,
  };

  FilterSet();
  ~FilterSet();
  FilterSet(const FilterSet&) = delete;
  FilterSet& operator=(const FilterSet&) = delete;

  // Main-code symbol 257: the record's flags and body from the LZ input.
  bool readFilterFromLz(InputWindow& input, const RingWindow& window);
  // PPM escape code 3: the same, every value one decoded PPM byte.
  bool readFilterFromPpm(PpmModel& ppm, InputWindow& input, const RingWindow& window);
  // Parses a record; false ends the decoding of the file.
  bool parseFilterRecord(uint32_t flags, const uint8_t* body, uint32_t length,
                         const RingWindow& window);
  // Writes the window out, applying every pending filter whose block is
  // complete.
  void flushWindow(RingWindow& window);
  // Forgets every program and pending filter.
  void discardFilters();

  bool hasPending() const;

  GrowArray<FilterProgram*> programs;    // by program number; at most kMaxPrograms
  GrowArray<uint32_t> lastBlockLengths;  // one per program
  uint32_t lastProgram;                  // program number of the previous record
  GrowArray<PendingFilter*> pending;     // slots in arrival order; null = empty slot
  GrowArray<uint8_t> recordBody;         // the body of the record being read
  BitReader recordReader;                // over the first 32,768 body bytes
  FilterVm machine;
  uint64_t heldBytes;                    // memory held by the programs and pending
                                         // filters, as they count it; at most
                                         // kMaxHeldBytes after a successful record

private:
  // Runs one filter with the file's written count as its file position.
  void runFilter(PendingFilter& filter, uint64_t writtenCount);
  void freePending(uint32_t slot);
};
