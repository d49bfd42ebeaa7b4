// The lock a command holds for a catalog file while it reads, changes and
// writes it, and the stamps that tell a file replaced since it was read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "files/filelock.h"
#include "support/tempdir.h"

TEST(FileLock, ALockFileOfItsOwnThatGoesAgain) {
  TempDir dir;
  const std::string path = dir / "CAT.CAT";
  EXPECT_EQ(LockFileOf(path), dir / ".CAT.CAT.lock");
  EXPECT_EQ(LockFileOf("CAT.CAT"), ".CAT.CAT.lock");
  // Through a symbolic link, the file the link names is the one guarded.
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_symlink(dir / "real/CAT.CAT", dir / "LINK.CAT");
  WriteBytes(dir / "real/CAT.CAT", "x");
  EXPECT_EQ(LockFileOf(dir / "LINK.CAT"), dir / "real/.CAT.CAT.lock");

  // A missing file stays missing: only the lock file is made, and it goes
  // again when the lock is let go.
  FileLock a;
  ASSERT_EQ(LockFile(a, path, std::chrono::milliseconds(0)), LockResult::Held);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(access((dir / ".CAT.CAT.lock").c_str(), F_OK), 0);
  FileLock b;
  EXPECT_EQ(LockFile(b, path, std::chrono::milliseconds(60)), LockResult::TimedOut);
  UnlockFile(a);
  EXPECT_NE(access((dir / ".CAT.CAT.lock").c_str(), F_OK), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0);

  // The file itself is neither locked nor replaced by the lock.
  WriteBytes(path, "old");
  ASSERT_EQ(LockFile(a, path, std::chrono::milliseconds(0)), LockResult::Held);
  const int catalogFd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(catalogFd, 0);
  EXPECT_EQ(::flock(catalogFd, LOCK_EX | LOCK_NB), 0);
  ::close(catalogFd);
  UnlockFile(a);
  EXPECT_EQ(ReadBytes(path), "old");
}

TEST(FileLock, AWaiterOnALockFileRemovedMeanwhileLocksTheOneThereNow) {
  TempDir dir;
  const std::string path = dir / "CAT.CAT";
  FileLock a;
  ASSERT_EQ(LockFile(a, path, std::chrono::milliseconds(0)), LockResult::Held);
  // A waiter that opened the lock file before the holder let it go (and
  // removed it) gets the lock of a file no name gives any more.
  const int stale = ::open(LockFileOf(path).c_str(), O_RDWR);
  ASSERT_GE(stale, 0);
  UnlockFile(a);
  ASSERT_EQ(::flock(stale, LOCK_EX | LOCK_NB), 0);
  // Another run meanwhile takes the lock of the new lock file; the stale
  // holder is not a holder: a run asking now waits for the other.
  FileLock other;
  ASSERT_EQ(LockFile(other, path, std::chrono::milliseconds(0)), LockResult::Held);
  FileLock b;
  EXPECT_EQ(LockFile(b, path, std::chrono::milliseconds(60)), LockResult::TimedOut);
  UnlockFile(other);
  ASSERT_EQ(LockFile(b, path, std::chrono::milliseconds(0)), LockResult::Held);
  EXPECT_EQ(StampOfOpenFile(b.fd, b.path).ino, StampOf(LockFileOf(path)).ino);
  ::close(stale);
}

TEST(FileLock, ALockFileThatCannotBeMadeFails) {
  TempDir dir;
  FileLock l;
  EXPECT_EQ(LockFile(l, dir / "no-such-folder/CAT.CAT", std::chrono::milliseconds(0)), LockResult::Failed);
  std::filesystem::create_symlink(dir / "elsewhere", dir / ".CAT.CAT.lock");  // never followed
  EXPECT_EQ(LockFile(l, dir / "CAT.CAT", std::chrono::milliseconds(0)), LockResult::Failed);
  EXPECT_NE(access((dir / "elsewhere").c_str(), F_OK), 0);
}
