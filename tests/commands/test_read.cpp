// read: a volume into the catalog without the screen, giving the same
// catalog file as the Update screen and W; the name clash rule; device
// errors answered Fail.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/commands_test.h"
#include "support/reporter.h"
#include "update/update.h"
#include "dos/dos.h"
#include "errors/handlers.h"

namespace {

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

void Sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// A folder of files and a subdirectory, dated so that nothing depends on
// the clock.
void MakeFolder(const std::string& p) {
  Sh("mkdir -p '" + p + "/SUB/DEEP'");
  WriteBytes(p + "/README.TXT", "hello\n");
  WriteBytes(p + "/A long name.doc", std::string(3000, 'x'));
  WriteBytes(p + "/SUB/DATA.BIN", std::string(70000, 'd'));
  WriteBytes(p + "/SUB/DEEP/X.C", "int x;\n");
  Sh("touch -d '1995-03-04 10:00' '" + p + "'/* '" + p + "'/SUB/* '" + p + "'/SUB/DEEP/*");
}

void MakeImage(const std::string& img, const std::string& label) {
  Sh("mkfs.fat -C " + (label.empty() ? std::string() : "-n " + label + " ") + "'" + img + "' 1440 >/dev/null 2>&1");
  const std::string m = "MTOOLS_SKIP_CHECK=1 ";
  Sh(m + "mmd -i '" + img + "' ::SUB");
  WriteBytes(img + ".f", "some bytes\n");
  Sh(m + "mcopy -m -i '" + img + "' '" + img + ".f' ::README.TXT");
  Sh(m + "mcopy -m -i '" + img + "' '" + img + ".f' ::SUB/NOTES.TXT");
}

// The Update screen: the keys, then W's write of the catalog.
std::string ScreenRead(Kivol& k, const TempDir& dir, const Keys& keys) {
  k.Script(keys);
  UpdateScreen(k);
  EXPECT_TRUE(k.term.headless.script.empty());
  return CatalogBytes(k, dir);
}

struct Read : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);  // no defaults file of the user's
    dir.Enter();
  }
};

}  // namespace

TEST_F(Read, AFolderAsTheUpdateScreensStarReadsIt) {
  MakeFolder(dir / "src");
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "into the sample catalog" : "into a new catalog");
    std::remove((dir / "CATALOG.CAT").c_str());
    if (existing) WriteSample(dir);
    Kivol screen;
    if (existing) ReadFromBytes(screen, dir, ReadBytes(dir / "CATALOG.CAT"));
    else ResetCatalog(screen.cat, screen.heap, screen.set.def.DefaultCatalog);
    const std::string want = ScreenRead(screen, dir, Keys().key('*').enter().text("src").enter().esc());
    ASSERT_NE(want.find("SRC:\\SUB\\DEEP"), std::string::npos) << want;

    CommandResult r = RunKivol({"read", "src"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "SRC: 4 files, 3 directories, 73013 bytes\n");
    EXPECT_EQ(r.err, existing ? "" : "kivol read: a new catalog file CATALOG.CAT\n");
    EXPECT_EQ(ReadBytes(dir / "CATALOG.CAT"), want);
  }
}

TEST_F(Read, AFatImageAsUpdateReadsIt) {
  if (!Have("mkfs.fat") || !Have("mcopy")) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  struct Case {
    const char* label;
    Keys screenKeys;  // after A and ENTER
    const char* line;
  } cases[] = {
      {"PROJECTS", Keys().esc(), "PROJECTS: 2 files, 2 directories, 22 bytes\n"},
      // No label: ENTER in the label dialog takes DISK1:, N leaves the disk as it is.
      {"", Keys().enter().key('n').esc(), "DISK1: 2 files, 2 directories, 22 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string img = dir / "disk.img";
    std::remove(img.c_str());
    MakeImage(img, c.label);
    std::string err;
    Kivol screen;
    ASSERT_TRUE(MapDrive(screen.dos, 'A', {img}, err)) << err;
    ResetCatalog(screen.cat, screen.heap, screen.set.def.DefaultCatalog);
    Keys keys = Keys().key('a').enter();
    keys.codes.insert(keys.codes.end(), c.screenKeys.codes.begin(), c.screenKeys.codes.end());
    const std::string want = ScreenRead(screen, dir, keys);

    std::remove((dir / "CATALOG.CAT").c_str());
    Kivol k;
    ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err)) << err;
    CommandResult r = RunKivol(k, {"read", "a:"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(ReadBytes(dir / "CATALOG.CAT"), want);
  }
}

TEST_F(Read, ANameInTheCatalogAlready) {
  MakeFolder(dir / "src");
  ASSERT_EQ(RunKivol({"read", "src"}).code, 0);
  // A comment the user wrote on a file of the volume.
  {
    Kivol k;
    ReadFromBytes(k, dir, ReadBytes(dir / "CATALOG.CAT"));
    CatEntryPtr node = FindDirectory(k.cat, "SRC:\\SUB");
    ASSERT_TRUE(node);
    SetComment(k.heap, *FindChild("DATA.BIN", node), "keep me");
    ASSERT_TRUE(WriteCatalogFile(dir / "CATALOG.CAT", k.cat, *k.dos.files));
  }
  const std::string before = ReadBytes(dir / "CATALOG.CAT");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } cases[] = {
      // The folder is known by its identity: the catalog's volume is offered.
      {{"read", "src"}, 2, "", "this is volume SRC, read 2"},
      {{"read", "src", "--update", "--new"}, 2, "", "--update and --new exclude each other"},
      {{"read", "src", "--as", ""}, 2, "", "--as needs a volume name"},
      {{"read"}, 2, "", "missing argument: kivol read X:|PATH"},
      {{"read", "nowhere"}, 2, "", "cannot read nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandResult r = RunKivol(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(dir / "CATALOG.CAT"), before);  // untouched
  }
  // --update: read again, the comment carried over; --new: a second volume
  // under the next free name; --as: a name of the user's.
  EXPECT_EQ(RunKivol({"read", "--update", "src"}).out, "SRC: 4 files, 3 directories, 73013 bytes\n");
  EXPECT_EQ(RunKivol({"read", "src", "--new"}).out, "DISK1: 4 files, 3 directories, 73013 bytes\n");
  EXPECT_EQ(RunKivol({"read", "src", "--as", "backup"}).out, "BACKUP: 4 files, 3 directories, 73013 bytes\n");
  CommandResult vols = RunKivol({"find", "--type", "volume"});
  EXPECT_EQ(Paths(vols.out), (std::vector<std::string>{"BACKUP:", "DISK1:", "SRC:"}));
  CommandResult kept = RunKivol({"find", "--comment", "keep"});
  EXPECT_EQ(Paths(kept.out), (std::vector<std::string>{"SRC:\\SUB\\DATA.BIN"}));
}

TEST_F(Read, DeviceErrorsAreAnsweredFailWithTheBoxsTexts) {
  Kivol k;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'A', {dir / "no-such.img"}, err)) << err;
  CommandResult r = RunKivol(k, {"read", "A:"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kivol read: Critical Error: Disk drive not ready - Hardware Error drive A: dos communications area"
            " - Suggested Action: Retry\n"
            "kivol read: cannot read A:\n");
  EXPECT_NE(access((dir / "CATALOG.CAT").c_str(), F_OK), 0);  // nothing written, no lock file left
}

namespace {

// The first 512-byte sectors of a FAT image, or 2 KiB sectors of a CD image,
// as a file of its own.
std::string CutCopy(const std::string& image, size_t bytes, const std::string& to) {
  WriteBytes(to, ReadBytes(image).substr(0, bytes));
  return to;
}

// A folder whose directories need more than one sector each on either
// medium, and a subdirectory, for the images made of it.
void MakeImageFolder(const std::string& p) {
  Sh("mkdir -p '" + p + "/SUB'");
  for (int i = 0; i < 120; ++i) {
    WriteBytes(p + "/FILE" + std::to_string(i) + ".TXT", "file " + std::to_string(i) + "\n");
    if (i < 40) WriteBytes(p + "/SUB/S" + std::to_string(i) + ".DAT", std::string(i, 'x'));
  }
  Sh("touch -d '1995-03-04 10:00' '" + p + "'/* '" + p + "'/SUB/*");
}

// kivol read D: of image with the arguments after it, on a fresh run.
CommandResult ReadImage(const std::string& image, std::vector<std::string> args,
                        std::function<void()> beforeDirectory = {}) {
  Kivol k;
  std::string err;
  EXPECT_TRUE(MapDrive(k.dos, 'D', {image}, err)) << err;
  k.rd.beforeDirectory = std::move(beforeDirectory);
  args.insert(args.begin(), {"read", "D:"});
  return RunKivol(k, args);
}

}  // namespace

// A read that met a device error answered Fail read only part of the
// volume: it exits 2 and the catalog file stays as it was, with --update
// (the volume read before is kept whole) and without (nothing is added).
// Every cut of an image at a sector boundary either reads the volume whole
// (the sectors lost held file data only) or is such a read.
TEST_F(Read, ADeviceErrorLeavesTheCatalogAsItWas) {
  if (!Have("mkfs.fat") || !Have("mcopy") || !Have("genisoimage"))
    GTEST_SKIP() << "mkfs.fat, mtools and genisoimage are needed";
  MakeImageFolder(dir / "src");
  const std::string fat = dir / "disk.img", cd = dir / "cd.iso";
  const std::string m = "MTOOLS_SKIP_CHECK=1 ";
  Sh("mkfs.fat -C -n CUTS '" + fat + "' 1440 >/dev/null 2>&1");
  Sh(m + "mmd -i '" + fat + "' ::SUB");  // the first cluster
  Sh(m + "mcopy -m -i '" + fat + "' '" + dir.path + "/src/SUB/'* ::SUB");
  Sh(m + "mcopy -m -i '" + fat + "' '" + dir.path + "/src/'*.TXT ::");
  Sh("genisoimage -quiet -V CUTS -o '" + cd + "' '" + dir.path + "/src'");
  // Where the CD's root directory starts, from its primary volume descriptor.
  const std::string pvd = ReadBytes(cd).substr(16 * 2048, 2048);
  const size_t rootSector = static_cast<unsigned char>(pvd[158]) | static_cast<unsigned char>(pvd[159]) << 8;
  struct Medium {
    const char* what;
    std::string image;
    size_t sector, sectors;       // the cuts: every sector boundary up to sectors
    std::vector<size_t> failing;  // cuts that must fail: through the FAT or a directory
  } media[] = {
      // FAT12 of 1.44 MB: the first FAT in sectors 1-9, the root directory in
      // 19-32, SUB's first cluster 33.
      {"FAT", fat, 512, 80, {1, 5, 9, 19, 20, 26, 32, 33}},
      {"CD", cd, 2048, ReadBytes(cd).size() / 2048, {rootSector, rootSector + 1}},
  };
  for (const Medium& md : media) {
    SCOPED_TRACE(md.what);
    std::remove((dir / "CATALOG.CAT").c_str());
    CommandResult whole = ReadImage(md.image, {"--as", "V"});
    ASSERT_EQ(whole.code, 0) << whole.err;
    ASSERT_NE(whole.out.find("V: 160 files, 2 directories"), std::string::npos) << whole.out;
    const std::string before = ReadBytes(dir / "CATALOG.CAT");
    size_t failed = 0;
    for (size_t s = 1; s < md.sectors; ++s) {
      SCOPED_TRACE("cut after " + std::to_string(s) + " sectors");
      WriteBytes(dir / "CATALOG.CAT", before);
      CommandResult r = ReadImage(CutCopy(md.image, s * md.sector, dir / "cut.img"), {"--as", "V", "--update"});
      if (r.code == 0) {
        EXPECT_EQ(r.out, whole.out);
        for (size_t f : md.failing) EXPECT_NE(f, s) << "a cut through the directories read as whole";
        continue;
      }
      ++failed;
      EXPECT_EQ(r.code, 2) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(ReadBytes(dir / "CATALOG.CAT"), before);
    }
    EXPECT_GE(failed, md.failing.size());
    // Nothing added under a new name either, and what went wrong is said.
    WriteBytes(dir / "CATALOG.CAT", before);
    CommandResult added =
        ReadImage(CutCopy(md.image, md.failing.back() * md.sector, dir / "cut.img"), {"--as", "W"});
    EXPECT_EQ(added.code, 2) << added.err;
    EXPECT_NE(added.err.find("kivol read: Critical Error: "), std::string::npos) << added.err;
    EXPECT_EQ(ReadBytes(dir / "CATALOG.CAT"), before);
  }
  // An image cut while it is read: after the root directory, SUB is gone.
  const std::string before = ReadBytes(dir / "CATALOG.CAT");
  Sh("cp '" + fat + "' '" + dir.path + "/shrinking.img'");
  int directories = 0;
  CommandResult r = ReadImage(dir / "shrinking.img", {"--as", "V", "--update"}, [&] {
    if (++directories == 2) {
      ASSERT_EQ(::truncate((dir / "shrinking.img").c_str(), 33 * 512), 0);
    }
  });
  EXPECT_GE(directories, 2);  // the cut was made
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(ReadBytes(dir / "CATALOG.CAT"), before);
}

// A run ended by a signal while it writes a new catalog leaves no catalog
// file: find then says there is none; the next read makes the catalog and
// leaves nothing else of the run that died.
TEST_F(Read, ARunKilledWhileWritingANewCatalogLeavesNoCatalogFile) {
  MakeFolder(dir / "src");
  struct KilledOnWrite : FileOps {
    ssize_t Write(int, const void*, size_t) override {
      ::kill(::getpid(), SIGKILL);
      return -1;
    }
  };
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    KilledOnWrite ops;
    Kivol k;
    k.dos.files = &ops;
    RunKivol(k, {"read", "src"});
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_NE(access((dir / "CATALOG.CAT").c_str(), F_OK), 0);
  CommandResult found = RunKivol({"find"});
  EXPECT_EQ(found.code, 2);
  EXPECT_EQ(found.err, "kivol find: cannot open the catalog file CATALOG.CAT\n");

  CommandResult r = RunKivol({"read", "src"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "kivol read: a new catalog file CATALOG.CAT\n");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"CATALOG.CAT", "src"}));
}

TEST_F(Read, AnEndSignalGivesTheReadUp) {
  MakeFolder(dir / "src");
  // SIGINT as its handler notes it: the read looks at it as the screen looks for Esc.
  NoteEndSignal(SIGINT);
  CommandResult r = RunKivol({"read", "src"});
  ClearPendingEndSignal();
  EXPECT_EQ(r.code, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "CATALOG.CAT"));
  // Without it the same read lands.
  r = RunKivol({"read", "src"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "CATALOG.CAT"));
}
