// The stream encoder's data flow: files, segments, jobs, workers and the
// assembly of the packed bytes (see StreamEncoder.h).
#include "writer/StreamEncoder.h"

#include <algorithm>
#include <cstring>

namespace zop {

StreamEncoder::StreamEncoder(const CoderSettings& s, uint32_t t)
    : settings(s), threads(t), filters(s.filters && s.kinds != BlockKinds::kPpm) {
  if (threads <= 1) {
    inlineCoder.reset(new SegmentCoder(settings));
    return;
  }
  for (uint32_t i = 0; i < threads; i++) workers.emplace_back([this] { workerLoop(); });
}

StreamEncoder::~StreamEncoder() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  for (std::thread& w : workers) w.join();
}

// ===========================================================================
// Files
// ===========================================================================
void StreamEncoder::startEntry(bool solid) {
  if (!solid || !streamOpen) {
    closeSegment();
    tail.clear();
    newSegment(true);
  } else if (!current) {
    newSegment(false); // the stream goes on after a flush
  }
  streamOpen = true;
  partStartsFile = true;
  filesStarted++;
  filters.startFile();
}

void StreamEncoder::write(const uint8_t* data, size_t size) { filters.push(data, size, *this); }

void StreamEncoder::endEntry() {
  filters.finish(*this);
  endPart(true);
  if (inlineCoder) codeInline();
}

void StreamEncoder::flush() {
  if (inlineCoder) return; // every ended file was coded when it ended
  // The workers get the segment as it is; a file that continues the stream
  // afterwards starts a new segment with this one's end as history.
  closeSegment();
  if (pending) dispatch();
  assembleDone(true);
}

bool StreamEncoder::take(Output& out) {
  assembleDone(false);
  if (ready.empty()) return false;
  out = std::move(ready.front());
  ready.pop_front();
  return true;
}

// ===========================================================================
// Segments
// ===========================================================================
void StreamEncoder::newSegment(bool startsStream) {
  std::unique_ptr<StreamSegment> s(new StreamSegment());
  s->startsStream = startsStream;
  if (!startsStream) {
    // The history: the last bytes of the stream before the segment.
    closeSegment();
    s->data.swap(tail);
  }
  s->begin = (uint32_t)s->data.size();
  current = std::move(s);
  partsCoded = 0;
  if (inlineCoder) inlineCoder->startSegment(*current);
}

void StreamEncoder::emit(const uint8_t* data, size_t size, const lz::FilterBlock* block) {
  while (size > 0) {
    size_t room = current->begin + (size_t)settings.lz.segment - current->data.size();
    if (room == 0) {
      // Full: the file goes on in the next segment.
      endPart(false);
      if (inlineCoder) codeInline();
      newSegment(false);
      partStartsFile = false;
      continue;
    }
    // A filter block belongs to the segment where its first byte goes.
    if (block != nullptr) current->filters.push_back({(uint32_t)current->data.size(), *block});
    block = nullptr;
    size_t n = std::min(size, room);
    current->data.insert(current->data.end(), data, data + n);
    data += n;
    size -= n;
  }
}

void StreamEncoder::endPart(bool endsFile) {
  current->parts.push_back({(uint32_t)current->data.size(), partStartsFile, endsFile});
  partStartsFile = false;
}

void StreamEncoder::closeSegment() {
  if (!current) return;
  std::unique_ptr<StreamSegment> s = std::move(current);
  // Its last bytes are the history of a segment that continues the stream.
  const std::vector<uint8_t>& data = s->data;
  size_t keep = std::min<size_t>(settings.lz.history, data.size());
  tail.assign(data.end() - (long)keep, data.end());
  // On the caller's thread every part was coded when it ended.
  if (inlineCoder || s->parts.empty()) return;
  if (!pending) pending.reset(new Job());
  pendingBytes += s->data.size() - s->begin;
  pending->segments.push_back(std::move(s));
  if (pendingBytes >= settings.lz.segment) dispatch();
}

// ===========================================================================
// Coding
// ===========================================================================
void StreamEncoder::codeInline() {
  StreamSegment& s = *current;
  while (partsCoded < s.parts.size()) {
    inlinePieces.clear();
    inlineCoder->codePart(s, partsCoded++, inlinePieces);
    if (inlineCoder->ppmFailed()) ppmFailure = true;
    assemble(s, inlinePieces);
  }
}

void StreamEncoder::dispatch() {
  std::unique_ptr<Job> job = std::move(pending);
  pendingBytes = 0;
  // Keep a bounded amount of work in flight: the oldest job is assembled
  // before more is queued.
  while (inFlight.size() >= 2 * (size_t)threads) assembleDone(true);
  {
    std::lock_guard<std::mutex> lock(mutex);
    inFlight.push_back(std::move(job));
  }
  changed.notify_all();
}

void StreamEncoder::workerLoop() {
  SegmentCoder coder(settings);
  for (;;) {
    Job* job;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [this] { return stopping || nextToRun < inFlight.size(); });
      if (stopping) return;
      job = inFlight[nextToRun++].get();
    }
    try {
      runJob(*job, coder);
    } catch (...) {
      job->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      job->done = true;
    }
    changed.notify_all();
  }
}

void StreamEncoder::runJob(Job& job, SegmentCoder& coder) {
  job.pieces.resize(job.segments.size());
  for (size_t i = 0; i < job.segments.size(); i++) {
    const StreamSegment& s = *job.segments[i];
    coder.startSegment(s);
    for (size_t k = 0; k < s.parts.size(); k++) coder.codePart(s, k, job.pieces[i]);
    if (coder.ppmFailed()) job.ppmFailed = true;
  }
}

void StreamEncoder::assembleDone(bool wait) {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (inFlight.empty()) return;
      if (wait) changed.wait(lock, [this] { return inFlight.front()->done; });
      if (!inFlight.front()->done) return;
      job = std::move(inFlight.front());
      inFlight.pop_front();
      nextToRun--;
    }
    if (job->error) std::rethrow_exception(job->error);
    if (job->ppmFailed) ppmFailure = true;
    for (size_t i = 0; i < job->segments.size(); i++) assemble(*job->segments[i], job->pieces[i]);
  }
}

void StreamEncoder::assemble(const StreamSegment& segment, const std::vector<CodedPiece>& pieces) {
  for (const CodedPiece& piece : pieces) {
    if (piece.startsFile) assembler.startFile(piece.startsStream);
    if (ready.empty() || ready.back().last) ready.push_back({assembledFile, {}, false});
    Output& out = ready.back();
    assembler.add(segment, piece, out.bytes);
    (piece.ppm ? ppmData : lzData) += piece.dataBytes;
    if (piece.endsFile) {
      out.last = true;
      assembledFile++;
    }
  }
}

} // namespace zop
