#include "files/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

FileStamp FromStat(const struct stat& st, const std::string& hostPath) {
  FileStamp s;
  s.known = true;
  s.hostPath = hostPath;
  s.exists = true;
  s.dev = static_cast<uint64_t>(st.st_dev);
  s.ino = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FileStamp StampOf(const std::string& hostPath) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) == 0) return FromStat(st, hostPath);
  FileStamp s;
  s.known = true;
  s.hostPath = hostPath;
  return s;
}

FileStamp StampOfOpenFile(int fd, const std::string& hostPath) {
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) return FromStat(st, hostPath);
  return StampOf(hostPath);
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  if (a.exists != b.exists) return false;
  return !a.exists || (a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtimeNs == b.mtimeNs);
}

bool ChangedSince(const FileStamp& stamp, const std::string& hostPath) {
  if (!stamp.known || stamp.hostPath != hostPath) return false;
  const FileStamp now = StampOf(hostPath);
  return now.exists && !SameStamp(stamp, now);  // a file removed meanwhile loses nothing
}

FileLock::~FileLock() { UnlockFile(*this); }

LockResult LockFile(FileLock& l, const std::string& path, bool create, std::chrono::milliseconds wait) {
  UnlockFile(l);
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    bool created = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
      if (!create) return LockResult::NoFile;
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // another run made it first
      created = fd >= 0;
    }
    if (fd < 0) return LockResult::Failed;
    LockResult r = LockResult::Held;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) { r = LockResult::Failed; break; }
      if (std::chrono::steady_clock::now() >= until) { r = LockResult::TimedOut; break; }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (r != LockResult::Held) {
      ::close(fd);
      return r;
    }
    if (SameFile(fd, path)) {
      l.fd = fd;
      l.path = path;
      l.created = created;
      return LockResult::Held;
    }
    // The file was replaced (or removed) while this run waited.
    ::close(fd);
    if (std::chrono::steady_clock::now() >= until) return LockResult::TimedOut;
  }
}

void UnlockFile(FileLock& l) {
  if (l.fd < 0) return;
  // An empty file made only to hold the lock goes again, unless a catalog
  // was written in its place meanwhile.
  struct stat st;
  if (l.created && SameFile(l.fd, l.path) && ::fstat(l.fd, &st) == 0 && st.st_size == 0) ::unlink(l.path.c_str());
  ::close(l.fd);  // closing the last descriptor lets the lock go
  l.fd = -1;
  l.created = false;
}
