// What a file was when it was read, and an advisory lock on a file that is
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
};

FileStamp StampOf(const std::string& hostPath);
// The stamp of a file open as fd under hostPath.
FileStamp StampOfOpenFile(int fd, const std::string& hostPath);
bool SameStamp(const FileStamp& a, const FileStamp& b);
// Whether a file at hostPath is there and is not the one stamped (a file
// replaced or made since): false when nothing was stamped for that path,
// and when no file is there now.
bool ChangedSince(const FileStamp& stamp, const std::string& hostPath);

// flock on the file a path names. A waiter that gets the lock on a file
// that was renamed over meanwhile lets it go and locks the new one, so
// that every holder has the file the path names now.
struct FileLock {
  int fd = -1;
  std::string path;
  bool created = false;  // the file did not exist: an empty one was made to hold the lock
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
};

enum class LockResult { Held, NoFile, TimedOut, Failed };
// Locks the file at path, waiting up to wait for another holder. A missing
// file gives NoFile, or with create an empty file made and locked (removed
// again on unlock when nothing was written to it).
LockResult LockFile(FileLock& l, const std::string& path, bool create, std::chrono::milliseconds wait);
void UnlockFile(FileLock& l);
