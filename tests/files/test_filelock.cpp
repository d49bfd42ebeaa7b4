// The lock a command holds on a catalog file while it reads, changes and
// writes it, and the stamps that tell a file replaced since it was read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "files/filelock.h"
#include "support/tempdir.h"

TEST(FileLock, WaitsForTheHolderAndFollowsAReplacedFile) {
  TempDir dir;
  const std::string path = dir / "CAT.CAT";
  FileLock none;
  EXPECT_EQ(LockFile(none, path, false, std::chrono::milliseconds(0)), LockResult::NoFile);

  // A missing file is made to hold the lock, and goes again when nothing
  // was written in its place.
  FileLock a;
  ASSERT_EQ(LockFile(a, path, true, std::chrono::milliseconds(0)), LockResult::Held);
  EXPECT_TRUE(a.created);
  FileLock b;
  EXPECT_EQ(LockFile(b, path, true, std::chrono::milliseconds(60)), LockResult::TimedOut);
  UnlockFile(a);
  EXPECT_EQ(access(path.c_str(), F_OK), -1);

  // The holder replaces the file; a waiter that gets the old one's lock
  // takes the new file's instead.
  WriteBytes(path, "old");
  ASSERT_EQ(LockFile(a, path, false, std::chrono::milliseconds(0)), LockResult::Held);
  int oldFd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(oldFd, 0);
  WriteBytes(path + ".new", "new");
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  UnlockFile(a);
  ASSERT_EQ(::flock(oldFd, LOCK_EX | LOCK_NB), 0);  // the old file is free; the new one too:
  ASSERT_EQ(LockFile(b, path, false, std::chrono::milliseconds(100)), LockResult::Held);
  EXPECT_FALSE(b.created);
  const FileStamp now = StampOf(path);
  EXPECT_EQ(now.ino, StampOfOpenFile(b.fd, path).ino);
  EXPECT_NE(now.ino, StampOfOpenFile(oldFd, path).ino);
  ::close(oldFd);
  UnlockFile(b);
  EXPECT_EQ(ReadBytes(path), "new");  // a file that existed is never removed
}
