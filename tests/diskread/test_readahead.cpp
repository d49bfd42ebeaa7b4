// A volume read with listings read ahead writes the same catalog, byte for
// byte, as one read directory after directory (--jobs 1), and meets device
// errors with the same dialogue and answers.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "catalog/text_store.h"
#include "support/reporter.h"
#include "diskread/volume.h"
#include "diskread_test.h"
#include "fat_image.h"
#include "term/console.h"
#include "dos/deverr.h"
#include "media/fat_image.h"

namespace fs = std::filesystem;

namespace {

// Something done to the tree when the walk shows a directory on its line.
struct Meddle {
  std::string atPath;  // the walk's path text, as row 15 shows it
  std::function<void()> act;
};

// Renders every frame until all is done (each one waits out the frame
// interval), so that the walk's directory line reaches the terminal for
// every directory.
struct Watching : ConsoleBackend {
  std::vector<Meddle> meddles;
  int done = 0;
  void Poll(std::deque<uint8_t>&, bool) override {}
  void Present(const Screen& scr) override {
    std::string row;
    for (int c = 24; c < 24 + 43; ++c) row += char(CellAt(scr, 15, c).ch);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    for (Meddle& m : meddles)
      if (m.act && m.atPath == row) {
        m.act();
        m.act = nullptr;
        ++done;
      }
    if (done < int(meddles.size())) std::this_thread::sleep_for(std::chrono::milliseconds(51));
  }
};

struct Read {
  std::string catalog;             // the catalog file written after the read
  std::vector<DeviceError> asked;  // the device-error dialogue, in order
  bool ok = false;
  int meddled = 0;
};

// Reads drive D (source) into an empty catalog with `jobs` readers and
// writes the catalog file; the free space of a live file system is left out.
Read ReadWith(const std::string& source, int jobs, const fs::path& out,
              std::vector<Meddle> meddles = {}, std::vector<DevAnswer> answers = {DevAnswer::Fail}) {
  Read r;
  Kivol k;
  k.dos.jobs = jobs;
  std::string err;
  if (!MapDrive(k.dos, 'D', {source}, err)) return r;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  Watching w;
  w.meddles = std::move(meddles);
  if (!w.meddles.empty()) {
    k.term.con = &w;
    k.term.lastPresent = {};
  }
  k.err.criticalHandler = [&](Kivol&, const DeviceError& e) {
    r.asked.push_back(e);
    return answers[std::min(r.asked.size() - 1, answers.size() - 1)];
  };
  CatEntryPtr vol = NewEntry(k.heap);
  r.ok = ReadVolume(k, OnScreen(k), vol, "D");
  k.term.con = &k.term.headless;
  r.meddled = w.done;
  vol->Size = 0;
  InsertSorted(vol, k.cat.Root);
  if (!WriteCatalogFile(out.string(), k.cat, *k.dos.files)) ADD_FAILURE() << "catalog not written";
  r.catalog = ReadHostFile(out);
  return r;
}

std::string Differ(const Read& a, const Read& b) {
  if (a.ok != b.ok) return "one read completed, the other not";
  if (a.catalog != b.catalog) return "catalogs differ:\n" + a.catalog + "\n---\n" + b.catalog;
  if (a.asked.size() != b.asked.size()) return "dialogues differ in number";
  for (size_t i = 0; i < a.asked.size(); ++i)
    if (a.asked[i].code != b.asked[i].code || a.asked[i].area != b.asked[i].area ||
        a.asked[i].drive != b.asked[i].drive)
      return "dialogue " + std::to_string(i) + " differs";
  return {};
}

void SetDosAttrib(const fs::path& p, const char* v) { setxattr(p.c_str(), "user.DOSATTRIB", v, strlen(v), 0); }

// A tree of names on equal short-name bases, hidden and system files and
// directories, a link back to the top, and directories that cannot be read
// or entered (for a user without root's rights).
void MakeMixedTree(const fs::path& root) {
  for (int d = 0; d < 12; ++d) {
    fs::path dir = root / ("Project folder " + std::to_string(d));
    for (int s = 0; s < 4; ++s) {
      fs::path sub = dir / ("sub" + std::to_string(s));
      fs::create_directories(sub);
      for (int f = 0; f < 30; ++f) WriteHostFile(sub / ("Report number " + std::to_string(f) + ".text"), "r");
      WriteHostFile(sub / "PLAIN.TXT", "plain");
      WriteHostFile(sub / ".hidden", "h");
    }
  }
  WriteHostFile(root / "system.sys", "s");
  SetDosAttrib(root / "system.sys", "0x4");
  fs::create_directories(root / "SYSDIR/INSIDE");
  SetDosAttrib(root / "SYSDIR", "0x14");
  fs::create_directories(root / ".hidden dir/deeper");
  WriteHostFile(root / ".hidden dir/deeper/x.txt", "x");
  symlink(root.c_str(), (root / "Project folder 3/loop").c_str());
  fs::create_directories(root / "closed/inner");
  fs::create_directories(root / "noread/inner");
  chmod((root / "closed").c_str(), 0);
  chmod((root / "noread").c_str(), 0311);
}

// Runs the check, in a folder of its own, in a child process: as a user the
// permissions apply to (as root, one that gives up its rights), or in a
// mount namespace of its own (what it mounts goes with it, however it
// ends). The folder is made and removed here, whatever becomes of the
// child. The check returns what went wrong, or "".
enum class Child { AsUser, OwnMounts };
void InChild(Child how, const std::function<std::string(const fs::path&)>& check) {
  TempDir t;
  if (how == Child::AsUser && geteuid() != 0) {
    std::string why = check(t.path);
    EXPECT_EQ(why, "");
    return;
  }
  if (how == Child::AsUser) {
    ASSERT_EQ(chown(t.path.c_str(), 65534, 65534), 0);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    if (how == Child::AsUser && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    if (how == Child::OwnMounts &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
      _exit(100);
    std::string why = check(t.path);
    if (write(fds[1], why.data(), why.size()) < 0) _exit(102);
    _exit(why.empty() ? 0 : why == "cannot mount here" ? 100 : 1);
  }
  close(fds[1]);
  std::string why;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) why.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100)
    GTEST_SKIP() << (how == Child::AsUser ? "cannot give up root rights here" : "cannot mount here");
  EXPECT_EQ(WEXITSTATUS(status), 0) << why;
}

}  // namespace

TEST(ReadAheadCatalog, SameBytesOnEqualBasesHiddenSystemLinksAndClosedDirectories) {
  InChild(Child::AsUser, [](const fs::path& t) {
    MakeMixedTree(t / "vol");
    Read one = ReadWith((t / "vol").string(), 1, t / "one.cat");
    if (one.catalog.find("PROJEC~1") == std::string::npos) return std::string("tree not read");
    for (int jobs : {2, 4, 8}) {
      Read many = ReadWith((t / "vol").string(), jobs, t / "many.cat");
      std::string why = Differ(one, many);
      if (!why.empty()) return "jobs " + std::to_string(jobs) + ": " + why;
    }
    return std::string();
  });
}

TEST(ReadAheadCatalog, EveryDirectoryOpenedIsClosedWhenTheReadEnds) {
  // The walk lists a directory from the descriptor it holds to enter the
  // subdirectories from, and holds those only so deep: after a read of a
  // mixed tree and a chain deeper than that, as many descriptors are open
  // as before it, whatever the readers.
  TempDir t;
  MakeMixedTree(t.path / "vol");
  fs::path deep = t.path / "vol" / "chain";
  for (int d = 0; d < 300; ++d) deep /= "d";
  fs::create_directories(deep);
  WriteHostFile(deep / "END.TXT", "end");
  auto open = [] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().filename() != "." ? 1 : 0;
    return n;
  };
  for (int jobs : {1, 4}) {
    const size_t before = open();
    {
      Kivol k;
      k.dos.jobs = jobs;
      std::string err;
      ASSERT_TRUE(MapDrive(k.dos, 'D', {(t.path / "vol").string()}, err)) << err;
      ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
      CatEntryPtr vol = NewEntry(k.heap);
      ReadVolume(k, Quiet(), vol, "D");  // the paths cut are said to no one
      InsertSorted(vol, k.cat.Root);
      ASSERT_TRUE(WriteCatalogFile((t.path / "fds.cat").string(), k.cat, *k.dos.files));
    }
    EXPECT_NE(ReadHostFile(t.path / "fds.cat").find("END.TXT"), std::string::npos) << "jobs " << jobs;
    EXPECT_EQ(open(), before) << "jobs " << jobs;
  }
}

TEST(ReadAheadCatalog, SameBytesWhenDirectoriesGoOrAreRenamedDuringTheWalk) {
  // When the walk shows \B, directories it will reach later (and one inside
  // \B, read ahead already) are taken away or renamed.
  struct Case {
    const char* what;
    const char* at;
    std::function<void(const fs::path&)> act;
  } cases[] = {
      {"later sibling removed", "\\B", [](const fs::path& v) { fs::remove_all(v / "D"); }},
      {"later sibling renamed", "\\B", [](const fs::path& v) { fs::rename(v / "C", v / "Z"); }},
      {"own subdirectory removed", "\\B", [](const fs::path& v) { fs::remove_all(v / "B/IN"); }},
      {"itself renamed once entered", "\\B", [](const fs::path& v) { fs::rename(v / "B", v / "B2"); }},
      {"its parent renamed", "\\C\\S1", [](const fs::path& v) { fs::rename(v / "C", v / "C2"); }},
      {"file added in a later one", "\\B", [](const fs::path& v) { WriteHostFile(v / "C/NEW.TXT", "n"); }},
      {"deep one renamed", "\\A\\X", [](const fs::path& v) { fs::rename(v / "C/S1", v / "C/S9"); }},
  };
  for (const Case& c : cases) {
    TempDir t;
    Read reads[2];
    for (int i = 0; i < 2; ++i) {
      fs::path v = t.path / ("v" + std::to_string(i));
      for (const char* d : {"A/X", "B/IN/MORE", "C/S1", "C/S2", "D/Q"}) fs::create_directories(v / d);
      for (const char* f : {"A/X/F.TXT", "B/IN/G.TXT", "C/S1/H.TXT", "D/Q/I.TXT", "ROOT.TXT"})
        WriteHostFile(v / f, "x");
      reads[i] = ReadWith(v.string(), i == 0 ? 1 : 4, t.path / "out.cat", {{c.at, [&, v] { c.act(v); }}});
    }
    EXPECT_EQ(reads[0].meddled, 1) << c.what;
    EXPECT_EQ(reads[1].meddled, 1) << c.what;
    EXPECT_EQ(Differ(reads[0], reads[1]), "") << c.what;
  }
}

TEST(ReadAheadCatalog, SameBytesAcrossAMountPoint) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  // The tmpfs lives in the child's mount namespace: gone with it.
  InChild(Child::OwnMounts, [](const fs::path& t) {
    fs::path v = t / "vol";
    fs::create_directories(v / "MNT");
    fs::create_directories(v / "AFTER/DEEP");
    WriteHostFile(v / "AFTER/DEEP/A.TXT", "a");
    if (mount("kivoltest", (v / "MNT").c_str(), "tmpfs", 0, "size=1m") != 0) return std::string("cannot mount here");
    WriteHostFile(v / "MNT/INSIDE.TXT", "i");
    fs::create_directories(v / "MNT/SUB");
    Read one = ReadWith(v.string(), 1, t / "one.cat");
    Read many = ReadWith(v.string(), 4, t / "many.cat");
    if (one.catalog.find("MNT") == std::string::npos) return std::string("MNT not read");
    if (one.catalog.find("INSIDE.TXT") != std::string::npos) return std::string("another file system read");
    return Differ(one, many);
  });
}

TEST(ReadAheadCatalog, FatImagesDeepWideAndCutShortGiveTheSameCatalogAndDialogue) {
  if (!HaveFatTools()) GTEST_SKIP() << "mtools and dosfstools are needed";
  TempDir t;
  std::string img = (t.path / "disk.img").string();
  int rc = 0;
  Shell("mkfs.fat -C '" + img + "' 8192 >/dev/null 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  std::string deep = "::/D0", mk = "mmd " + deep;
  for (int i = 1; i < 20; ++i) mk += " " + (deep += "/D" + std::to_string(i));
  mk += " ::/WIDE";
  for (int i = 0; i < 150; ++i) mk += " ::/WIDE/W" + std::to_string(i);
  Mtools(img, mk);
  WriteHostFile(t.path / "f.txt", std::string(3000, 'f'));
  Mtools(img, "mcopy " + t.str() + "/f.txt " + deep + "/F.TXT\nmcopy " + t.str() + "/f.txt ::/WIDE/W77/G.TXT");
  Read one = ReadWith(img, 1, t.path / "one.cat");
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(Differ(one, ReadWith(img, 4, t.path / "many.cat")), "");
  // Cut short inside the wide directory's subdirectories: the same
  // dialogue, answered alike, gives the same catalog.
  uint64_t at = 0;
  {
    FatVolume v;
    FatFault f;
    ASSERT_TRUE(OpenFatVolume(img, v, f));
    std::vector<FatDirEntry> root, wide;
    ASSERT_TRUE(FatReadDir(v, 0, root, f));
    for (const auto& e : root) {
      if (e.name == "WIDE") {
        ASSERT_TRUE(FatReadDir(v, e.cluster, wide, f));
      }
    }
    for (const auto& e : wide)
      if (e.name == "W77") at = ClusterOffset(v, e.cluster) + 40;
  }
  ASSERT_GT(at, 0u);
  ASSERT_EQ(truncate(img.c_str(), off_t(at)), 0);
  for (auto answers : {std::vector<DevAnswer>{DevAnswer::Fail}, std::vector<DevAnswer>{DevAnswer::Ignore},
                       std::vector<DevAnswer>{DevAnswer::Retry, DevAnswer::Fail}}) {
    Read a = ReadWith(img, 1, t.path / "a.cat", {}, answers);
    Read b = ReadWith(img, 4, t.path / "b.cat", {}, answers);
    EXPECT_FALSE(a.asked.empty());
    EXPECT_EQ(Differ(a, b), "");
  }
}
