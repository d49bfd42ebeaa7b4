#include <gtest/gtest.h>

#include <thread>

#include "diskread/volume.h"
#include "support/reporter.h"
#include "dos/runerror.h"
#include "diskread/walk.h"
#include "diskread_test.h"
#include "ui/primitives.h"
#include "fat_image.h"
#include "support/screen_test.h"
#include "cp437/text.h"

namespace {

// Runs an action once, when the directory line of the walk shows a path:
// the walk is then inside that directory. Each render waits out the
// throttle, so that every progress update reaches it.
struct WhenShown : ConsoleBackend {
  std::string path;
  std::function<void()> action;
  bool done = false;
  // The walk looks for an Esc typed meanwhile, but never waits for a key.
  void Poll(std::deque<uint8_t>&, bool wait) override {
    if (wait) throw KeyScriptExhausted("no keys here");
  }
  void Present(const Screen& s) override {
    std::string row;
    for (int c = 24; c <= 66; ++c) row.push_back(static_cast<char>(CellAt(s, 15, c).ch));
    if (!done && row == PadRight(path, 43)) {
      done = true;
      action();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(51));
  }
};

// Reads drive D into a new volume, doing action once while the walk is in \A.
CatEntryPtr ReadChangedInA(Kivol& k, std::function<void()> action) {
  WhenShown hook;
  hook.path = "\\A";
  hook.action = std::move(action);
  k.term.con = &hook;
  CatEntryPtr vol = NewEntry(k.heap);
  EXPECT_TRUE(ReadVolume(k, OnScreen(k), vol, "D"));
  k.term.con = &k.term.headless;
  EXPECT_TRUE(hook.done);
  return vol;
}

}  // namespace

TEST(WalkFaults, DirectoryGoneBeforeItIsEnteredKeepsItsEntryOnly) {
  TempDir t;
  WriteHostFile(t.path / "A" / "1.TXT", "1");
  WriteHostFile(t.path / "B" / "2.TXT", "2");
  WriteHostFile(t.path / "C" / "3.TXT", "3");
  Kivol k;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
  CatEntryPtr vol = ReadChangedInA(k, [&] { std::filesystem::remove_all(t.path / "B"); });
  ASSERT_EQ(DirPaths(vol), (std::vector<std::string>{"\\C", "\\A", ""}));
  EXPECT_EQ(ChildNames(vol->FirstChild->Next->Next), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(ChildNames(vol->FirstChild), (std::vector<std::string>{"3.TXT"}));
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\");
  FreeSubtree(k.heap, vol);
}

// A directory put in the place of one listed (a link out of the volume,
// another directory moved there) between its listing and its entry is a
// directory that changed: its entry stays, nothing from it is read.
TEST(WalkFaults, DirectoryReplacedBeforeItIsEnteredIsNeverFollowed) {
  struct Case {
    const char* what;
    void (*replace)(const std::filesystem::path& b, const std::filesystem::path& outside);
  } cases[] = {
      {"a link to a directory outside",
       [](const std::filesystem::path& b, const std::filesystem::path& outside) {
         std::filesystem::remove_all(b);
         std::filesystem::create_directory_symlink(outside, b);
       }},
      {"a directory from outside moved in",
       [](const std::filesystem::path& b, const std::filesystem::path& outside) {
         std::filesystem::remove_all(b);
         std::filesystem::rename(outside, b);
       }},
  };
  for (const Case& c : cases) {
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(c.what) + ", readers " + std::to_string(jobs));
      TempDir t;
      const std::filesystem::path vol = t.path / "vol", outside = t.path / "outside";
      WriteHostFile(vol / "A" / "1.TXT", "1");
      WriteHostFile(vol / "B" / "2.TXT", "2");
      WriteHostFile(vol / "C" / "3.TXT", "3");
      WriteHostFile(outside / "OUTSIDE.TXT", "secret");
      Kivol k;
      k.dos.jobs = jobs;
      std::string err;
      ASSERT_TRUE(MapDrive(k.dos, 'D', {vol.string()}, err)) << err;
      CatEntryPtr v = ReadChangedInA(k, [&] { c.replace(vol / "B", outside); });
      EXPECT_EQ(DirPaths(v), (std::vector<std::string>{"\\C", "\\A", ""}));
      EXPECT_EQ(ChildNames(v->FirstChild->Next->Next), (std::vector<std::string>{"A", "B", "C"}));
      for (CatEntryPtr d = v->FirstChild; d; d = d->Next)
        for (CatEntryPtr e = d->FirstChild; e; e = e->Next) EXPECT_NE(e->Name.sv(), "OUTSIDE.TXT");
      FreeSubtree(k.heap, v);
    }
  }
}

TEST(WalkFaults, DisketteChangedInsideTheTreeDiscardsTheVolume) {
  if (!HaveFatTools()) GTEST_SKIP() << "mtools and dosfstools are not installed (scripts/deps.sh test)";
  TempDir t;
  std::string img = (t.path / "a.img").string();
  MakeImage(img, "FIRST");
  WriteHostFile(t.path / "x.txt", "x");
  Mtools(img, "mmd ::SUB ::SUB/DEEP ::TAIL\nmcopy " + (t.path / "x.txt").string() + " ::SUB/DEEP/X.TXT\n");
  Kivol k;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err)) << err;
  WhenShown hook;
  hook.path = "\\SUB\\DEEP";
  // Another diskette goes in while the walk is two levels down.
  hook.action = [&] { Mtools(img, "mlabel ::OTHER\n"); };
  k.term.con = &hook;
  k.err.criticalHandler = [](Kivol&, const DeviceError&) { return DevAnswer::Fail; };
  CatEntryPtr vol = NewEntry(k.heap);
  bool ok = ReadVolume(k, OnScreen(k), vol, "A");
  k.term.con = &k.term.headless;
  EXPECT_TRUE(hook.done);
  EXPECT_FALSE(ok);
  // The walk lost its place (".." from the new diskette's root fails): what
  // it read is not a volume and is not taken.
  EXPECT_TRUE(k.rd.WalkBroken);
  FreeSubtree(k.heap, vol);
}

TEST(WalkFaults, RunEndingMidReadLeavesNothingUnowned) {
  TempDir t;
  for (int i = 0; i < 2; ++i) WriteHostFile(t.path / ("F" + std::to_string(i) + ".TXT"), "x");
  WriteHostFile(t.path / "SUB" / "DATA.ARC", std::string("\x1A\x00", 2));
  // The terminal reports the end of the run (a signal) at render n: at the
  // first directory line, inside the first scan, at the archive's line...
  struct Ending : ConsoleBackend {
    int presents = 0, endAt = 0;
    void Poll(std::deque<uint8_t>&, bool) override {}
    void Present(const Screen&) override {
      if (++presents == endAt) throw RunTimeError{255};
      std::this_thread::sleep_for(std::chrono::milliseconds(51));
    }
  };
  // Renders: the root's line, F0, F1, SUB, \SUB's line, DATA.ARC, the
  // archive's line (memory runs short, so Mem Free follows every entry).
  for (int endAt = 1; endAt <= 7; ++endAt) {
    Kivol k;
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    Ending ending;
    ending.endAt = endAt;
    k.term.con = &ending;
    k.term.lastPresent = {};  // the first render is due at once
    int64_t before = k.heap.used;
    k.heap.budget = before + kMemFreeExact - 1;
    CatEntryPtr vol = NewEntry(k.heap);
    EXPECT_THROW(ReadVolume(k, OnScreen(k), vol, "D"), RunTimeError);
    k.term.con = &k.term.headless;
    EXPECT_EQ(ending.presents, endAt);
    FreeSubtree(k.heap, vol);
    EXPECT_EQ(k.heap.used, before) << "run ended at render " << endAt;
  }
}
