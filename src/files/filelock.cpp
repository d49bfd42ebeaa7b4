/*
 * Records what a file looked like so that a later change can be noticed, and gives runs an
 * exclusive advisory lock on a path. A stamp taken earlier is compared with a fresh one. The lock
 * is flock on a hidden file beside the target, deleted on release; a waiter may thus win a lock on
 * a deleted file, so LockFile checks that path and descriptor still agree before it reports Held.
 */
#include "files/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "files/textfile.h"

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
  // Two absent files match. The inode shows a file replaced by another, size and time one
  // rewritten in place.
  return !a.exists || (a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtimeNs == b.mtimeNs &&
                       a.version == b.version);
}

bool ChangedSince(const FileStamp& stamp, const std::string& hostPath) {
  // A stamp never taken, or taken for another path, gives nothing to compare, so no change is
  // reported.
  if (!stamp.known || stamp.hostPath != hostPath) return false;
  const FileStamp now = StampOf(hostPath);
  return now.exists && !SameStamp(stamp, now);  // a file removed meanwhile loses nothing
}

FileLock::~FileLock() { UnlockFile(*this); }

std::string LockFileOf(const std::string& path) {
  const std::string target = ReplacedFile(path);
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // With data/reg.txt as the target this gives data/.reg.txt.lock.
  return dir + "." + base + ".lock";
}

LockResult LockFile(FileLock& l, const std::string& path, std::chrono::milliseconds wait) {
  // Whatever l holds goes first: flock through a second open of the same file would wait for this
  // run's own lock.
  UnlockFile(l);
  const std::string lockPath = LockFileOf(path);
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0) return LockResult::Failed;
    LockResult r = LockResult::Held;
    // Trying every 20 ms without blocking keeps the deadline in force; a wait of zero still gets
    // one attempt.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) { r = LockResult::Failed; break; }
      if (std::chrono::steady_clock::now() >= until) { r = LockResult::TimedOut; break; }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (r != LockResult::Held) {
      ::close(fd);
      return r;
    }
    // Once the path names a newer file, another run can lock that one, and a lock on the old inode
    // would keep nobody out.
    if (SameFile(fd, lockPath)) {
      l.fd = fd;
      l.path = lockPath;
      return LockResult::Held;
    }
    // The holder removed the lock file as it let go while this run waited.
    ::close(fd);
    if (std::chrono::steady_clock::now() >= until) return LockResult::TimedOut;
  }
}

void UnlockFile(FileLock& l) {
  // Makes a second release harmless, such as the destructor's after an explicit call.
  if (l.fd < 0) return;
  // Removed while still held, so that a waiter on it knows to look again.
  if (SameFile(l.fd, l.path)) ::unlink(l.path.c_str());
  ::close(l.fd);  // closing the last descriptor lets the lock go
  l.fd = -1;
}
