// The modern screen's question for a medium the catalog knows: Y updates
// its volume under the catalog's name (no label dialog, no clash
// question), N goes on as Update always does; without the modern screen
// nothing is asked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/datahome.h"
#include "support/screen_test.h"
#include "update/update.h"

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
  std::string asked;  // the status row while the question waited for its key
  void SetUp() override {
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ASSERT_EQ(std::system("mkdir -p photos/2020 && echo a > photos/2020/a.jpg"), 0);
    ResetCatalog(k.cat, k.heap, "TEST.CAT");
    // The folder read once: its volume knows its medium.
    RunUpdate(Keys().key('*').enter().text("photos").enter());
    ASSERT_TRUE(FindChild("PHOTOS:", k.cat.Root));
    ASSERT_EQ(std::system("echo b > photos/b.jpg"), 0);
  }
  // The Update screen given keys, then ESC to leave it. A key is handed
  // over only when the screen waits for one: none is typed ahead of a read
  // that looks for ESC now and then, however long it takes.
  void TearDown() override { (void)!chdir(oldCwd.c_str()); }
  void RunUpdate(const Keys& keys) {
    struct Probe : ConsoleBackend {
      Kivol* k;
      std::string* row;
      std::deque<uint8_t> keys;
      void Poll(std::deque<uint8_t>& q, bool wait) override {
        if (!wait) return;
        if (keys.empty()) throw KeyScriptExhausted("done");
        if (std::string r = ScrRowTrim(*k, 23); r.find("(Y/N)") != std::string::npos) *row = r;
        q.push_back(keys.front());
        keys.pop_front();
      }
    } probe;
    probe.k = &k;
    probe.row = &asked;
    for (uint8_t c : keys.codes) probe.keys.push_back(c);
    probe.keys.push_back(27);
    k.term.con = &probe;
    UpdateScreen(k);
    k.term.con = &k.term.headless;
  }
  // The folder read again, moved and under another name, with keys after
  // the read.
  void ReadAgain(const Keys& after) {
    // The folder's time set apart from its time when it was listed: a
    // rename within one tick of the clock leaves the folder's time as it
    // was, and the drive would go on from the listing it holds.
    ASSERT_EQ(std::system("mv photos renamed && touch -d '2001-02-03 04:05' ."), 0);
    Keys keys = Keys().key('*').enter().text("renamed").enter();
    for (uint8_t c : after.codes) keys.codes.push_back(c);
    RunUpdate(keys);
  }
  size_t Files(std::string_view volume) {
    size_t n = 0;
    for (CatEntryPtr d = FindChild(volume, k.cat.Root)->FirstChild; d; d = d->Next)
      for (CatEntryPtr e = d->FirstChild; e; e = e->Next) n += !(e->Attr & kAttrDirectory);
    return n;
  }
};

}  // namespace

TEST_F(KnownMedium, YesUpdatesTheCatalogsVolume) {
  k.ui.modern = true;
  ReadAgain(Keys().key('y'));
  EXPECT_NE(asked.find("THIS IS VOLUME PHOTOS, READ 2"), std::string::npos) << asked;
  EXPECT_NE(asked.find(" - UPDATE IT ? (Y/N)"), std::string::npos) << asked;
  EXPECT_EQ(Files("PHOTOS:"), 2u);
  EXPECT_FALSE(FindChild("RENAMED:", k.cat.Root));
  EXPECT_FALSE(k.cat.Root->FirstChild->Next);  // one volume
}

TEST_F(KnownMedium, NoGoesOnAsUpdateDoes) {
  k.ui.modern = true;
  // N, then the typed path's name is new: it joins as a second volume.
  ReadAgain(Keys().key('n'));
  EXPECT_NE(asked.find("THIS IS VOLUME PHOTOS"), std::string::npos) << asked;
  EXPECT_EQ(Files("PHOTOS:"), 1u);
  EXPECT_TRUE(FindChild("RENAMED:", k.cat.Root));
}

TEST_F(KnownMedium, TheClassicScreenAsksNothing) {
  ReadAgain(Keys());
  EXPECT_EQ(asked.find("THIS IS VOLUME"), std::string::npos) << asked;
  EXPECT_EQ(Files("PHOTOS:"), 1u);
  EXPECT_TRUE(FindChild("RENAMED:", k.cat.Root));
}
