/*
 * Tests the numbered list box: building entry lists from the catalog tree, drawing a page of
 * twelve lines, and moving the cursor. A typical test fills a catalog in memory, builds a list
 * over it, queues keys with Script and calls SelectEntry, which handles the movement keys itself
 * and returns at a command key. The outcome is read back from the screen cells, the position
 * variable and the view state. Position and highlight carry over from one call to the next, so the
 * order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <set>

#include "browse/list_box.h"
#include "test_view_fixture.h"
#include "ui/primitives.h"
#include "ui/video.h"
#include "support/builtin_colors.h"

namespace {

// A horizontal frame line is 23 cells wide: two corners and 21 fill cells, the width of 20 cells
// of text and one blank.
std::string Frame(char l, char fill, char r) { return std::string(1, l) + std::string(21, fill) + r; }

// The row of the box (a, b) that shows position i.
int RowOf(int b, int i) { return b + 2 + (i - 1) % 12; }

}  // namespace

// A catalog of n files and the all-files list over it, given back at the end.
struct FilesListed {
  // Members are initialized in the order they are declared here, so k has to come before c, and
  // files before list. With list above files, the list would be built before the files exist.
  Kivol k;
  TestCatalog c{k};
  std::vector<CatEntryPtr> files;
  EntryList list;
  explicit FilesListed(int n) : files(c.Files(n)), list(BuildAllFilesList(k.cat, k.heap)) {}
  // This body runs before the members are destroyed, so k.heap is still there to take the list
  // back.
  ~FilesListed() { FreeEntryList(k.heap, list); }
};

// WORK: is created before ARCH:, and B.TXT before A.TXT, so a list in creation order would fail.
// DOS is listed once, as the subdirectory entry in WORK:'s root; the directory node WORK:\DOS adds
// only its file EDIT.COM.
TEST(EntryListBuild, AllFilesWalksVolumesThenDirectoriesInOrder) {
  Kivol k;
  TestCatalog c(k);
  CatEntryPtr work = c.Volume("WORK:", 5000), arch = c.Volume("ARCH:", 10);
  CatEntryPtr wroot = c.Dir(work, "WORK:"), wdos = c.Dir(work, "WORK:\\DOS");
  CatEntryPtr aroot = c.Dir(arch, "ARCH:");
  c.File(wroot, "B.TXT");
  c.File(wroot, "A.TXT");
  c.Subdir(wroot, "DOS");
  c.File(wdos, "EDIT.COM");
  c.File(aroot, "Z.ARC");
  c.Dir(arch, "ARCH:\\Z.ARC");  // an empty archive adds nothing

  EXPECT_EQ(CountAllFiles(k.cat), 5);
  const int64_t before = k.heap.used;
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  // A list is charged 2 bytes plus 4 for each entry, here 2 + 4 * 5 = 22.
  EXPECT_EQ(k.heap.used - before, 2 + 4 * 5);
  std::vector<std::string> names;
  for (int i = 1; i <= all.Count(); ++i) names.emplace_back(all.At(i)->Name.sv());
  // ARCH: sorts before WORK: under the root.
  EXPECT_EQ(names, (std::vector<std::string>{"Z.ARC", "A.TXT", "B.TXT", "DOS", "EDIT.COM"}));

  // BuildChildList goes one level deep: under the root it gives the two volumes and none of their
  // files.
  EntryList vols = BuildChildList(k.heap, k.cat.Root);
  ASSERT_EQ(vols.Count(), 2);
  EXPECT_EQ(vols.At(1), arch);
  EXPECT_EQ(vols.At(2), work);
  EXPECT_EQ(CountChildren(wroot), 3);
  EXPECT_EQ(CountChildren(nullptr), 0);
  // A null node gives an empty list, which can be freed like the others.
  EntryList none = BuildChildList(k.heap, nullptr);
  EXPECT_EQ(none.Count(), 0);

  FreeEntryList(k.heap, all);
  FreeEntryList(k.heap, vols);
  FreeEntryList(k.heap, none);
  EXPECT_EQ(k.heap.used, before);
  FreeEntryList(k.heap, all);  // a second free gives nothing back twice
  EXPECT_EQ(k.heap.used, before);
}

TEST(EntryListBox, PageLinesAndCountLineCellByCell) {
  FilesListed fl(30);
  Kivol& k = fl.k;
  EntryList& list = fl.list;
  const int a = 3, b = 2;
  // The script has to end with a key that ends the selection. The lower-case letter comes back in
  // upper case.
  k.Script(Keys().key('x'));
  // A negative value sets the starting position, here 7; the call turns it positive.
  int p = -7;
  EXPECT_EQ(SelectEntry(k, list, a, b, InitialMove::None, p), 'X');
  EXPECT_EQ(p, 7);

  EXPECT_EQ(ScrText(k, 1, 1, 20), "     Entries: 30    ");
  EXPECT_EQ(ScrAttr(k, 1, 1), kScreenAttr);
  EXPECT_EQ(ScrText(k, 2, 60, 10), "Mem Free: ");
  // With b = 2 the frame lines are on rows 3 and 16, and the twelve entry lines on rows 4 to 15.
  EXPECT_EQ(ScrText(k, b + 1, a, 23), Frame('\xDA', '\xC4', '\xBF'));
  EXPECT_EQ(ScrText(k, b + 14, a, 23), Frame('\xC0', '\xC4', '\xD9'));
  for (int i = 1; i <= 12; ++i) {
    int row = RowOf(b, i);
    EXPECT_EQ(ScrText(k, row, a, 1), "\xB3");
    EXPECT_EQ(ScrText(k, row, a + 22, 1), "\xB3");
    EXPECT_EQ(ScrText(k, row, a + 21, 1), " ");
    EXPECT_EQ(ScrAttr(k, row, a), kWindowAttr);
  }
  // The number is right-aligned in five cells and followed by a point and a blank; the name is
  // filled up to make 20 cells.
  EXPECT_EQ(ScrText(k, RowOf(b, 7), a + 1, 20), "    7. F0007.TXT    ");
  EXPECT_EQ(ScrText(k, RowOf(b, 12), a + 1, 20), "   12. F0012.TXT    ");
  // The command key leaves the current line without highlight.
  for (int col = a + 1; col <= a + 20; ++col) EXPECT_EQ(ScrAttr(k, RowOf(b, 7), col), kWindowAttr);

  // While waiting for the key, the line was highlighted: place again and look.
  PlaceCursor(k, a, b, list, p);
  for (int col = a + 1; col <= a + 20; ++col) EXPECT_EQ(ScrAttr(k, RowOf(b, 7), col), kSelectAttr);
  EXPECT_EQ(ScrAttr(k, RowOf(b, 6), a + 1), kWindowAttr);
  EXPECT_EQ(k.view.LastHighlighted, 7);
}

TEST(EntryListBox, ShortListLeavesBlankFrameRowsAndEmptyListHasNoCursor) {
  FilesListed fl(3);
  Kivol& k = fl.k;
  EntryList& list = fl.list;
  k.Script(Keys().key(Key::Esc));
  int p = -1;
  SelectEntry(k, list, 1, 1, InitialMove::None, p);
  EXPECT_EQ(ScrText(k, RowOf(1, 3), 2, 20), "    3. F0003.TXT    ");
  EXPECT_EQ(ScrText(k, RowOf(1, 4), 1, 23), "\xB3" + std::string(21, ' ') + "\xB3");

  Kivol e;
  ResetCatalog(e.cat, e.heap, e.set.def.DefaultCatalog);
  EntryList empty = BuildAllFilesList(e.cat, e.heap);
  // Down and PgDn have nowhere to go in an empty list: the position ends at 0, and the command key
  // is still returned.
  e.Script(Keys().ext(Key::Down).ext(Key::PgDn).key('c'));
  int q = -1;
  EXPECT_EQ(SelectEntry(e, empty, 1, 1, InitialMove::None, q), 'C');
  EXPECT_EQ(q, 0);
  EXPECT_EQ(ScrText(e, 1, 1, 18), "     Entries: 0   ");
  for (int row = 3; row <= 14; ++row) {
    EXPECT_EQ(ScrText(e, row, 1, 23), "\xB3" + std::string(21, ' ') + "\xB3");
    for (int col = 2; col <= 22; ++col) EXPECT_EQ(ScrAttr(e, row, col), WindowAttr(e));
  }
}

// One cursor movement case. Positions count from 1, and want is 0 when no entry can be selected.
// The text in what also becomes the test's name, so two cases must differ in more than blanks and
// punctuation.
struct MoveCase {
  const char* what;
  int n;
  std::set<int> deleted;
  int start;
  std::vector<uint8_t> scans;  // extended keys pressed before the command key
  int want;                    // position afterwards
};
// GoogleTest finds this function through the argument's type and prints the description instead of
// the raw bytes of the struct.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.what; }

class SelectEntryMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(SelectEntryMoves, LandsOnSelectableEntryOfTheRightPage) {
  const MoveCase& mc = GetParam();
  Kivol k;
  TestCatalog c(k);
  std::vector<CatEntryPtr> files = c.Files(mc.n);
  // Marking changes an entry's name but not its place among its siblings, so position d of the
  // list is still files[d - 1].
  for (int d : mc.deleted) MarkDeleted(files[static_cast<size_t>(d - 1)]);
  EntryList list = BuildAllFilesList(k.cat, k.heap);
  Keys keys;
  for (uint8_t s : mc.scans) keys.ext(s);
  keys.key('Q');
  k.Script(keys);
  int p = -mc.start;
  ASSERT_EQ(SelectEntry(k, list, 1, 1, InitialMove::None, p), 'Q');
  EXPECT_EQ(p, mc.want);
  PlaceCursor(k, 1, 1, list, p);  // the highlight as the next key would see it
  EXPECT_EQ(p, mc.want);
  // First position of the page that holds want: for 26 it is (25 / 12) * 12 + 1 = 25, for 13 it is
  // 13, for 12 it is 1. A want of 0 is checked against the first page.
  int first = mc.want >= 1 ? ((mc.want - 1) / 12) * 12 + 1 : 1;
  // All twelve rows are checked, also those after the last entry, since a highlight left on one of
  // them would be wrong too.
  for (int i = first; i < first + 12; ++i) {
    int row = RowOf(1, i);
    if (i <= mc.n) {
      std::string num = std::to_string(i) + ". ";
      // The number part takes seven cells: 5 gets four blanks in front and 26 gets three. The name
      // or the deleted marker therefore starts in column 9.
      EXPECT_EQ(ScrText(k, row, 2, 7), std::string(7 - num.size(), ' ') + num) << "row " << row;
      if (mc.deleted.count(i)) {
        EXPECT_EQ(ScrText(k, row, 9, 9), kDeletedMarker);
      }
    }
    EXPECT_EQ(ScrAttr(k, row, 2), i == mc.want ? kSelectAttr : kWindowAttr) << "row " << row;
  }
  FreeEntryList(k.heap, list);
}

// PgUp and PgDn move by 12 and stop at 1 and N: 2 + 12 + 12 = 26, but 25 + 12 ends at 30. A move
// that lands on a deleted entry goes on in its own direction: PgUp from 26 meets 14 and 13, both
// deleted, and ends at 12. If nothing selectable is left that way, the cursor turns back: End
// meets 30 and 29 and comes back to 28, and Down from 4 onto the deleted 5 stays on 4.
INSTANTIATE_TEST_SUITE_P(
    Paging, SelectEntryMoves,
    ::testing::Values(
        MoveCase{"page of 13 starts at 13", 30, {}, 13, {}, 13},
        MoveCase{"PgUp from 5 to 1", 30, {}, 5, {Key::PgUp}, 1},
        MoveCase{"PgDn from 25 to 30", 30, {}, 25, {Key::PgDn}, 30},
        MoveCase{"PgDn twice from 2", 30, {}, 2, {Key::PgDn, Key::PgDn}, 26},
        MoveCase{"Up on 1 stays", 30, {}, 1, {Key::Up}, 1},
        MoveCase{"End goes to N", 30, {}, 1, {Key::End}, 30},
        MoveCase{"Home from 29", 30, {}, 29, {Key::Home}, 1},
        MoveCase{"Down across page edge", 30, {}, 12, {Key::Down}, 13},
        MoveCase{"Up across page edge", 30, {}, 13, {Key::Up}, 12},
        MoveCase{"start beyond N", 30, {}, 99, {}, 30},
        MoveCase{"Down onto deleted last stays", 5, {5}, 4, {Key::Down}, 4},
        MoveCase{"Down over deleted", 5, {3}, 2, {Key::Down}, 4},
        MoveCase{"Up over deleted", 5, {3}, 4, {Key::Up}, 2},
        MoveCase{"Up over deleted first stays", 5, {1, 2}, 3, {Key::Up}, 3},
        MoveCase{"PgUp onto deleted goes further up", 30, {13, 14}, 26, {Key::PgUp}, 12},
        MoveCase{"PgDn onto deleted goes on down", 30, {14, 15}, 2, {Key::PgDn}, 16},
        MoveCase{"End onto deleted comes back", 30, {29, 30}, 1, {Key::End}, 28},
        MoveCase{"Home onto deleted goes down", 30, {1}, 20, {Key::Home}, 2},
        MoveCase{"all deleted: no cursor", 3, {1, 2, 3}, 1, {Key::Down}, 0}),
    [](const ::testing::TestParamInfo<MoveCase>& i) {
      // GoogleTest accepts only letters, digits and underscores in a test name, so "PgUp from 5 to
      // 1" becomes PgUp_from_5_to_1. The cast is needed because isalnum is undefined for negative
      // char values.
      std::string s = i.param.what;
      for (char& ch : s) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST(SelectEntryKeys, CommandKeysReachTheCaller) {
  // An extended key is returned as its scan code plus 128: Left has scan code 75 and gives 203.
  // Letters come back in upper case, other plain keys as they are.
  struct { Keys keys; uint8_t want; } cases[] = {
      {Keys().ext(Key::F9), 195}, {Keys().ext(Key::F10), 196},
      {Keys().ext(Key::Left), 203}, {Keys().ext(Key::Right), 205},
      {Keys().key('e'), 'E'}, {Keys().key('<'), '<'}, {Keys().key(Key::Esc), 27},
      {Keys().key(Key::Enter), 13},
  };
  for (auto& tc : cases) {
    FilesListed fl(3);
    Kivol& k = fl.k;
    EntryList& list = fl.list;
    k.Script(tc.keys);
    int p = -2;
    EXPECT_EQ(SelectEntry(k, list, 1, 1, InitialMove::None, p), tc.want);
    EXPECT_EQ(p, 2);
    }
}

TEST(SelectEntryKeys, InitialMoveMakesOneStepAndReturns) {
  Kivol k;
  TestCatalog c(k);
  std::vector<CatEntryPtr> f = c.Files(5);
  MarkDeleted(f[2]);
  EntryList list = BuildAllFilesList(k.cat, k.heap);
  int p = -4;
  // Up from 4 passes over the deleted entry 3.
  SelectEntry(k, list, 1, 1, InitialMove::Up, p);  // no key is read
  EXPECT_EQ(p, 2);
  EXPECT_EQ(ScrAttr(k, RowOf(1, 4), 2), kWindowAttr);  // old line unhighlighted
  // Down from 2 gives 3 although that entry is deleted. A caller must place the cursor before
  // using the position as a selected entry.
  SelectEntry(k, list, 1, 1, InitialMove::Down, p);
  EXPECT_EQ(p, 3);  // the next placement passes on to 4
  PlaceCursor(k, 1, 1, list, p);
  EXPECT_EQ(p, 4);
  FreeEntryList(k.heap, list);
}

TEST(EntryListBox, MovesWithinAPageRewriteOnlyTwoLines) {
  FilesListed fl(30);
  Kivol& k = fl.k;
  EntryList& list = fl.list;
  int p = -1;
  k.Script(Keys().key('Q'));
  SelectEntry(k, list, 1, 1, InitialMove::None, p);
  // Marks on lines the moves must not touch, and on the count line.
  FastWrite(k, RowOf(1, 9), 5, 0x4E, "#");
  FastWrite(k, 1, 1, 0x4E, "#");
  k.Script(Keys().ext(Key::Down).ext(Key::Down).ext(Key::Up).key('Q'));
  SelectEntry(k, list, 1, 1, InitialMove::None, p);
  EXPECT_EQ(p, 2);
  EXPECT_EQ(ScrText(k, RowOf(1, 9), 5, 1), "#");
  EXPECT_EQ(ScrText(k, 1, 1, 1), "#");
  EXPECT_EQ(ScrAttr(k, RowOf(1, 3), 2), kWindowAttr);
  // Leaving the page draws the next one in full.
  k.Script(Keys().ext(Key::PgDn).key('Q'));
  SelectEntry(k, list, 1, 1, InitialMove::None, p);
  EXPECT_EQ(p, 14);
  EXPECT_EQ(ScrText(k, 1, 1, 1), " ");
  EXPECT_EQ(ScrText(k, RowOf(1, 21), 2, 20), "   21. F0021.TXT    ");
}

TEST(EntryListBox, PageDrawingStopsWhileAKeyWaits) {
  FilesListed fl(30);
  Kivol& k = fl.k;
  EntryList& list = fl.list;
  for (int row = 1; row <= 16; ++row) FastWrite(k, row, 1, 7, std::string(30, '.'));
  // The key goes into the keyboard queue and not into the script, so it is already waiting when
  // the drawing starts.
  k.term.kbd.queue.push_back('Q');  // typed ahead
  DrawEntryPage(k, list, 1, 1, 13);
  EXPECT_EQ(ScrText(k, 1, 1, 20), "     Entries: 30    ");
  EXPECT_EQ(ScrText(k, 2, 1, 23), Frame('\xDA', '\xC4', '\xBF'));
  EXPECT_EQ(ScrText(k, 3, 2, 20), "   13. F0013.TXT    ");  // the first row, then the key is seen
  EXPECT_EQ(ScrText(k, 4, 1, 23), std::string(23, '.'));
  EXPECT_EQ(ScrText(k, 15, 1, 23), Frame('\xC0', '\xC4', '\xD9'));
  // Drawing looked at the key but did not read it. Left in the queue, it would cut the second
  // drawing short as well.
  k.term.kbd.queue.clear();
  DrawEntryPage(k, list, 1, 1, 13);
  EXPECT_EQ(ScrText(k, 14, 2, 20), "   24. F0024.TXT    ");
}

TEST(EntryListBox, LargePositionsKeepTheLineWithinTheBox) {
  FilesListed fl(1);
  Kivol& k = fl.k;
  EntryList& list = fl.list;
  // A long list, all pointing at the one entry: only the numbering matters.
  list.entries.assign(123456, list.entries[0]);
  FastWrite(k, 1, 1, 7, std::string(80, '.'));
  int p = 123456;
  // No line has the position -12, so PlaceCursor draws the whole page with its count line instead
  // of moving a highlight.
  k.view.LastHighlighted = -12;
  PlaceCursor(k, 1, 1, list, p);
  // The count line is written through column 28, and the dots after it stay.
  EXPECT_EQ(ScrText(k, 1, 1, 30), "     Entries: 123456        ..");
  // 123455 % 12 = 11 puts this position on the last line, row 14. Its number part takes eight
  // cells instead of seven, so the text uses up the blank before the frame, which has to stay in
  // column 23.
  EXPECT_EQ(ScrText(k, RowOf(1, 123456), 2, 22), "123456. F0001.TXT    \xB3");
  // A short count after a long one leaves none of the long one's digits.
  list.entries.assign(1234567, list.entries[0]);
  DrawEntryPage(k, list, 1, 1, 1);
  list.entries.assign(1, list.entries[0]);
  DrawEntryPage(k, list, 1, 1, 1);
  EXPECT_EQ(ScrText(k, 1, 1, 30), "     Entries: 1" + std::string(13, ' ') + "..");
}
