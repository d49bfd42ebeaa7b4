// The calls through which the writers of the catalog and defaults files
// and of a disk image's label put their data on the disk: write, flush,
// close and rename. A test puts a recorder or a fault injector in place of
// the system's calls to see their order and how each failure is reported.
#pragma once
#include <sys/types.h>

#include <cstddef>

struct FileOps {
  virtual ~FileOps() = default;
  virtual ssize_t Write(int fd, const void* buf, size_t n);
  virtual ssize_t WriteAt(int fd, const void* buf, size_t n, off_t at);
  virtual int Sync(int fd);  // fsync: the data on the disk
  virtual int Close(int fd);
  virtual int Rename(const char* from, const char* to);
};

// The system's own calls.
FileOps& SystemFileOps();
