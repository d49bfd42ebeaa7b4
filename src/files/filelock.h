// What a file was when it was read, and an advisory lock for a file that is
// replaced by renaming a new file over it (the catalog and defaults files).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

// The identity of a file at one moment: device, inode, size and
// modification time; or that there was no file.
struct FileStamp {
  bool known = false;   // taken: the fields below say what was there
  std::string hostPath;
  bool exists = false;
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t mtimeNs = 0;
  // A count of writes that the file keeps itself, where its format has one
  // (a database catalog); its size and time then tell nothing and stay 0.
  uint64_t version = 0;
};

FileStamp StampOf(const std::string& hostPath);
// The stamp of a file open as fd under hostPath.
FileStamp StampOfOpenFile(int fd, const std::string& hostPath);
bool SameStamp(const FileStamp& a, const FileStamp& b);
// Whether a file at hostPath is there and is not the one stamped (a file
// replaced or made since): false when nothing was stamped for that path,
// and when no file is there now.
bool ChangedSince(const FileStamp& stamp, const std::string& hostPath);

// flock on a file of its own beside the file a path names, ".NAME.lock":
// the file it guards is never made or touched by the lock, so that a run
// ended while it holds one leaves no file in the guarded one's place. The
// lock file goes again when the lock is let go; a waiter that gets the lock
// of one removed meanwhile locks the file the name gives now, so that every
// holder has the one lock file there is.
struct FileLock {
  int fd = -1;
  std::string path;  // the lock file
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
};

// The lock file of the file at path (of the file a symbolic link there
// names, which is where a new file replaces it).
std::string LockFileOf(const std::string& path);

enum class LockResult { Held, TimedOut, Failed };
// Locks the file at path, waiting up to wait for another holder. Failed
// when the lock file cannot be made.
LockResult LockFile(FileLock& l, const std::string& path, std::chrono::milliseconds wait);
void UnlockFile(FileLock& l);
