/*
 * Reads drive "*", where the user types a path and that path becomes the volume's name, and checks
 * the returned name, the catalog and the screen. The fixture maps a small host tree to C: and
 * empties the catalog. Most tests then script the keys for the path prompt and, when the path is
 * left empty, for the label dialog that follows. The last test swaps in its own console to see the
 * prompt while it waits for a key.
 */
#include <gtest/gtest.h>

#include "update/update.h"
#include "diskread_test.h"
#include "support/screen_test.h"

namespace {

struct PathMode : ::testing::Test {
  TempDir t;
  Kivol k;
  void SetUp() override {
    WriteHostFile(t.path / "data" / "f.txt", "12");
    WriteHostFile(t.path / "data" / "abcd" / "g.txt", "3");
    WriteHostFile(t.path / "top.txt", "4");
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'C', {t.str()}, err)) << err;
    ASSERT_EQ(ChangeDir(k.dos, "C:\\"), DosErr::Ok);
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  }
};

}  // namespace

TEST_F(PathMode, TypedPathsNameTheVolume) {
  struct {
    const char* typed;
    const char* result;
    const char* volume;      // "" when nothing joins the catalog
    const char* lastFile;    // in the volume's starting directory
  } cases[] = {
      {"c:\\data", "C:\\DATA", "C:\\DATA:", "F.TXT"},
      {"\\data", "\\data", "\\data:", "F.TXT"},  // not upper-cased
      {"c:\\data\\abcd", "C:\\DATA\\ABCD", "C:\\DATA\\ABCD", "G.TXT"},  // 12 characters: no colon
  };
  for (auto& c : cases) {
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    k.Script(Keys().text(c.typed).enter());
    EXPECT_EQ(ReadOneVolume(k, "*"), c.result) << c.typed;
    ASSERT_EQ(ChildNames(k.cat.Root), (std::vector<std::string>{c.volume})) << c.typed;
    CatEntryPtr v = k.cat.Root->FirstChild;
    EXPECT_EQ(v->Size, 0);
    EXPECT_EQ(DirPaths(v).back(), c.volume);
    CatEntryPtr start = Children(v).back();  // the starting directory is read first, listed last
    // DATA also holds the subdirectory ABCD, which sorts ahead of F.TXT, so the file is the last
    // child.
    EXPECT_EQ(ChildNames(start).back(), c.lastFile) << c.typed;
    EXPECT_TRUE(k.rd.PathMode);
    // Each row must start from the root of C: again, as "\data" names no drive and relies on the
    // current one.
    ASSERT_EQ(ChangeDir(k.dos, "C:\\"), DosErr::Ok);
  }
}

TEST_F(PathMode, EmptyEntryReadsTheCurrentDirectoryThroughTheLabelDialog) {
  ASSERT_EQ(ChangeDir(k.dos, "DATA"), DosErr::Ok);
  // The first Enter leaves the path empty; the rest answers the label dialog, which turns "work"
  // into WORK.
  k.Script(Keys().enter().text("work").enter().key('n'));
  EXPECT_EQ(ReadOneVolume(k, "*"), "WORK");
  CatEntryPtr v = FindChild("WORK:", k.cat.Root);
  ASSERT_TRUE(v);
  EXPECT_EQ(DirPaths(v), (std::vector<std::string>{"WORK:\\ABCD", "WORK:"}));
  // Given up in the dialog: shown as the last volume, nothing added.
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  k.Script(Keys().enter().esc());
  EXPECT_EQ(ReadOneVolume(k, "*"), "<no label>");
  EXPECT_FALSE(k.cat.Root->FirstChild);
}

TEST_F(PathMode, PromptAndMissingPathAndEscape) {
  k.rd.LastVolumeRead = "EARLIER";
  struct Probe : ConsoleBackend {
    Kivol* k;
    std::string r13, r15;
    std::deque<uint8_t> keys;
    void Poll(std::deque<uint8_t>& q, bool wait) override {
      // Only a waiting poll means the prompt is up, so the rows are copied then, and just once:
      // r13 is no longer empty afterwards.
      if (!wait) return;
      if (r13.empty()) {
        r13 = ScrText(*k, 13, 18, 44);
        r15 = ScrText(*k, 15, 13, 4);
      }
      // Throwing ends a read that wants more keys than planned, which would otherwise wait
      // forever.
      if (keys.empty()) throw KeyScriptExhausted("done");
      q.push_back(keys.front());
      keys.pop_front();
    }
  } probe;
  probe.k = &k;
  probe.keys = {'\\', 'n', 'o', 'n', 'e', Key::Enter};
  k.term.con = &probe;
  // A path that does not exist reads nothing and keeps the last volume.
  EXPECT_EQ(ReadOneVolume(k, "*"), "EARLIER");
  EXPECT_EQ(probe.r13, "Enter COMPLETE PATH to be assigned as VOLUME");
  EXPECT_EQ(probe.r15, " -> ");
  // The first typed character is shown as the drive letter, here the backslash of "\none".
  EXPECT_EQ(ScrText(k, 13, 26, 26), "Reading Volume in drive \\:");
  // The editor left with ESC reads nothing either.
  probe.keys = {'c', ':', Key::Esc};
  EXPECT_EQ(ReadOneVolume(k, "*"), "EARLIER");
  // k outlives the local probe, so its console pointer must be put back before the test ends.
  k.term.con = &k.term.headless;
  EXPECT_FALSE(k.cat.Root->FirstChild);
  EXPECT_FALSE(k.cat.CatalogChanged);
}
