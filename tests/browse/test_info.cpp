/*
 * Tests the info box beside the list, which shows volume, path, size, date and comment of one
 * entry, and the commands that edit or paste comments. ShowInfoBox draws the frames with blank
 * fields, and FillInfoBox then writes the values for a list position, so the two are called in
 * that order. The values come from the entry and from the path text of its directory node, split
 * by SplitPathText. The comment tests run EditComments with scripted keys and check the stored
 * text, the CatalogChanged flag and the simulated heap, whose budget decides whether new storage
 * can be had.
 */
#include <gtest/gtest.h>

#include "browse/info.h"
#include "test_view_fixture.h"
#include "ui/primitives.h"
#include "ui/video.h"
#include "support/builtin_colors.h"

namespace {

// Packs a date as DOS does: years since 1980 from bit 9, the month from bit 5, the day in the low
// five bits. March 5, 1990 is 10 * 512 + 3 * 32 + 5 = 5221. From 2044 on the top bit is set and
// the int16_t is negative.
int16_t DosDate(int year, int month, int day) {
  return static_cast<int16_t>(static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day));
}

// A catalog with two kinds of volume: WORK:, with its free space, and C:\DOS:, whose name contains
// a path and so a second colon. sub and util belong to the same directory: sub is its entry in the
// root's list, util the node that holds its files.
struct InfoFixture : ::testing::Test {
  Kivol k;
  TestCatalog c{k};
  CatEntryPtr work, cdos, root, util, readme, sub, letter;
  void SetUp() override {
    work = c.Volume("WORK:", 123456);
    root = c.Dir(work, "WORK:");
    util = c.Dir(work, "WORK:\\UTIL");
    readme = c.File(root, "README.TXT", 1234, DosDate(1989, 12, 25));
    sub = c.Subdir(root, "UTIL");
    letter = c.File(util, "LETTER.DOC", 98765432, DosDate(1990, 3, 5));
    cdos = c.Volume("C:\\DOS:");
    CatEntryPtr cutil = c.Dir(cdos, "C:\\DOS:\\UTIL");
    c.File(cutil, "X.EXE", 7);
  }
  // Shows the box with the values of entry e (found in list).
  void Fill(const EntryList& list, CatEntryPtr e) {
    // The frames are drawn anew each time, so no value of an earlier entry can remain.
    ShowInfoBox(k);
    // The entry is looked up by its pointer, because its position depends on the sorting. If it is
    // not in the list, the fields stay blank.
    for (int i = 1; i <= list.Count(); ++i)
      if (list.At(i) == e) FillInfoBox(k, list, i);
  }
  // Columns 41 to 80: 39 cells for the value, then the right frame.
  std::string Value(int row) { return ScrText(k, row, 41, 40); }  // to the frame
};

}  // namespace

TEST(PathText, SplitsAtSecondColonWhenThereAreTwo) {
  struct { const char* text; const char* volume; const char* path; } cases[] = {
      {"C:\\DOS:\\UTIL", "C:\\DOS", "\\UTIL"},
      {"C:\\DOS:", "C:\\DOS", ""},
      {"WORK:\\UTIL", "WORK", "\\UTIL"},
      {"WORK:", "WORK", ""},
      {"A:B:C:\\X", "A:B", "C:\\X"},
      {"", "", ""},
  };
  // With one colon the text is cut there, with more at the second one; that colon belongs to
  // neither part. "C:\DOS:\UTIL" gives "C:\DOS" and "\UTIL", and a third colon would stay in the
  // path. An empty text gives two empty parts.
  for (auto& tc : cases) {
    PathParts p = SplitPathText(tc.text);
    EXPECT_EQ(p.volume, tc.volume) << tc.text;
    EXPECT_EQ(p.path, tc.path) << tc.text;
  }
}

TEST_F(InfoFixture, FramesCellByCell) {
  // Dots on row 9, the gap between the two boxes, show that neither of them writes there.
  FastWrite(k, 9, 31, 7, std::string(50, '.'));
  ShowInfoBox(k);
  EXPECT_TRUE(k.view.InfoShown);
  const std::string h48(48, '\xC4');
  EXPECT_EQ(ScrText(k, 3, 31, 50), "\xDA" + h48 + "\xBF");
  EXPECT_EQ(ScrText(k, 4, 31, 50), "\xB3 Volume:" + std::string(40, ' ') + "\xB3");
  EXPECT_EQ(ScrText(k, 5, 31, 10), "\xB3 Path  : ");
  EXPECT_EQ(ScrText(k, 6, 31, 10), "\xB3 Size  : ");
  EXPECT_EQ(ScrText(k, 7, 31, 10), "\xB3 Date  : ");
  EXPECT_EQ(ScrText(k, 8, 31, 50), "\xC0" + h48 + "\xD9");
  EXPECT_EQ(ScrText(k, 9, 31, 50), std::string(50, '.'));  // row 9 is not the box's
  // The tees in columns 33 and 76 meet the inner vertical lines of the comment rows, which leave
  // columns 34 to 75 for the text.
  EXPECT_EQ(ScrText(k, 10, 31, 50),
            "\xDA\xC4\xC2 Comments: " + std::string(31, '\xC4') + "\xC2\xC4\xC4\xC4\xBF");
  for (int row : {11, 12})
    EXPECT_EQ(ScrText(k, row, 31, 50),
              "\xB3\xB0\xB3" + std::string(42, ' ') + "\xB3\xB0\xB0\xB0\xB3");
  std::string bottom = ScrText(k, 13, 31, 50);
  for (int col = 31; col <= 80; ++col) {
    // The bottom line has tees under those two verticals and one more in column 54, where the rows
    // above are blank.
    char want = col == 31 ? '\xC0' : col == 80 ? '\xD9'
              : (col == 33 || col == 54 || col == 76) ? '\xC1' : '\xC4';
    EXPECT_EQ(bottom[static_cast<size_t>(col - 31)], want) << col;
  }
  for (int row = 3; row <= 13; ++row) {
    if (row != 9) {
      EXPECT_EQ(ScrAttr(k, row, 31), kWindowAttr) << row;
    }
  }
}

TEST_F(InfoFixture, FileValues) {
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  Fill(all, letter);
  // The name is written over the top frame line with a blank before it, and the line goes on right
  // after the name.
  EXPECT_EQ(ScrText(k, 3, 34, 25), " LETTER.DOC" + std::string(12, '\xC4') + "\xC4\xC4");
  EXPECT_EQ(Value(4), "WORK" + std::string(35, ' ') + "\xB3");
  EXPECT_EQ(Value(5), "\\UTIL" + std::string(34, ' ') + "\xB3");
  // Sizes are right-aligned in eight cells, which this one fills completely.
  EXPECT_EQ(Value(6).substr(0, 30), "98765432" + std::string(22, ' '));
  // Month and day are filled with a blank and not with a zero.
  EXPECT_EQ(Value(7).substr(0, 10), " 3- 5-1990");
  for (int col = 41; col <= 79; ++col) EXPECT_EQ(ScrAttr(k, 4, col), kWindowAttr) << col;

  Fill(all, readme);
  // The directory text is "WORK:", with nothing after the colon, so the path field is blank.
  EXPECT_EQ(Value(5), std::string(39, ' ') + "\xB3");
  EXPECT_EQ(Value(6).substr(0, 30), "    1234" + std::string(22, ' '));
  EXPECT_EQ(Value(7).substr(0, 10), "12-25-1989");
  // A shorter name leaves the frame line behind it.
  EXPECT_EQ(ScrText(k, 3, 34, 25), " README.TXT" + std::string(14, '\xC4'));
  FreeEntryList(k.heap, all);
}

// The date from the unsigned date word, its year in four digits, from 1980
// to 2107: words of 8000h and above (2044 on) give no negative part.
TEST_F(InfoFixture, DatesOfEveryYearTheWordHolds) {
  const struct {
    int16_t word;
    const char* shown;
  } cases[] = {
      {DosDate(1980, 1, 1), " 1- 1-1980"},   {DosDate(1999, 12, 31), "12-31-1999"},
      {DosDate(2000, 1, 1), " 1- 1-2000"},   {DosDate(2019, 7, 4), " 7- 4-2019"},
      {DosDate(2043, 12, 31), "12-31-2043"}, {DosDate(2044, 1, 1), " 1- 1-2044"},
      {DosDate(2107, 12, 31), "12-31-2107"},
  };
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  for (const auto& c : cases) {
    // The raw word is set directly. For January 1, 2044 it is 8021h, negative as an int16_t; read
    // as unsigned, its upper seven bits give 64, and 1980 + 64 = 2044. Shifted as a signed number
    // it would give a year before 1980.
    readme->Date = c.word;
    Fill(all, readme);
    EXPECT_EQ(Value(7).substr(0, 10), c.shown);
  }
  FreeEntryList(k.heap, all);
}

TEST_F(InfoFixture, VolumeAndSubdirectoryValues) {
  EntryList vols = BuildChildList(k.heap, k.cat.Root);
  // A volume has no directory above it to take a path from, so the volume and path fields stay
  // blank, and its Size is shown as free space.
  Fill(vols, work);
  EXPECT_EQ(Value(4), std::string(39, ' ') + "\xB3");
  EXPECT_EQ(Value(5), std::string(39, ' ') + "\xB3");
  EXPECT_EQ(Value(6).substr(0, 30), "  123456     Free Space       ");
  EXPECT_EQ(Value(7), std::string(39, ' ') + "\xB3");
  Fill(vols, cdos);  // read by complete path: no free space recorded
  EXPECT_EQ(Value(6).substr(0, 23), "       0     Free Space");

  EntryList files = BuildChildList(k.heap, root);
  // A subdirectory shows <DIR> instead of its size of -1, and no date.
  Fill(files, sub);
  EXPECT_EQ(Value(4).substr(0, 5), "WORK ");
  EXPECT_EQ(Value(6).substr(0, 30), "    <DIR>                     ");
  EXPECT_EQ(Value(7).substr(0, 26), std::string(26, ' '));
  FreeEntryList(k.heap, vols);
  FreeEntryList(k.heap, files);
}

TEST_F(InfoFixture, TwoColonPathAndLongValuesKeepTheFrame) {
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  ASSERT_EQ(all.At(1)->Name, "X.EXE");  // under C:\DOS:\UTIL, the first volume
  Fill(all, all.At(1));
  EXPECT_EQ(Value(4), "C:\\DOS" + std::string(33, ' ') + "\xB3");
  EXPECT_EQ(Value(5), "\\UTIL" + std::string(34, ' ') + "\xB3");

  // The path after the colon has 61 characters and is cut to 37, the backslash and 36 letters. The
  // rest must not run over the frame or on to row 6.
  CatEntryPtr deep = c.Dir(work, "WORK:\\" + std::string(60, 'D'));
  CatEntryPtr f = c.File(deep, "F.TXT");
  EntryList list = BuildChildList(k.heap, deep);
  Fill(list, f);
  EXPECT_EQ(Value(5), "\\" + std::string(36, 'D') + "  \xB3");
  EXPECT_EQ(ScrText(k, 6, 31, 1), "\xB3");
  FreeEntryList(k.heap, list);
  FreeEntryList(k.heap, all);
}

TEST_F(InfoFixture, CommentOverTwoRowsAndEmptyComment) {
  std::string text;
  // The letters repeat every 26 characters, so a wrong split between the rows, or a shift, would
  // show.
  for (int i = 0; i < 80; ++i) text.push_back(static_cast<char>('A' + i % 26));
  SetComment(k.heap, *readme, text);
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  Fill(all, readme);
  // 80 characters fill two rows of 40, in columns 35 to 74; columns 34 and 75 stay blank.
  EXPECT_EQ(ScrText(k, 11, 35, 40), text.substr(0, 40));
  EXPECT_EQ(ScrText(k, 12, 35, 40), text.substr(40));
  EXPECT_EQ(ScrAttr(k, 11, 35), kWindowAttr);
  EXPECT_EQ(ScrText(k, 11, 34, 1), " ");
  EXPECT_EQ(ScrText(k, 11, 75, 2), " \xB3");
  // An entry without a comment has to blank both rows, or the text just shown would remain.
  Fill(all, sub);
  EXPECT_EQ(ScrText(k, 11, 35, 40), std::string(40, ' '));
  EXPECT_EQ(ScrText(k, 12, 35, 40), std::string(40, ' '));
  // The text window is the whole work area again.
  EXPECT_EQ(k.term.scr.winX1, 1);
  EXPECT_EQ(k.term.scr.winY2, 24);
  FreeEntryList(k.heap, all);
}

TEST_F(InfoFixture, NothingForPositionBelowOne) {
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  ShowInfoBox(k);
  // 0 is the position an empty list gives. It must not be used to look up an entry, and the box
  // keeps its empty fields.
  FillInfoBox(k, all, 0);
  EXPECT_EQ(ScrText(k, 4, 41, 4), "    ");
  EXPECT_EQ(ScrText(k, 3, 34, 3), std::string(3, '\xC4'));
  FreeEntryList(k.heap, all);
}

// --- The Comments command -------------------------------------------------

namespace {

struct CommentFixture : ::testing::Test {
  Kivol k;
  TestCatalog c{k};
  std::vector<CatEntryPtr> f;
  EntryList list;
  void SetUp() override {
    f = c.Files(4);
    list = BuildAllFilesList(k.cat, k.heap);
  }
  void TearDown() override { FreeEntryList(k.heap, list); }
  // Runs the Comments command on position p with the given keys.
  int Edit(int p, const Keys& keys) {
    k.Script(keys);
    // Place the cursor as the View level does before a command.
    k.view.LastHighlighted = -12;
    // EditComments can move to other entries with PgUp and PgDn and changes pos, so the final
    // position is returned to the test.
    int pos = p;
    PlaceCursor(k, 1, 1, list, pos);
    EditComments(k, list, 1, 1, pos);
    // All keys must have been read; a command that ends early leaves some behind.
    EXPECT_TRUE(k.term.headless.script.empty());
    return pos;
  }
};

}  // namespace

TEST_F(CommentFixture, EnterStoresTextAndShowsTheBox) {
  EXPECT_EQ(Edit(2, Keys().text("Taxes 1989").enter()), 2);
  EXPECT_EQ(CommentText(*f[1]), "Taxes 1989");
  EXPECT_TRUE(k.cat.CatalogChanged);
  EXPECT_TRUE(k.view.InfoShown);
  EXPECT_EQ(ScrText(k, 3, 34, 10), " F0002.TXT");
  // Position 2 is on row 1 + 2 + 1 = 4 of the list box.
  EXPECT_EQ(ScrAttr(k, 4, 2), kSelectAttr);  // the entry being commented
}

TEST_F(CommentFixture, EscKeepsCommentButMarksCatalogChanged) {
  SetComment(k.heap, *f[0], "keep me");
  Edit(1, Keys().text("xyz").esc());
  EXPECT_EQ(CommentText(*f[0]), "keep me");
  // The flag is set although the text stayed the same: here it tells that the command was used,
  // not that a comment differs.
  EXPECT_TRUE(k.cat.CatalogChanged);
}

TEST_F(CommentFixture, PgDnStoresAndMovesOnUntilTheLastEntry) {
  // PgDn stores the text and opens the next entry. On entry 4 there is none, so "d" is stored and
  // the same entry opens again with the cursor at the start; the "e" goes in front.
  int p = Edit(2, Keys().text("b").ext(Key::PgDn).text("c").ext(Key::PgDn)
                      .text("d").ext(Key::PgDn).text("e").enter());
  EXPECT_EQ(p, 4);
  EXPECT_EQ(CommentText(*f[0]), "");
  EXPECT_EQ(CommentText(*f[1]), "b");
  EXPECT_EQ(CommentText(*f[2]), "c");
  EXPECT_EQ(CommentText(*f[3]), "ed");  // edited again at the end, typed in front
  EXPECT_EQ(ScrAttr(k, 3 + 2, 2), kWindowAttr);  // entry 3 no longer highlighted
  EXPECT_EQ(ScrAttr(k, 3 + 3, 2), kSelectAttr);
}

TEST_F(CommentFixture, PgUpPassesOverDeletedEntries) {
  MarkDeleted(f[1]);
  SetComment(k.heap, *f[0], "first");
  // PgUp stores "x" and goes from 3 past the deleted 2 to 1. Editing starts at the front of the
  // old text, so End is needed for the "!" to come after it.
  int p = Edit(3, Keys().text("x").ext(Key::PgUp).ext(Key::End).text("!").enter());
  EXPECT_EQ(p, 1);
  EXPECT_EQ(CommentText(*f[2]), "x");
  EXPECT_EQ(CommentText(*f[0]), "first!");
  EXPECT_FALSE(f[1]->Comment);
  // PgUp on the first entry edits it again.
  EXPECT_EQ(Edit(1, Keys().ext(Key::PgUp).esc()), 1);
}

TEST_F(CommentFixture, EmptyTextRemovesCommentAndCreatesNone) {
  SetComment(k.heap, *f[0], "gone soon");
  const int64_t with = k.heap.used;
  // Alt-C empties the field, and storing an empty text releases the comment's storage instead of
  // keeping a blank one.
  Edit(1, Keys().ext(Key::AltC).enter());
  EXPECT_FALSE(f[0]->Comment);
  EXPECT_EQ(k.heap.used, with - kCommentBytes);
  // Here there is no storage to begin with, and Enter on an empty field must not charge any.
  Edit(2, Keys().enter());
  EXPECT_FALSE(f[1]->Comment);
  EXPECT_EQ(k.heap.used, with - kCommentBytes);
}

TEST_F(CommentFixture, TooLittleMemoryForNewCommentStorage) {
  k.heap.budget = k.heap.used + kCommentBytes;  // 81 free is not more than 81
  Edit(1, Keys().key('Q'));  // the key that would dismiss the message
  EXPECT_EQ(ScrText(k, 23, 23, 36), "TOO LITTLE MEMORY FOR THIS OPERATION");
  EXPECT_FALSE(k.cat.CatalogChanged);
  // The message left Q waiting in the keyboard queue, where the next Edit would take it as typed
  // text.
  k.term.kbd.queue.clear();

  // An entry with storage can be edited; the next one reached with PgDn
  // cannot get new storage.
  SetComment(k.heap, *f[0], "old");
  // Set again because "old" has taken storage in the meantime; once more exactly one comment's
  // bytes are free.
  k.heap.budget = k.heap.used + kCommentBytes;
  // The first entry needs no new storage, so it can be edited. For the second one the shortage
  // shows only when Enter stores the "z": had the message come right after PgDn, the keys behind
  // it would be left in the script.
  Edit(1, Keys().text("n").ext(Key::PgDn).text("z").enter().key('Q'));
  EXPECT_EQ(CommentText(*f[0]), "nold");
  EXPECT_FALSE(f[1]->Comment);
  EXPECT_EQ(ScrText(k, 23, 23, 36), "TOO LITTLE MEMORY FOR THIS OPERATION");
}

TEST(PasteComment, NeedsMemoryOnlyForNewStorage) {
  Kivol k;
  TestCatalog c(k);
  std::vector<CatEntryPtr> f = c.Files(2);
  SetComment(k.heap, *f[0], "had one");
  k.view.CommentBuffer = "pasted";
  // Exactly one comment's bytes are free, which is not enough for new storage but does not matter
  // when an existing comment is replaced.
  k.heap.budget = k.heap.used + kCommentBytes;
  PasteComment(k, f[0]);  // replaces in place
  EXPECT_EQ(CommentText(*f[0]), "pasted");
  EXPECT_TRUE(k.cat.CatalogChanged);

  // Cleared so that the refused paste below can be seen to leave it alone.
  k.cat.CatalogChanged = false;
  k.Script(Keys().key('Q'));
  PasteComment(k, f[1]);
  EXPECT_FALSE(f[1]->Comment);
  EXPECT_FALSE(k.cat.CatalogChanged);
  EXPECT_EQ(ScrText(k, 23, 23, 36), "TOO LITTLE MEMORY FOR THIS OPERATION");

  // Pasting the same text again changes nothing.
  PasteComment(k, f[0]);
  // Unlike the Comments command, a paste sets the flag only when the text differs.
  EXPECT_FALSE(k.cat.CatalogChanged);
}
