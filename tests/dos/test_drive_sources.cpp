// What a drive's source may be: a directory, a disk image or a block device.
// Anything else (a FIFO above all, whose open() would wait for a writer) is
// refused when the drive is mapped, and reads as "drive not ready" if it
// takes a source's place later; nothing ever waits on it.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include "shell/config.h"
#include "dos/dos.h"
#include "support/dos_util.h"

namespace {

std::string Q(const std::string& s) { return "'" + s + "'"; }

void MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);
}

// Runs fn in a child that may take 10 seconds at most: a hang fails the test
// instead of holding it. The child's exit code comes back.
int WithinTenSeconds(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

TEST(DriveSources, WhatCanBeNoDriveIsRefusedWhenMapped) {
  TempDir t;
  ASSERT_EQ(mkfifo((t / "fifo.img").c_str(), 0644), 0);
  MakeSocket(t / "sock");
  struct Case {
    std::string source, what;
  } cases[] = {{t / "fifo.img", "a FIFO"}, {t / "sock", "a socket"}, {"/dev/null", "a character device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Kivol k;
    std::string err;
    EXPECT_EQ(WithinTenSeconds([&] { return MapDrive(k.dos, 'a', {c.source}, err) ? 1 : 0; }), 0);
    EXPECT_FALSE(MapDrive(k.dos, 'a', {t.path, c.source}, err));  // also as a later diskette
    EXPECT_EQ(err, "drive A: " + c.source + " is " + c.what + ", not a directory, a disk image or a block device");
  }
  // A source that is not there yet is fine: the drive is not ready until it is.
  Kivol k;
  std::string err;
  EXPECT_TRUE(MapDrive(k.dos, 'B', {t / "later.img"}, err)) << err;
}

TEST(DriveSources, AConfigurationPatternThatMatchesAFifoIsRefused) {
  TempDir t;
  ASSERT_EQ(Sh("mkdir -p " + Q(t / "imgs") + " " + Q(t / "cfg/kivol")), 0);
  WriteFile(t / "imgs/a.img", std::string(1474560, '\0'));
  ASSERT_EQ(mkfifo((t / "imgs/b.img").c_str(), 0644), 0);
  WriteFile(t / "cfg/kivol/kivol.conf", "drive A = " + t.path + "/imgs/*.img\n");
  std::string old = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", (t / "cfg").c_str(), 1);
  Kivol k;
  std::string err, cli;
  bool fromFile = ApplyConfiguration(k, {}, err);
  bool fromCommandLine = ApplyConfiguration(k, {"D=" + t.path + "/imgs/b.img"}, cli);
  if (old.empty()) unsetenv("XDG_CONFIG_HOME");
  else setenv("XDG_CONFIG_HOME", old.c_str(), 1);
  EXPECT_FALSE(fromFile);
  EXPECT_NE(err.find(t.path + "/imgs/b.img is a FIFO"), std::string::npos) << err;
  EXPECT_FALSE(fromCommandLine);
  EXPECT_NE(cli.find("is a FIFO"), std::string::npos) << cli;
}

TEST(DriveSources, ASourceReplacedByAFifoIsNotReady) {
  TempDir t;
  ASSERT_EQ(mkdir((t / "dir").c_str(), 0755), 0);
  WriteFile(t / "dir/A.TXT", "a");
  bool haveFat = HaveTool("mkfs.fat");
  if (haveFat) {
    ASSERT_EQ(Sh("mkfs.fat -C " + Q(t / "disk.img") + " 360 >/dev/null"), 0);
  }
  for (std::string src : {t / "dir", t / "disk.img"}) {
    if (src.ends_with(".img") && !haveFat) continue;
    SCOPED_TRACE(src);
    int rc = WithinTenSeconds([&] {
      Kivol k;
      HookRecorder h;
      h.Install(k);
      std::string err;
      if (!MapDrive(k.dos, 'A', {src}, err) || ChangeDir(k.dos, "A:\\") != DosErr::Ok) return 1;
      // Taken away and a FIFO put in its place.
      if (Sh("mv " + Q(src) + " " + Q(src + ".away") + " && mkfifo " + Q(src)) != 0) return 2;
      SearchRec r;
      if (FindFirst(k.dos, "*.*", 0x16, r) != DosErr::NotReady) return 3;
      if (h.seen.size() != 1 || h.seen[0].code != 2 || h.seen[0].drive != 0) return 4;
      std::string label;
      if (LabelSearch(k.dos, label) != DosErr::NotReady || OpenByteFile(k.dos, "A.TXT")) return 5;
      return 0;
    });
    EXPECT_EQ(rc, 0);
  }
}

}  // namespace
