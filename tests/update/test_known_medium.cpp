// The medium Update has just read, known by what identifies it: on the
// modern screen the question offers the catalog's volume of that medium (a
// folder read before, moved and renamed since); Y updates it, N goes on as
// Update always does; a medium the catalog does not know is not asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "support/datahome.h"
#include "support/modern_screen.h"
#include "update/update.h"
#include "dos/dos.h"

namespace {

// A folder whose name is an 8.3 name already: the drive's way back to it
// after a read holds whatever else comes and goes in /tmp.
struct Folder83 {
  std::string path;
  Folder83() {
    char t[] = "/tmp/KMXXXXXX";
    path = mkdtemp(t) ? t : "";
  }
  ~Folder83() { (void)!std::system(("rm -rf '" + path + "'").c_str()); }
};

struct KnownMedium : ::testing::Test {
  Folder83 dir;
  std::string oldCwd = std::filesystem::current_path().string();
  DataHome data;
  Kivol k;
  Snapshots shots;
  void SetUp() override {
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ASSERT_EQ(std::system("mkdir -p photos/2020 other && echo a > photos/2020/a.jpg && echo o > other/o.txt"), 0);
    ResetCatalog(k.cat, k.heap, "TEST.CAT");
    // The folder read once, on the classic screen: its volume knows its medium.
    // The drive is put back where it was after the read, as the Update
    // screen puts it back when it is left.
    const std::string saved = GetCurrentDir(k.dos);
    k.Script(Keys().text("photos").enter());
    EXPECT_EQ(ReadOneVolume(k, "*"), "PHOTOS");
    ASSERT_TRUE(FindChild("PHOTOS:", k.cat.Root));
    ASSERT_EQ(ChangeDir(k.dos, saved), 0);
    // Moved and renamed, and a file more. The folder's time is set apart
    // from its time when it was listed: a rename within one tick of the
    // clock leaves it as it was, and the drive would go on from the
    // listing it holds.
    ASSERT_EQ(std::system("mv photos renamed && echo b > renamed/b.jpg && touch -d '2001-02-03 04:05' ."), 0);
  }
  void TearDown() override { (void)!chdir(oldCwd.c_str()); }
  std::string Asked() const {
    for (const CellGrid& g : shots.shots) {
      std::string row = GridRowTrim(g, g.rows - 2);
      if (row.find("THIS IS VOLUME") != std::string::npos) return row.substr(row.find_first_not_of(' '));
    }
    return {};
  }
  std::string Today() const {
    const time_t now = time(nullptr);
    struct tm tm {};
    char buf[16];
    localtime_r(&now, &tm);
    strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
  }
  size_t Files(std::string_view volume) {
    size_t n = 0;
    for (CatEntryPtr d = FindChild(volume, k.cat.Root)->FirstChild; d; d = d->Next)
      for (CatEntryPtr e = d->FirstChild; e; e = e->Next) n += !(e->Attr & kAttrDirectory);
    return n;
  }
};

}  // namespace

TEST_F(KnownMedium, YesUpdatesTheVolumeOfThatMedium) {
  shots.Install(k, 80, 25);
  shots.Script(Keys().text("renamed").enter().key('y'));
  EXPECT_EQ(ReadOneVolume(k, "*"), "PHOTOS");
  EXPECT_EQ(Asked(), "THIS IS VOLUME PHOTOS, READ " + Today() + " - UPDATE IT ? (Y/N)");
  EXPECT_EQ(Files("PHOTOS:"), 2u);
  EXPECT_FALSE(FindChild("RENAMED:", k.cat.Root));
  EXPECT_FALSE(k.cat.Root->FirstChild->Next);  // one volume
}

TEST_F(KnownMedium, NoGoesOnAsUpdateDoes) {
  shots.Install(k, 80, 25);
  shots.Script(Keys().text("renamed").enter().key('n'));
  EXPECT_EQ(ReadOneVolume(k, "*"), "RENAMED");
  EXPECT_NE(Asked().find("THIS IS VOLUME PHOTOS"), std::string::npos) << Asked();
  EXPECT_EQ(Files("PHOTOS:"), 1u);
  EXPECT_TRUE(FindChild("RENAMED:", k.cat.Root));
}

TEST_F(KnownMedium, AnotherMediumIsNotAskedFor) {
  shots.Install(k, 80, 25);
  shots.Script(Keys().text("other").enter());
  EXPECT_EQ(ReadOneVolume(k, "*"), "OTHER");
  EXPECT_EQ(Asked(), "");
  EXPECT_TRUE(FindChild("OTHER:", k.cat.Root));
}
