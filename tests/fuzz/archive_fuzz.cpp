// Fuzzer of archive reading and the extraction flow: the input is an archive
// file (or an installer, or garbage). It is written to a file in /dev/shm (a
// memory file system) and goes through what the module does with its own
// file: the comment is read, the block headers are walked one by one, and the
// Extractor extracts everything into a destination folder beside it. After
// each input the destination is emptied again.
//
// Besides the sanitizers' findings the fuzzer checks one property itself: no
// file or folder appears outside the destination (the folders around it are
// watched up to three levels above it), so a name that leads out of the
// destination is a crash.
//
// Work folder: /dev/shm/ostrel-archive-fuzz-PID/a/b/c/dest/ with the input at
// .../c/in.zop; removed at exit. OSTREL_FUZZ_DIR overrides /dev/shm.
#include <sys/stat.h>
#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "archive/ArchiveReader.h"
#include "archive/Comment.h"
#include "crypt/Crc32.h"
#include "extract/Extractor.h"
#include "extract/Options.h"
#include "platform/ErrorState.h"
#include "platform/Memory.h"
#include "platform/Strings.h"
#include "tests/fuzz/FuzzHost.h"

namespace fs = std::filesystem;

// Sizes in headers decide some allocations with no limit of their own (the
// comment buffer takes the declared unpacked size, up to 4 GiB): what the
// system cannot give must come back as a failed allocation, which the core
// turns into its out-of-memory exit, as it would on Windows. Allocations
// above 64 MiB therefore fail instead of ending the fuzzer (the decoder's
// own needs are far below; only a PPM model asking for more memory than
// that ends as out of memory here). Allocation stacks are kept three frames
// deep (ASAN_OPTIONS=malloc_context_size=30 when a finding is replayed):
// the whole stack of every allocation cost a twentieth of the time.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=64:malloc_context_size=3";
}

namespace {

// ===========================================================================
// The work folder
// ===========================================================================

struct WorkFolder {
  fs::path root;     // .../ostrel-archive-fuzz-PID
  fs::path archive;  // root/a/b/c/in.zop
  fs::path dest;     // root/a/b/c/dest
  std::string dest8; // dest with a trailing '/', the destination prefix
  std::u16string archive16, dest16;

  WorkFolder() {
    const char* base = std::getenv("OSTREL_FUZZ_DIR");
    root = fs::path(base != nullptr ? base : "/dev/shm") /
           ("ostrel-archive-fuzz-" + std::to_string(getpid()));
    fs::remove_all(root);
    archive = root / "a" / "b" / "c" / "in.zop";
    dest = root / "a" / "b" / "c" / "dest";
    fs::create_directories(dest);
    watchAround();
    dest8 = dest.string() + "/";
    archive16 = widen(archive.string());
    dest16 = widen(dest8);
  }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static std::u16string widen(const std::string& s) {
    WChar buffer[kNameSize];
    ansiToWide(s.c_str(), buffer, kNameSize);
    return std::u16string(buffer);
  }

  // What each watched folder may hold; anything else escaped the destination.
  // The folders are listed only after the system told of a name made in one
  // of them (inotify; one read per input instead of four listings, which
  // cost more than the extraction of most inputs), or always when it cannot.
  void checkNothingOutside() const {
    if (!madeAround) return;
    static const std::set<std::string> allowed[] = {{"a"}, {"b"}, {"c"}, {"in.zop", "dest"}};
    fs::path dir = root;
    const char* next[] = {"a", "b", "c", nullptr};
    for (int level = 0; level < 4; level++) {
      for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (allowed[level].count(name) == 0) {
          std::fprintf(stderr, "archive_fuzz: %s was created outside the destination\n",
                       e.path().c_str());
          std::abort();
        }
      }
      if (next[level] != nullptr) dir /= next[level];
    }
  }

  int watch = -1;     // inotify descriptor watching the four folders and dest, or -1
  int destWatch = -1; // its watch of dest
  bool madeAround = true; // a name was made in one of the four folders (or it is unknown)
  bool madeInDest = true; // a name was made in dest (or it is unknown)

  void watchAround() {
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) return;
    fs::path dir = root;
    for (const char* part : {"", "a", "b", "c", "dest"}) {
      if (*part != 0) dir /= part;
      int wd = ::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO);
      if (wd < 0) {
        ::close(watch);
        watch = -1;
        return;
      }
      if (dir == dest) destWatch = wd;
    }
  }

  // Reads the events since the last call into madeAround and madeInDest
  // (after each input, before the check and the clearing use them).
  void drainEvents() {
    madeAround = madeInDest = watch < 0;
    if (watch < 0) return;
    alignas(struct inotify_event) char events[4096];
    for (;;) {
      ssize_t n = ::read(watch, events, sizeof events);
      if (n < 0 && errno == EAGAIN) return;
      if (n <= 0) break; // a failing watch: look everywhere
      for (ssize_t at = 0; at < n;) {
        const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(events + at);
        if (e->wd == destWatch)
          madeInDest = true;
        else
          madeAround = true; // (also an overflow, whose wd is -1)
        at += (ssize_t)(sizeof *e + e->len);
      }
    }
    madeAround = madeInDest = true;
  }

  // Empties the destination (it stays, and so does its watch). Most inputs
  // extract nothing; after a change around it (which may have touched dest)
  // it is emptied. Read-only files and folders are made writable when they
  // hold up the removal (never for root).
  void clearDestination() const {
    if (!madeInDest && !madeAround) return;
    if (removeEverythingIn(dest)) return;
    std::error_code ec;
    fs::permissions(dest, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::end(it);
         it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    removeEverythingIn(dest);
  }

  static bool removeEverythingIn(const fs::path& dir) {
    std::error_code ec;
    bool removed = true;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
      std::error_code failed;
      fs::remove_all(e.path(), failed);
      if (failed) removed = false;
    }
    return removed && !ec;
  }
};

WorkFolder& work() {
  static WorkFolder* folder = new WorkFolder();
  return *folder;
}

void startCore() {
  // Local times go through the C library, which looks at /etc/localtime on
  // every conversion unless TZ names a zone itself: the fuzzer runs in UTC.
  setenv("TZ", "UTC0", 1);
  options.construct();
  codePageInfo.fill();
  crcBuildTables();
  std::atexit([] { work().~WorkFolder(); });
}

// ===========================================================================
// The three passes over one input
// ===========================================================================

// The comment, as the start dialog reads it.
void readTheComment(const WorkFolder& w) {
  WChar* text = nullptr;
  getArchiveComment(w.archive16.c_str(), &text);
  if (text != nullptr) memFree(text);
}

// Every block header, as a listing walks them.
void walkHeaders(const WorkFolder& w) {
  std::string name8 = w.archive.string();
  ArchiveReader reader(&options.get());
  if (!reader.openArchiveFile(name8.c_str(), w.archive16.c_str())) return;
  for (int i = 0; i < 100000 && reader.readHeader() != 0; i++) reader.seekToNextBlock();
}

// One Extractor serves all inputs: a fresh one per input would spend most of
// the time clearing its 4 MiB window. Every archive starts over with the
// stream and the counters; the decoder's window bytes and filter memory stay
// from earlier inputs, which changes decoded values (judged by the CRC) but
// not how an input is parsed. An input that ended the "process" may have
// left the decoder half-way: the Extractor is then made anew, at once (made
// by the next input, its blocks would count as that input's leak, which
// libFuzzer checks by running the input again and searching the heap).
Extractor* sharedExtractor;

// The extraction of everything into the destination, replacing files that
// an earlier entry of the same archive wrote.
void extractEverything(const WorkFolder& w) {
  Options& o = options.get();
  o.command = 'X';
  o.selectionMasks.clear();
  o.selectionMasks.addPair("*", u"*");
  o.archives.clear();
  o.archives.addPair(w.archive.string().c_str(), w.archive16.c_str());
  o.overwriteMode = kOverwriteAll;
  o.password.clearPassword();
  copyBounded(o.destPrefix8, w.dest8.c_str(), kNameSize);
  copyBounded(o.destPrefix16, w.dest16.c_str(), kNameSize);
  if (sharedExtractor == nullptr) sharedExtractor = new Extractor();
  sharedExtractor->stream.reset();
  sharedExtractor->extractedCount = 0;
  try {
    sharedExtractor->extractAll(o);
  } catch (const FuzzExit&) {
    delete sharedExtractor;
    sharedExtractor = new Extractor();
    throw;
  }
}

template <class F>
void runToEnd(F f) {
  try {
    f();
  } catch (const FuzzExit&) {
    // The core ended the "process" on a fatal error: a normal outcome.
  }
  errorState.reset();
  messageCount = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (startCore(), true);
  (void)started;
  WorkFolder& w = work();
  {
    std::ofstream out(w.archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), (std::streamsize)size);
  }
  runToEnd([&] { readTheComment(w); });
  runToEnd([&] { walkHeaders(w); });
  runToEnd([&] { extractEverything(w); });
  w.drainEvents();
  w.checkNothingOutside();
  w.clearDestination();
  return 0;
}
