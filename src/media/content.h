// Files of a medium read whole: for their hashes, and to learn which can
// still be read. Several readers (threads of their own) take the files one
// after the other where the medium gains from it (Medium::ParallelReaders),
// one alone elsewhere; the caller's thread meanwhile looks after progress
// and the user's wish to stop, through a function it is called back on.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "media/medium.h"

struct ContentJob {
  std::string path;  // its real path below the directory the read starts at
  int64_t size = 0;  // what the catalog says, for the progress figures
  // What the read found: the digests (bytes) in the order of the
  // algorithms asked, when the whole file was read.
  std::vector<std::string> digests;
  int64_t bytesRead = 0;
  bool done = false;    // read to its end
  bool failed = false;  // a fault ended it (fault says which)
  MediumFault fault;
};

// Where a read of contents stands, updated by the readers as they go.
struct ContentProgress {
  std::atomic<uint64_t> files{0}, bytes{0};
};

struct ContentRead {
  int readers = 1;  // the most readers at once; the medium may allow fewer
  // The user chose the number (--jobs): it stands on any medium that reads
  // side by side, whether or not its disk seems to gain from it.
  bool readersGiven = false;
  std::vector<HashAlgorithm> algorithms;
  ContentProgress* progress = nullptr;  // may be none
  // Called on the caller's thread every `tick` while the readers read, and
  // once at the end; false asks the readers to stop (the files being read
  // are left undone).
  std::function<bool()> onTick;
  int tickMs = 100;
};

// Reads every job's file from directory `start` of medium m. Returns false
// when it was stopped before every file was read.
bool ReadContents(Medium& m, const DirRef& start, std::vector<ContentJob>& jobs, const ContentRead& how);
// Readers of contents by default: the processor cores the program may use.
int DefaultContentReaders();
