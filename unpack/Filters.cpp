// Filters: reading filter records, keeping programs and pending filters, and
// writing the window out with the filters applied.
//
// Why the write-out stays cheap: the pending list is compacted when a record
// arrives, so it is always in arrival order and a write-out is one pass over
// it; a filter's block is copied into the machine once, chained filters over
// the same block work on the previous result in place, and only the final
// result is written.
#include "unpack/Filters.h"

#include <new>

#include "platform/Memory.h"
#include "platform/Strings.h"
#include "unpack/InputWindow.h"
#include "unpack/PpmModel.h"
#include "unpack/RingWindow.h"
#include "unpack/VmMemory.h"

namespace {

const uint32_t kMaxProgramLength = 0x10000; // program code lengths must stay below
const int32_t kReaderLimit = BitReader::kDataSize; // record reads stop at position + 3

template <class T>
T* createObject() {
  void* block = memAlloc(sizeof(T));
  if (block == nullptr) failOutOfMemory();
  return new (block) T();
}

template <class T>
void destroyObject(T* object) {
  if (object == nullptr) return;
  object->~T();
  memFree(object);
}

} // namespace

// ===========================================================================
// Life cycle
// ===========================================================================

FilterSet::FilterSet() : lastProgram(0), heldBytes(0) {}

FilterSet::~FilterSet() { discardFilters(); }

void FilterSet::discardFilters() {
  for (size_t i = 0; i < programs.size(); i++) destroyObject(programs[i]);
  programs.clear();
  for (size_t i = 0; i < pending.size(); i++) destroyObject(pending[i]);
  pending.clear();
  lastBlockLengths.clear();
  lastProgram = 0;
  heldBytes = 0;
}

bool FilterSet::hasPending() const {
  for (size_t i = 0; i < pending.size(); i++)
    if (pending[i] != nullptr) return true;
  return false;
}

void FilterSet::freePending(uint32_t slot) {
  heldBytes -= pending[slot]->heldBytes;
  destroyObject(pending[slot]);
  pending[slot] = nullptr;
}

// ===========================================================================
// Reading records
// ===========================================================================

bool FilterSet::readFilterFromLz(InputWindow& input, const RingWindow& window) {
  BitReader& in = input.bits;
  uint32_t flags = in.readByte();
  uint32_t length = (flags & kFlagLengthCode) + 1;
  if (length == 7)
    length = in.readByte() + 7;
  else if (length == 8)
    length = in.readBits(16);

  recordBody.resize(length);
  for (uint32_t i = 0; i < length; i++) {
    // The last byte may still be read after a failed refill.
    if (in.bytePos >= input.readTop - 1 && !input.refillInput() && i + 1 < length) goto bad;
    recordBody[i] = (uint8_t)in.readByte();
  }
  return parseFilterRecord(flags, recordBody.data(), length, window);

bad: // the input ended inside the record
  return false;
}

bool FilterSet::readFilterFromPpm(PpmModel& ppm, InputWindow& input, const RingWindow& window) {
  int32_t flags, high, low;
  uint32_t length;

  flags = ppm.decodePpmByte(input);
  if (flags < 0) goto bad;
  length = ((uint32_t)flags & kFlagLengthCode) + 1;
  if (length == 7) {
    low = ppm.decodePpmByte(input);
    if (low < 0) goto bad;
    length = (uint32_t)low + 7;
  } else if (length == 8) {
    high = ppm.decodePpmByte(input);
    low = high < 0 ? -1 : ppm.decodePpmByte(input);
    if (low < 0) goto bad;
    length = (uint32_t)high << 8 | (uint32_t)low;
  }

  recordBody.resize(length);
  for (uint32_t i = 0; i < length; i++) {
    int32_t b = ppm.decodePpmByte(input);
    if (b < 0) goto bad;
    recordBody[i] = (uint8_t)b;
  }
  return parseFilterRecord((uint32_t)flags, recordBody.data(), length, window);

bad: // the model failed inside the record
  return false;
}

// ===========================================================================
// Parsing a record
// ===========================================================================
// Numbers use the variable-length format of the filter machine and come from
// the record reader, which holds at most the first 32,768 body bytes; byte
// runs stop with a failure when the reader gets within 3 bytes of that end.

bool FilterSet::parseFilterRecord(uint32_t flags, const uint8_t* body, uint32_t length,
                                  const RingWindow& window) {
  BitReader& in = recordReader;
  uint32_t n, start, room, staticSize;
  bool newProgram;
  size_t filled;
  PendingFilter* filter;
  FilterProgram* program;
  uint32_t* regs;
  uint8_t* global;

  in.reset();
  in.fill(body, length);
  machine.allocateMemory();

  // Program number: 0 discards everything and defines program 0 anew.
  n = lastProgram;
  if (flags & kFlagProgramNumber) {
    uint32_t v = readVmNumber(in);
    if (v == 0) discardFilters();
    n = v == 0 ? 0 : v - 1;
  }
  if (n > programs.size() || n > lastBlockLengths.size()) goto bad;
  lastProgram = n;
  newProgram = n == programs.size();

  // Compact the pending list (filled slots to the front, in their order);
  // the new filter takes the first empty slot.
  filled = 0;
  for (size_t i = 0; i < pending.size(); i++)
    if (pending[i] != nullptr) pending[filled++] = pending[i];
  for (size_t i = filled; i < pending.size(); i++) pending[i] = nullptr;
  if (filled >= kMaxPending) goto bad;
  if (newProgram && n >= kMaxPrograms) goto bad;

  // The pending filter and its program. From here on a failure leaves the
  // filter in the list.
  filter = createObject<PendingFilter>();
  if (newProgram) {
    programs.push(createObject<FilterProgram>());
    lastBlockLengths.push(0);
  } else {
    programs[n]->runCount++;
  }
  program = programs[n];
  filter->programNumber = n;
  if (filled < pending.size())
    pending[filled] = filter;
  else
    pending.push(filter);
  filter->runCount = program->runCount;

  // Block start and length; a start beyond the bytes still waiting in the
  // ring is one pass ahead and waits for the next write-out.
  start = readVmNumber(in);
  if (flags & kFlagStartPlus258) start += 258;
  filter->blockStart = (window.writePos + start) & RingWindow::kMask;
  if (flags & kFlagBlockLength) {
    filter->blockLength = readVmNumber(in);
    lastBlockLengths[n] = filter->blockLength;
  } else {
    filter->blockLength = lastBlockLengths[n];
  }
  room = (window.flushedPos - window.writePos) & RingWindow::kMask;
  filter->deferred = window.flushedPos != window.writePos && room <= start;

  // Initial registers.
  regs = filter->initialRegisters;
  for (uint32_t i = 0; i < 7; i++) regs[i] = 0;
  regs[3] = kVmGlobalAddress;
  regs[4] = filter->blockLength;
  regs[5] = filter->runCount;
  if (flags & kFlagRegisters) {
    uint32_t mask = in.readBits(7);
    for (uint32_t i = 0; i < 7; i++)
      if (mask & (1u << i)) regs[i] = readVmNumber(in);
  }

  // The code of a new program.
  if (newProgram) {
    uint32_t codeLength = readVmNumber(in);
    if (codeLength == 0 || codeLength >= kMaxProgramLength) goto bad;
    GrowArray<uint8_t> code;
    code.resize(codeLength);
    for (uint32_t i = 0; i < codeLength; i++) {
      if (in.bytePos + 3 >= kReaderLimit) goto bad;
      code[i] = (uint8_t)in.readByte();
    }
    machine.parseProgram(code.data(), codeLength, *program);
    // The instructions and static data, and the most persistent data a
    // run can leave.
    program->heldBytes = (uint32_t)(program->instructions.size() * sizeof(FilterInstruction) +
                                    program->staticData.size() + kVmGlobalSize);
    heldBytes += program->heldBytes;
    if (heldBytes > kMaxHeldBytes) goto bad;
  }

  staticSize = (uint32_t)program->staticData.size();
  if (staticSize > 0 && staticSize < kVmGlobalSize)
    filter->staticData.append(program->staticData.data(), staticSize);

  // The fixed part of the global area.
  filter->globalData.resize(kGlobalFixedSize);
  global = filter->globalData.data();
  memFill(global, 0, kGlobalFixedSize);
  for (uint32_t i = 0; i < 7; i++) vmStore32(global + kGlobalRegisters + 4 * i, regs[i]);
  vmStore32(global + kGlobalBlockLength, filter->blockLength);
  vmStore32(global + kGlobalRunCount, filter->runCount);

  // User data after the fixed part.
  if (flags & kFlagUserData) {
    if (in.bytePos + 3 >= kReaderLimit) goto bad;
    uint32_t dataSize = readVmNumber(in);
    if (dataSize > kGlobalMaxUserData) goto bad;
    filter->globalData.resize(dataSize + kGlobalFixedSize);
    global = filter->globalData.data();
    for (uint32_t i = 0; i < dataSize; i++) {
      if (in.bytePos + 3 >= kReaderLimit) goto bad;
      global[kGlobalFixedSize + i] = (uint8_t)in.readByte();
    }
  }
  filter->heldBytes = (uint32_t)(sizeof(PendingFilter) + filter->globalData.size() + filter->staticData.size());
  heldBytes += filter->heldBytes;
  if (heldBytes > kMaxHeldBytes) goto bad;
  return true;

bad: // a damaged or hostile record: the file's decoding ends
  return false;
}

// ===========================================================================
// Write-out
// ===========================================================================

void FilterSet::runFilter(PendingFilter& filter, uint64_t writtenCount) {
  FilterProgram& program = *programs[filter.programNumber];
  size_t persistent = program.persistentData.size();
  if (persistent > kGlobalFixedSize) {
    filter.globalData.resize(persistent);
    memCopy(filter.globalData.data() + kGlobalFixedSize, program.persistentData.data() + kGlobalFixedSize,
            persistent - kGlobalFixedSize);
  }

  if (filter.globalData.size() == 0) {
    filter.resultAddress = 0;
    filter.resultLength = 0;
  } else {
    filter.initialRegisters[6] = (uint32_t)writtenCount;
    vmStore32(filter.globalData.data() + kGlobalWrittenLow, (uint32_t)writtenCount);
    vmStore32(filter.globalData.data() + kGlobalWrittenHigh, (uint32_t)(writtenCount >> 32));
    machine.executeProgram(program, filter);
  }

  size_t kept = filter.globalData.size();
  if (kept > kGlobalFixedSize) {
    if (program.persistentData.size() < kept) program.persistentData.resize(kept);
    memCopy(program.persistentData.data() + kGlobalFixedSize, filter.globalData.data() + kGlobalFixedSize,
            kept - kGlobalFixedSize);
  } else {
    program.persistentData.clear();
  }
}

void FilterSet::flushWindow(RingWindow& window) {
  const uint32_t mask = RingWindow::kMask;
  for (size_t i = 0; i < pending.size(); i++) {
    PendingFilter* filter = pending[i];
    if (filter == nullptr) continue;
    if (filter->deferred) {
      filter->deferred = false;
      continue;
    }
    uint32_t start = filter->blockStart;
    uint32_t blockLength = filter->blockLength;
    if (((start - window.flushedPos) & mask) >= window.waiting()) continue;

    if (window.flushedPos != start) {
      window.writePlain(window.flushedPos, start);
      window.flushedPos = start;
    }
    if (blockLength > window.waiting()) {
      for (size_t j = i; j < pending.size(); j++)
        if (pending[j] != nullptr) pending[j]->deferred = false;
      return;
    }

    // The block into machine memory at address 0, in two pieces when it wraps.
    uint32_t firstPart = RingWindow::kSize - start;
    if (blockLength <= firstPart) {
      machine.setMemory(0, window.bytes + start, blockLength);
    } else {
      machine.setMemory(0, window.bytes + start, firstPart);
      machine.setMemory(firstPart, window.bytes, blockLength - firstPart);
    }

    runFilter(*filter, window.writtenCount);
    uint32_t resultAddress = filter->resultAddress;
    uint32_t resultLength = filter->resultLength;
    freePending((uint32_t)i);

    // Further filters over the same block work on the result. A chain may
    // be thousands of runs long before anything is written (and polled):
    // the user break is polled before each.
    while (i + 1 < pending.size()) {
      PendingFilter* next = pending[i + 1];
      if (next == nullptr || next->deferred || next->blockStart != start || next->blockLength != resultLength)
        break;
      pollUserBreak();
      machine.setMemory(0, machine.memory + resultAddress, resultLength);
      runFilter(*next, window.writtenCount);
      resultAddress = next->resultAddress;
      resultLength = next->resultLength;
      i++;
      freePending((uint32_t)i);
    }

    window.writeFiltered(machine.memory + resultAddress, resultLength);
    window.flushedPos = (start + blockLength) & mask;
  }
  window.writePlain(window.flushedPos, window.writePos);
  window.flushedPos = window.writePos;
}
