// read: a volume into the catalog without the screen, giving the same
// catalog file as the Update screen and W; the name clash rule; device
// errors answered Fail.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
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
