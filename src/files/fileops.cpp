/*
 * Passes each call straight to the system and returns its result unchanged, so short writes, EINTR
 * and errno are left to the caller.
 */
#include "files/fileops.h"

#include <unistd.h>

#include <cstdio>

ssize_t FileOps::Write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
ssize_t FileOps::WriteAt(int fd, const void* buf, size_t n, off_t at) { return ::pwrite(fd, buf, n, at); }
int FileOps::Sync(int fd) { return ::fsync(fd); }
int FileOps::Close(int fd) { return ::close(fd); }
int FileOps::Rename(const char* from, const char* to) { return std::rename(from, to); }

FileOps& SystemFileOps() {
  static FileOps ops;
  return ops;
}
