// Listings of host directories read ahead of a walk by a few worker
// threads: while the walk works through one directory, the listings of the
// directories it will enter next are read beside it, in the order it will
// reach them. Only the drive layer uses this; nothing above it sees threads.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "media/host_listing.h"

// A directory's place in the walk: the DOS names on its path from the
// drive's root joined by '\x01', which sorts below every character a name
// may hold, so that the byte order of keys is the order in which a
// depth-first walk entering subdirectories in name order reaches them.
std::string WalkKeyChild(const std::string& parentKey, const std::string& name);

// The number of readers when none is set: the cores this process may run
// on, at least 2 and at most 8.
int DefaultReadAheadJobs();
// The processor cores the program may run on.
int CoresAllowed();

class HostReadAhead {
 public:
  // How a directory is read (ListHostDir; a test puts faults in its way).
  using Lister = int (*)(const std::string& hostPath, HostListing& out, const ShareWork& share);

  // `workers` threads; the listings read but not yet taken are held up to
  // about budgetBytes, beyond which the workers wait.
  HostReadAhead(int workers, size_t budgetBytes, Lister list = ListHostDir);
  ~HostReadAhead();
  HostReadAhead(const HostReadAhead&) = delete;
  HostReadAhead& operator=(const HostReadAhead&) = delete;

  // A walk begins: nothing read before serves what follows.
  void Reset();

  // The listing of the directory at hostPath, which the walk is about to
  // search: the one read ahead if the directory is unchanged since (waited
  // for while a worker reads it), else read here and now; a worker that
  // met an error leaves the read to the walk, which meets it itself. The
  // subdirectories are read ahead from then on. 0, or the errno. openFd,
  // if not -1, is the directory already open at hostPath, which List closes
  // unless keepOpen; known, if given, its state as it was opened, for the
  // listing read here.
  int List(const std::string& hostPath, std::shared_ptr<const HostListing>& out, int openFd = -1,
           bool keepOpen = false, const DirState* known = nullptr);

  // What the read-ahead did, for tests and benchmarks.
  struct Stats {
    size_t read = 0;      // listings the workers read
    size_t taken = 0;     // listings the walk took from them
    size_t waited = 0;    // times the walk waited for a worker
    size_t heldPeak = 0;  // the most bytes held at once
  };
  Stats Figures() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
