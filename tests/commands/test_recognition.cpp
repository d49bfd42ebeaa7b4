// Media known by what identifies them: read names a medium the catalog
// knows by its catalog name (three sticks of one label kept apart and found
// again after they come back), a moved folder is still its volume, a folder
// is named by its label or its own name, never by its path cut short; text
// catalogs find them through the register of media.
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/volume_register.h"
#include "dos/dos.h"
#include "commands/commands_test.h"
#include "media/hostlabels.h"
#include "support/datahome.h"

namespace {

void Sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }
std::string Q(const std::string& s) { return "'" + s + "'"; }

struct Recognition : ::testing::Test {
  TempDir dir;
  DataHome data;  // a register of the test's own
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    dir.Enter();
  }
  // kivol read A: with the image in drive A.
  CommandResult ReadA(const std::string& img, std::vector<std::string> more = {}) {
    Kivol k;
    std::string err;
    EXPECT_TRUE(MapDrive(k.dos, 'A', {img}, err)) << err;
    std::vector<std::string> args{"read", "A:"};
    args.insert(args.end(), more.begin(), more.end());
    return RunKivol(k, args);
  }
  std::vector<std::string> Volumes() {
    return Paths(RunKivol({"find", "--type", "volume"}).out);
  }
  // A diskette image of serial number `serial`, labelled `label` (none for
  // ""), holding one file.
  std::string Stick(const std::string& serial, const std::string& label) {
    const std::string img = dir / ("stick" + serial + ".img");
    std::remove(img.c_str());
    Sh("mkfs.fat -C -i " + serial + " " + Q(img) + " 1440 >/dev/null 2>&1");
    if (!label.empty()) Sh("MTOOLS_SKIP_CHECK=1 mlabel -i " + Q(img) + " ::" + label);
    WriteBytes(dir / "f", "photo " + serial);
    Sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + Q(img) + " " + Q(dir / "f") + " ::IMG0001.JPG");
    return img;
  }
};

}  // namespace

TEST_F(Recognition, SticksOfOneLabelAreKeptApartAndKnownWhenTheyComeBack) {
  if (!Have("mkfs.fat") || !Have("mlabel")) GTEST_SKIP() << "dosfstools and mtools are not installed";
  for (const std::string label : {"STICK", ""}) {
    SCOPED_TRACE(label.empty() ? "no label" : "labelled");
    std::remove((dir / "CATALOG.CAT").c_str());
    const std::string first = label.empty() ? "DISK1" : "STICK";
    const std::string second = label.empty() ? "DISK2" : "DISK1";
    const std::string third = label.empty() ? "DISK3" : "DISK2";
    const std::string a = Stick("1111AAAA", label), b = Stick("2222BBBB", label), c = Stick("3333CCCC", label);
    CommandResult r = ReadA(a);
    EXPECT_EQ(r.out, first + ": 1 files, 1 directories, 14 bytes\n") << r.err;
    r = ReadA(b);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, second + ": 1 files, 1 directories, 14 bytes\n");
    if (!label.empty()) {
      EXPECT_NE(r.err.find("volume STICK of the catalog is another medium; this one is added as DISK1"),
                std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadA(c).out, third + ": 1 files, 1 directories, 14 bytes\n");

    // The second stick again: the catalog offers its own volume.
    const std::string before = ReadBytes(dir / "CATALOG.CAT");
    r = ReadA(b);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("this is volume " + second + ", read 2"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(dir / "CATALOG.CAT"), before);
    // Changed and read again with --update: that volume, no other.
    Sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + Q(b) + " " + Q(dir / "f") + " ::IMG0002.JPG");
    r = ReadA(b, {"--update"});
    EXPECT_EQ(r.out, second + ": 2 files, 1 directories, 28 bytes\n") << r.err;
    std::vector<std::string> want{first + ":", second + ":", third + ":"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Volumes(), want);
    // --as names it as the user says, and --new adds it afresh.
    EXPECT_EQ(ReadA(c, {"--new"}).out.substr(0, 6),
              label.empty() ? "DISK4:" : "DISK3:");
  }
  // Each medium is one line of the register for the catalog.
  const std::string reg = ReadBytes(data.path + "/kivol/volumes");
  for (const char* key : {"fat:1111-AAAA", "fat:2222-BBBB", "fat:3333-CCCC"})
    EXPECT_NE(reg.find(std::string(key) + "\t"), std::string::npos) << reg;
}

TEST_F(Recognition, AMovedFolderIsStillItsVolume) {
  Sh("mkdir -p photos/2020 archive && echo a > photos/2020/a.jpg");
  EXPECT_EQ(RunKivol({"read", "photos"}).out, "PHOTOS: 1 files, 2 directories, 2 bytes\n");
  Sh("mv photos 'archive/old photos' && echo b > 'archive/old photos/b.jpg'");
  CommandResult r = RunKivol({"read", "archive/old photos"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("this is volume PHOTOS, read "), std::string::npos) << r.err;
  r = RunKivol({"read", "archive/old photos", "--update"});
  EXPECT_EQ(r.out, "PHOTOS: 2 files, 2 directories, 4 bytes\n") << r.err;
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"PHOTOS:"}));
}

TEST_F(Recognition, AFolderIsNamedByItsLabelElseByItsOwnName) {
  Sh("mkdir -p 'deep/er/My Stuff' deep/averyveryverylongname deep/labelled deep/er/photos");
  // A label remembered for the folder (the label dialog's "write label")
  // comes first; a name longer than a label is cut to eleven characters.
  ASSERT_TRUE(RememberHostLabel(dir / "deep/labelled", "HOLIDAY"));
  struct Case {
    std::string path, name;
  } cases[] = {
      {"deep/er/My Stuff", "MY STUFF:"},
      {dir / "deep/averyveryverylongname", "AVERYVERYVE:"},
      {"deep/labelled", "HOLIDAY:"},
      {"./deep/er/photos/", "PHOTOS:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CommandResult r = RunKivol({"read", c.path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(' ', c.name.size() - 1)), c.name) << r.out;
  }
}

TEST_F(Recognition, TheRegisterKeepsOneLineAMediumAndForgetsCatalogsThatAreGone) {
  RegisterLine a{"dir:1:2:3", dir / "ONE.CAT", "A:", 10}, b{"dir:4:5:6", dir / "ONE.CAT", "B:", 20};
  WriteBytes(dir / "ONE.CAT", "");
  WriteBytes(dir / "TWO.CAT", "");
  ASSERT_TRUE(RegisterVolumes({a, b}));
  // The same medium again under another name, and another medium taking
  // the name B: each replaces the line it stands for.
  RegisterLine a2{"dir:1:2:3", dir / "ONE.CAT", "RENAMED:", 30}, c{"dir:7:8:9", dir / "ONE.CAT", "B:", 40};
  RegisterLine other{"dir:1:2:3", dir / "TWO.CAT", "A:", 50};
  ASSERT_TRUE(RegisterVolumes({a2, c}));
  ASSERT_TRUE(RegisterVolumes({other}));
  RegisterLine got;
  ASSERT_TRUE(RegisteredVolume("dir:1:2:3", dir / "ONE.CAT", got));
  EXPECT_EQ(got.volume, "RENAMED:");
  EXPECT_EQ(got.readAt, 30);
  EXPECT_FALSE(RegisteredVolume("dir:4:5:6", dir / "ONE.CAT", got));
  ASSERT_TRUE(RegisteredVolume("dir:7:8:9", dir / "./ONE.CAT", got));  // the path as the register names it
  EXPECT_EQ(got.volume, "B:");
  ASSERT_TRUE(RegisteredVolume("dir:1:2:3", dir / "TWO.CAT", got));
  EXPECT_EQ(got.volume, "A:");
  // A catalog file that is gone takes its lines with it at the next write.
  std::remove((dir / "ONE.CAT").c_str());
  ASSERT_TRUE(RegisterVolumes({{"dir:0:0:0", dir / "TWO.CAT", "Z:", 60}}));
  const std::string reg = ReadBytes(data.path + "/kivol/volumes");
  EXPECT_EQ(reg.find("ONE.CAT"), std::string::npos) << reg;
  EXPECT_NE(reg.find("TWO.CAT"), std::string::npos) << reg;
}
