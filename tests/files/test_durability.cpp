// The order in which the writers that replace a file, and the label
// writer, put their data on the disk, and how each failing call is
// reported: seen through the file operations they are given.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "catalog/text_store.h"
#include "support/reporter.h"
#include "catalog/tree.h"
#include "media/fat_image.h"
#include "files/fileops.h"
#include "settings/deffile.h"
#include "support/dos_util.h"

namespace {

// Records each call ("write", "write at", "sync file", "sync dir", "close
// file", "close dir", "rename"), a run of the same call as one; fails the
// call named in failOn (its first occurrence) with failErrno.
struct Recorder : FileOps {
  std::vector<std::string> calls;
  std::string failOn;
  int failErrno = EIO;
  bool failed = false;

  static std::string Kind(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? " dir" : " file";
  }
  bool Note(const std::string& call) {
    if (calls.empty() || calls.back() != call) calls.push_back(call);
    if (!failed && call == failOn) {
      failed = true;
      calls.back() += " FAILED";
      errno = failErrno;
      return false;
    }
    return true;
  }
  ssize_t Write(int fd, const void* b, size_t n) override {
    return Note("write") ? FileOps::Write(fd, b, n) : -1;
  }
  ssize_t WriteAt(int fd, const void* b, size_t n, off_t at) override {
    return Note("write at") ? FileOps::WriteAt(fd, b, n, at) : -1;
  }
  int Sync(int fd) override { return Note("sync" + Kind(fd)) ? FileOps::Sync(fd) : -1; }
  int Close(int fd) override {
    // The call happens all the same: a failed close still frees the fd.
    bool ok = Note("close" + Kind(fd));
    FileOps::Close(fd);
    return ok ? 0 : -1;
  }
  int Rename(const char* a, const char* b) override { return Note("rename") ? FileOps::Rename(a, b) : -1; }
};

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& c : v) s += (s.empty() ? "" : ", ") + c;
  return s;
}

// Names in dir other than the ones listed.
std::vector<std::string> Others(const std::string& dir, std::vector<std::string> known) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
  }
  if (d) closedir(d);
  return out;
}

void OneVolume(Kivol& k) {
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr v = NewEntry(k.heap);
  v->Name.assign("DISK1:");
  v->Parent = k.cat.Root;
  k.cat.Root->FirstChild = v;
}

}  // namespace

TEST(Durability, CatalogWriteFlushesTheNewFileBeforeItReplacesTheOld) {
  const std::string inOrder = "write, sync file, close file, rename, sync dir, close dir";
  struct Case {
    const char* failOn;
    std::string calls;  // as recorded
    bool replaced;      // the new file is in place
  } cases[] = {
      {"", inOrder, true},
      {"write", "write FAILED, close file", false},
      {"sync file", "write, sync file FAILED, close file", false},
      {"close file", "write, sync file, close file FAILED", false},
      {"rename", "write, sync file, close file, rename FAILED", false},
      // In place, but not known to be on the disk: the write is not done.
      {"sync dir", "write, sync file, close file, rename, sync dir FAILED, close dir", true},
  };
  for (const Case& c : cases) {
    TempDir t;
    const std::string file = t / "CATALOG.CAT";
    WriteFile(file, "old");
    Kivol k;
    OneVolume(k);
    Recorder rec;
    rec.failOn = c.failOn;
    k.dos.files = &rec;
    const bool ok = WriteCatalogFile(file, k.cat, *k.dos.files);
    EXPECT_EQ(ok, *c.failOn == 0) << c.failOn;
    EXPECT_EQ(k.cat.CatalogIOError, !ok) << c.failOn;
    EXPECT_EQ(Joined(rec.calls), c.calls) << c.failOn;
    EXPECT_EQ(ReadAll(file) != "old", c.replaced) << c.failOn;
    EXPECT_EQ(Others(t.path, {"CATALOG.CAT"}), std::vector<std::string>{}) << c.failOn;  // no new file left
  }
}

TEST(Durability, DefaultsWriteFlushesFirstAndSaysWhenItCouldNot) {
  struct Case {
    const char* failOn;
    std::string calls;
  } cases[] = {
      {"", "write, sync file, close file, rename, sync dir, close dir"},
      {"write", "write FAILED, close file"},
      {"sync file", "write, sync file FAILED, close file"},
      {"rename", "write, sync file, close file, rename FAILED"},
  };
  for (const Case& c : cases) {
    TempDir t;
    const std::string file = t / "KIVOL.DEF";
    WriteFile(file, "old");
    Kivol k;
    Recorder rec;
    rec.failOn = c.failOn;
    k.dos.files = &rec;
    k.Script(Keys().key(' '));  // dismisses the message, when there is one
    WriteDefaults(k, file);
    const bool ok = *c.failOn == 0;
    EXPECT_EQ(Joined(rec.calls), c.calls) << c.failOn;
    EXPECT_EQ(ReadAll(file).substr(0, 13), ok ? "CATALOG.CAT\r\n" : "old") << c.failOn;
    // A failure is shown, and the key that dismissed it taken.
    EXPECT_EQ(k.term.headless.script.empty(), !ok) << c.failOn;
    EXPECT_EQ(Others(t.path, {"KIVOL.DEF"}), std::vector<std::string>{}) << c.failOn;
  }
}

TEST(Durability, LabelIsWrittenThenFlushedAndAFailedFlushIsAWriteFault) {
  if (!HaveTool("mkfs.fat")) GTEST_SKIP() << "dosfstools is not installed";
  struct Case {
    const char* failOn;
    int err;
    std::string calls;
    int code;  // the fault's code when it fails
  } cases[] = {
      {"", 0, "write at, sync file, close file", 0},
      {"write at", EIO, "write at FAILED, close file", 10},
      {"sync file", EIO, "write at, sync file FAILED, close file", 10},
      {"sync file", ENOSPC, "write at, sync file FAILED, close file", 10},  // an image on a full thin disk
      {"close file", EIO, "write at, sync file, close file FAILED", 10},
  };
  for (const Case& c : cases) {
    TempDir t;
    const std::string img = t / "disk.img";
    ASSERT_EQ(Sh("mkfs.fat -n OLD -C '" + img + "' 160 >/dev/null"), 0);
    FatVolume v;
    FatFault f;
    ASSERT_TRUE(OpenFatVolume(img, v, f));
    Recorder rec;
    rec.failOn = c.failOn;
    rec.failErrno = c.err;
    v.ops = &rec;
    const bool ok = FatWriteLabel(v, "NEW        ", 0, 0, f);
    EXPECT_EQ(ok, *c.failOn == 0) << c.failOn;
    EXPECT_EQ(Joined(rec.calls), c.calls) << c.failOn;
    if (!ok) {
      EXPECT_EQ(f.code, c.code) << c.failOn;
      EXPECT_TRUE(f.write) << c.failOn;
    }
  }
}
