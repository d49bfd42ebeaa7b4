/*
 * Reads real host folders, mapped as drive D, through ReadVolume and checks the tree that results.
 * Each test of the fixture first lays out files, then sets masks, switches or a memory budget, and
 * calls Read; SetUp has already mapped the folder and made the volume entry that TearDown frees.
 * Below the volume hangs one flat list of directory nodes, archives among them, and each node
 * holds its own entries. Other checks cover the screen, the current directory and the
 * out-of-memory flag, which the walk also leaves behind.
 */
#include <gtest/gtest.h>

#include "diskread/archive.h"
#include "support/reporter.h"
#include "diskread/volume.h"
#include "diskread/walk.h"
#include "diskread_test.h"
#include "support/screen_test.h"
#include "cp437/text.h"
#include "ui/primitives.h"

namespace {

// Builds an ARC archive: for each name a 29-byte header (2 + 13 + 4 + 6 + 4) and three bytes of
// data, then the end marker 1A 00. The stored size must match the data, as a reader skips by it to
// the next header. Names are padded with NULs to 13 bytes, so they may have at most 12 characters.
std::string ArcBytes(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) {
    std::string h = "\x1A\x02";
    std::string f = n;
    f.resize(13, '\0');
    h += f;
    // The explicit lengths keep the NUL bytes, at which a plain literal would end.
    h += std::string("\x03\0\0\0", 4);       // three stored bytes
    // Low byte first, the date word is 1C21h: year 14 from 1980, month 1, day 1.
    h += std::string("\x21\x1C\0\0\0\0", 6);  // date 1994-01-01, time, CRC
    h += std::string("\x09\0\0\0", 4);        // nine bytes unpacked
    s += h + "abc";
  }
  return s + std::string("\x1A\0", 2);
}

// A volume in a host folder on drive D.
struct HostVolume : ::testing::Test {
  // Declared before k, so the folder is destroyed after it.
  TempDir t;
  Kivol k;
  CatEntryPtr vol;
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    vol = NewEntry(k.heap);
  }
  void TearDown() override { FreeSubtree(k.heap, vol); }
  void File(const std::string& rel, const std::string& bytes = "x") { WriteHostFile(t.path / rel, bytes); }
  void Dir(const std::string& rel) { std::filesystem::create_directories(t.path / rel); }
  bool Read() { return ReadVolume(k, OnScreen(k), vol, "D"); }
  // Directory nodes have empty names and keep their path in the comment, so the search compares
  // comments; the root's path is "".
  CatEntryPtr Node(const std::string& path) {
    for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
      if (CommentText(*d) == path) return d;
    ADD_FAILURE() << "no directory node " << path;
    return nullptr;
  }
};

}  // namespace

TEST_F(HostVolume, DepthFirstInNameOrderNodesNewestFirst) {
  File("B/F.TXT", "12345");
  File("A/X/DEEP.TXT");
  File("A/Y.TXT");
  // More than 65535 bytes, so a size cut to 16 bits would show.
  File("ROOT.TXT", std::string(70000, 'r'));
  Dir("EMPTY");
  ASSERT_TRUE(Read());
  // Read as "", \A, \A\X, \B, \EMPTY: each new node goes to the front.
  EXPECT_EQ(DirPaths(vol), (std::vector<std::string>{"\\EMPTY", "\\B", "\\A\\X", "\\A", ""}));
  CatEntryPtr root = Node("");
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"A", "B", "EMPTY", "ROOT.TXT"}));
  for (CatEntryPtr d : Children(vol)) {
    EXPECT_EQ(d->Name.sv(), "");
    EXPECT_EQ(d->Attr, 0);
    EXPECT_EQ(d->Size, 0);
    EXPECT_EQ(d->Date, 0);
    EXPECT_EQ(d->Parent, vol);
  }
  auto rootEntries = Children(root);
  ASSERT_EQ(rootEntries.size(), 4u);
  // A directory's entry in its parent has size -1, while its own node, checked above, has size 0.
  EXPECT_EQ(rootEntries[0]->Size, -1);
  EXPECT_TRUE(rootEntries[0]->Attr & kAttrDirectory);
  EXPECT_EQ(rootEntries[3]->Size, 70000);
  EXPECT_FALSE(rootEntries[3]->Attr & kAttrDirectory);
  EXPECT_EQ(rootEntries[3]->Parent, root);
  EXPECT_EQ(ChildNames(Node("\\A")), (std::vector<std::string>{"X", "Y.TXT"}));
  EXPECT_EQ(ChildNames(Node("\\A\\X")), (std::vector<std::string>{"DEEP.TXT"}));
  EXPECT_TRUE(ChildNames(Node("\\EMPTY")).empty());
  // The walk ends where it began, and the directory line shows its last path.
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\");
  // The shorter last path must blank out what longer ones such as \A\X left on the line.
  EXPECT_EQ(ScrText(k, 15, 24, 43), PadRight("\\EMPTY", 43));
  EXPECT_FALSE(k.cat.OutOfMemory);
}

// Even without files the root gets its node, so a volume that was read has a first child.
TEST_F(HostVolume, EmptyVolumeIsOneEmptyNode) {
  ASSERT_TRUE(Read());
  ASSERT_EQ(DirPaths(vol), (std::vector<std::string>{""}));
  EXPECT_FALSE(vol->FirstChild->FirstChild);
  EXPECT_EQ(vol->Attr, 0x18);
  EXPECT_EQ(vol->Date, 0);
}

TEST_F(HostVolume, MasksSpareDirectoriesAndArchivesAreListed) {
  File("README");
  File("PROG.COM");
  // Members are stored out of order and one matches no mask: they must come out sorted, without
  // A.GIF.
  File("DATA.ARC", ArcBytes({"Z.TXT", "M.EXE", "A.GIF"}));
  File("BAD.ARC", "not an archive");
  File("OLD.ARC/INNER.TXT");  // a directory with an archive's name
  File("KEEP.BAK/X.DOC");     // a directory no include mask matches
  k.set.def.IncludeActive = true;  // built-in list: COM EXE TXT DOC ARC
  ASSERT_TRUE(Read());
  EXPECT_EQ(DirPaths(vol), (std::vector<std::string>{"\\OLD.ARC", "\\KEEP.BAK", "\\DATA.ARC", "\\BAD.ARC", ""}));
  CatEntryPtr root = Node("");
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"BAD.ARC", "DATA.ARC", "KEEP.BAK", "OLD.ARC", "PROG.COM"}));
  EXPECT_EQ(ChildNames(Node("\\DATA.ARC")), (std::vector<std::string>{"M.EXE", "Z.TXT"}));
  auto members = Children(Node("\\DATA.ARC"));
  ASSERT_EQ(members.size(), 2u);
  // The unpacked size, not the three bytes stored.
  EXPECT_EQ(members[0]->Size, 9);
  EXPECT_EQ(members[0]->Date, DosDate(1994, 1, 1));
  EXPECT_TRUE(ChildNames(Node("\\BAD.ARC")).empty());
  auto entries = Children(root);
  ASSERT_GE(entries.size(), 4u);
  // An unreadable archive keeps its entry, marked by this comment, and still gets an empty node.
  EXPECT_EQ(CommentText(*entries[0]), kCorruptedArchive);
  EXPECT_FALSE(entries[1]->Comment);
  EXPECT_FALSE(entries[3]->Comment);  // the directory was never opened as an archive
  EXPECT_EQ(ChildNames(Node("\\OLD.ARC")), (std::vector<std::string>{"INNER.TXT"}));
  EXPECT_EQ(ChildNames(Node("\\KEEP.BAK")), (std::vector<std::string>{"X.DOC"}));
}

TEST_F(HostVolume, ArchiveReadingOff) {
  File("SUB/DATA.ARC", ArcBytes({"A.TXT"}));
  k.set.def.ArchiveRead = false;
  ASSERT_TRUE(Read());
  // With archive reading off the file is still listed, but no node is made for it.
  EXPECT_EQ(DirPaths(vol), (std::vector<std::string>{"\\SUB", ""}));
  EXPECT_EQ(ChildNames(Node("\\SUB")), (std::vector<std::string>{"DATA.ARC"}));
  auto sub = Children(Node("\\SUB"));
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_FALSE(sub[0]->Comment);
}

TEST_F(HostVolume, ArchiveInSubdirectoryGetsItsFullPath) {
  File("SUB/DATA.ARC", ArcBytes({"A.TXT"}));
  ASSERT_TRUE(Read());
  EXPECT_EQ(DirPaths(vol), (std::vector<std::string>{"\\SUB\\DATA.ARC", "\\SUB", ""}));
  EXPECT_EQ(ChildNames(Node("\\SUB\\DATA.ARC")), (std::vector<std::string>{"A.TXT"}));
}

TEST_F(HostVolume, ReserveReachedBeforeAnEntryDiscardsTheVolume) {
  File("A.TXT");
  File("B.TXT");
  File("SUB/C.TXT");
  // After the first node and its path text exactly the reserve is left.
  k.heap.budget = k.heap.used + kEntryBytes + kCommentBytes + kReadReserve;
  k.Script(Keys().key('q'));
  EXPECT_FALSE(Read());
  EXPECT_TRUE(k.cat.OutOfMemory);
  // The root node was made before the reserve was reached, so it exists but holds nothing.
  EXPECT_TRUE(ChildNames(vol->FirstChild).empty());
  EXPECT_EQ(ScrText(k, 23, 23, 36), "TOO LITTLE MEMORY FOR THIS OPERATION");
  EXPECT_EQ(ReadKey(k.term), 'q');  // the key that dismissed the message still waits
}

TEST_F(HostVolume, MemoryThatRunsDryWhileDescendingNeverEndsTheRun) {
  for (int i = 0; i < 30; ++i) File("D" + std::to_string(i) + "/F.TXT");
  // The root node and its 30 entries use 31 of these 40 entries' worth, path text aside, so memory
  // gives out among the subdirectories.
  k.heap.budget = k.heap.used + kReadReserve + 40 * kEntryBytes;
  k.Script(Keys().key('q'));
  EXPECT_FALSE(Read());
  EXPECT_TRUE(k.cat.OutOfMemory);
  // Giving up must still bring the drive back to its root.
  EXPECT_EQ(GetCurrentDir(k.dos), "D:\\");
}

TEST(ReadVolume, MissingDriveOrPathReadsNothing) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr v = NewEntry(k.heap);
  EXPECT_FALSE(ReadVolume(k, OnScreen(k), v, "Q"));
  // In this mode the argument is a whole path instead of a drive letter.
  k.rd.PathMode = true;
  EXPECT_FALSE(ReadVolume(k, OnScreen(k), v, "C:\\NO\\SUCH\\PATH\\HERE"));
  EXPECT_FALSE(v->FirstChild);
  FreeSubtree(k.heap, v);
}

TEST_F(HostVolume, MemFreeFollowsEveryFewHundredEntriesAndEveryOneWhenShort) {
  for (int i = 0; i < 300; ++i) File("F" + std::to_string(i) + ".TXT");
  // Plenty of memory: the figure was last brought up to date at the 256th
  // entry, not after the 300th.
  ASSERT_TRUE(Read());
  // The 44 entries after the 256th each took kEntryBytes, so the figure shown is that much above
  // what is free now.
  int64_t shownAt256 = MemAvail(k.heap) + 44 * kEntryBytes;
  EXPECT_EQ(k.ui.memFreeText, std::to_string(shownAt256));
  // The first tree goes back to the heap before the new budget is set, and vol is replaced so that
  // TearDown frees a live entry.
  FreeSubtree(k.heap, vol);
  vol = NewEntry(k.heap);
  // Memory runs short on the way: the figure is exact after the last entry.
  k.heap.budget = k.heap.used + kMemFreeExact + 200 * kEntryBytes;
  ASSERT_TRUE(Read());
  EXPECT_EQ(k.ui.memFreeText, std::to_string(MemAvail(k.heap)));
}
