// The Read and Write boxes and the save question, driven by scripted keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catfile_util.h"
#include "catalog_dialogs/dialogs.h"
#include "support/screen_test.h"
#include "ui/primitives.h"
#include "ui/video.h"
#include "support/builtin_colors.h"

namespace {

// Keeps every screen shown to the user (the screen is shown whenever the
// system waits for a key).
struct Recorder : HeadlessConsole {
  // Screens pile up over a whole test, in the order shown. No helper clears them, so a search
  // after a second dialog can still find a screen of the first.
  std::vector<Screen> shots;
  void Present(const Screen& s) override {
    shots.push_back(s);
    HeadlessConsole::Present(s);
  }
};

struct DialogTest : ::testing::Test {
  TempDir dir;
  Kivol k;
  Recorder rec;
  // The temporary directory is entered first, because the boxes take bare file names and the tests
  // look for the files under dir.
  void SetUp() override {
    dir.Enter();
    k.term.con = &rec;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  }
  // Only queues the keys. Call it before the dialog, which runs to its end in the same thread;
  // keys left unread stay in front of those queued next.
  void Type(const Keys& keys) {
    for (uint8_t c : keys.codes) rec.script.push_back(c);
  }
  // The first screen shown that has text at (row, col).
  const Screen* ShotWith(int row, int col, const std::string& text) {
    // The result points into rec.shots, which may move when another screen is pushed, so use it
    // before running the next dialog.
    for (const Screen& s : rec.shots) {
      std::string t;
      // Columns count from 1 to 80. Text that would run past column 80 is cut and can then never
      // match: five letters at column 78 give only three to compare.
      for (size_t i = 0; i < text.size() && col + static_cast<int>(i) <= 80; ++i)
        t.push_back(static_cast<char>(CellAt(s, row, col + static_cast<int>(i)).ch));
      if (t == text) return &s;
    }
    return nullptr;
  }
  static std::string Text(const Screen& s, int row, int col, int len) {
    std::string t;
    // Has no stop at column 80 as ShotWith has, so the caller keeps col + len - 1 within 80.
    for (int c = col; c < col + len; ++c) t.push_back(static_cast<char>(CellAt(s, row, c).ch));
    return t;
  }
  // Looks at the screen as it is now, not at the recorded ones. For (17, 8) that is rows 8 to 14
  // and columns 17 to 62.
  void ExpectBoxCleared(int x, int y) {
    for (int r = y; r <= y + 6; ++r) {
      EXPECT_EQ(ScrText(k, r, x, 46), std::string(46, ' ')) << r;
      // Bits 4 to 6 of the attribute are the background, so 0x70 gives 7; the mask drops the blink
      // bit 0x80. Only the first and last columns have their colour checked.
      EXPECT_EQ((ScrAttr(k, r, x) >> 4) & 7, Color(k, ScreenBackground)) << r;
      EXPECT_EQ((ScrAttr(k, r, x + 45) >> 4) & 7, Color(k, ScreenBackground)) << r;
    }
  }
  void MakeChanged() {
    // Attribute 0x18 and size 1 come back in the written file as "24        1", which the Write
    // tests compare byte for byte.
    Append(k, k.cat.Root, "MINE:", 0x18, 1, 0);
    k.cat.CatalogChanged = true;
  }
};

// Every row of a box is 46 characters wide: two border characters and 44 between them.
const std::string kSide = "\xB3" + std::string(44, ' ') + "\xB3";
const std::string kBottom = "\xC0" + std::string(44, '\xC4') + "\xD9";
// The size is right-aligned in nine columns after the attribute. The second entry has no name of
// its own; its path DISK7: stands on the next line, and README.TXT belongs under it.
const std::string kExample = "24   362496 0 FFTDISK7:\r\n0        0 0 TFT\r\nDISK7:\r\n32     1234 4660 FFFREADME.TXT\r\n";

}  // namespace

TEST_F(DialogTest, ReadBoxTakesTheDefaultFile) {
  WriteBytes(dir / "CATALOG.CAT", kExample);
  Type(Keys().enter());
  ReadCatalogDialog(k, 17, 8);

  // The first screen with this title is the one waiting for a name, which is why the input row 11
  // can be expected blank after the arrow.
  const Screen* s = ShotWith(8, 17, "\xDA" + std::string(10, '\xC4') + " Read Catalog from disk ");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Text(*s, 8, 17, 46), "\xDA" + std::string(10, '\xC4') + " Read Catalog from disk " + std::string(10, '\xC4') + "\xBF");
  EXPECT_EQ(Text(*s, 9, 17, 46), kSide);
  // The proposed name is padded to 12 characters, hence the one space after the 11 of CATALOG.CAT.
  EXPECT_EQ(Text(*s, 10, 17, 46), "\xB3  Enter catalog name (default=CATALOG.CAT ) \xB3");
  EXPECT_EQ(Text(*s, 11, 17, 46), "\xB3 -->" + std::string(40, ' ') + "\xB3");
  EXPECT_EQ(Text(*s, 12, 17, 46), kSide);
  EXPECT_EQ(Text(*s, 13, 17, 46), kSide);
  EXPECT_EQ(Text(*s, 14, 17, 46), kBottom);
  EXPECT_EQ(CellAt(*s, 8, 17).attr, kWindowAttr);
  EXPECT_EQ(CellAt(*s, 10, 20).attr, kWindowAttr);
  EXPECT_EQ(Text(*s, 24, 33, 13), "<ESC> to exit");
  EXPECT_EQ(Text(*s, 23, 1, 80), std::string(80, ' '));

  EXPECT_EQ(Dump(k), "DISK7:|24|362496|0|#\n  |0|0|0|DISK7:\n    README.TXT|32|1234|4660|#\n");
  EXPECT_EQ(k.cat.CatalogFileName, "CATALOG.CAT");
  EXPECT_FALSE(k.cat.CatalogChanged);
  ASSERT_NE(ShotWith(13, 27, "Reading catalog from disk..."), nullptr);
  EXPECT_EQ(CellAt(*ShotWith(13, 27, "Reading catalog from disk..."), 13, 27).attr, kWindowAttr | 0x80);
  ExpectBoxCleared(17, 8);
}

TEST_F(DialogTest, ReadUpperCasesTheNameAndFindsTheFile) {
  WriteBytes(dir / "MYCAT", kExample);
  // On a file system that tells case apart, MYCAT is found only because the typed name is
  // upper-cased before the file is opened. No extension is added.
  Type(Keys().text("mycat").enter());
  ReadCatalogDialog(k, 17, 8);
  EXPECT_EQ(k.cat.CatalogFileName, "MYCAT");
  EXPECT_NE(k.cat.Root->FirstChild, nullptr);
}

TEST_F(DialogTest, MissingFileAsksNewFile) {
  // N: the box comes again proposing the name tried; ESC there leaves the
  // empty catalog under that name.
  Type(Keys().text("nofile").enter().text("xN").esc());
  ReadCatalogDialog(k, 17, 8);
  const Screen* q = ShotWith(13, 32, "New File? (Y/N)");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(CellAt(*q, 13, 32).attr, kWindowAttr | 0x80);
  // Input starts six columns into the box, after the border, a space, the arrow and another space:
  // 17 + 6 = 23.
  EXPECT_EQ(Text(*q, 11, 23, 6), "NOFILE");
  // The proposed name starts 31 columns into the box, 17 + 31 = 48, and its six letters are padded
  // to 12.
  EXPECT_NE(ShotWith(10, 48, "NOFILE      )"), nullptr);
  EXPECT_EQ(k.cat.CatalogFileName, "NOFILE");
  EXPECT_EQ(k.cat.Root->FirstChild, nullptr);
  ExpectBoxCleared(17, 8);

  // ESC at once: the empty catalog under the default name.
  Type(Keys().esc());
  ReadCatalogDialog(k, 17, 8);
  // NOFILE was still the current name when this box opened, so the name comes from the default
  // setting and not from the catalog in memory.
  EXPECT_EQ(k.cat.CatalogFileName, "CATALOG.CAT");

  // Y: an empty catalog that keeps the new name.
  Type(Keys().text("nofile").enter().text("Y"));
  ReadCatalogDialog(k, 17, 8);
  EXPECT_EQ(k.cat.CatalogFileName, "NOFILE");
  EXPECT_EQ(k.cat.Root->FirstChild, nullptr);
}

TEST_F(DialogTest, ReadErrorGivesAnEmptyCatalogUnderTheDefaultName) {
  // The last entry has 12x4 where a size belongs. The entries before it are well formed, yet none
  // of them may remain after the error.
  WriteBytes(dir / "BAD.CAT",
             "24   362496 0 FFTDISK7:\r\n0        0 0 TFT\r\nDISK7:\r\n"
             "32     1234 4660 FTFREADME.TXT\r\n32 12x4 4660 FFFB\r\n");
  Type(Keys().text("BAD.CAT").enter().key(' '));  // the key that dismisses the error message
  ReadCatalogDialog(k, 17, 8);
  EXPECT_TRUE(k.cat.CatalogIOError);
  EXPECT_EQ(k.cat.Root->FirstChild, nullptr);
  EXPECT_EQ(k.cat.CatalogFileName, "CATALOG.CAT");
  // The error message takes exactly one key, and no box follows that would need another.
  EXPECT_TRUE(rec.script.empty());
}

TEST_F(DialogTest, ReadWithUnsavedChanges) {
  // kept means that the entries, the changed flag and the file name are all as before; written
  // means that MINE.CAT exists afterwards.
  struct Case { const char* name; Keys keys; bool kept; bool written; };
  const Case cases[] = {
      {"ESC: nothing happens", Keys().esc(), true, false},
      {"N: changes dropped", Keys().text("N").esc(), false, false},
      {"Y: written, then the Read box", Keys().text("Y").enter().esc(), false, true},
      {"Y then ESC in the Write box: Read box all the same", Keys().text("Y").esc().esc(), false, false},
  };
  for (const Case& c : cases) {
    // An earlier case may have written the file, which would make the check for c.written
    // meaningless.
    std::filesystem::remove(dir / "MINE.CAT");
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    k.cat.CatalogFileName = "MINE.CAT";
    MakeChanged();
    Type(Keys(c.keys).text("?"));  // a key no box takes: the last one must stay unread
    ReadCatalogDialog(k, 17, 8);
    EXPECT_EQ(k.cat.Root->FirstChild != nullptr, c.kept) << c.name;
    EXPECT_EQ(k.cat.CatalogChanged, c.kept) << c.name;
    EXPECT_EQ(k.cat.CatalogFileName, c.kept ? "MINE.CAT" : "CATALOG.CAT") << c.name;
    EXPECT_EQ(std::filesystem::exists(dir / "MINE.CAT"), c.written) << c.name;
    EXPECT_EQ(rec.script.size(), 1u) << c.name;
    // The unread "?" would otherwise be the first key of the next case.
    rec.script.clear();
    ExpectBoxCleared(17, 8);
  }
}

TEST_F(DialogTest, SaveQuestionBox) {
  MakeChanged();
  // The a is no answer and is passed over; lastKey below shows that N ended the question. N still
  // returns true, since the caller may go on without saving.
  Type(Keys().text("aN"));
  EXPECT_TRUE(SaveChangesQuestion(k, 17, 8));
  const Screen* s = ShotWith(10, 19, "Changes have been made to the current");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Text(*s, 8, 17, 46), "\xDA" + std::string(44, '\xC4') + "\xBF");
  EXPECT_EQ(Text(*s, 9, 17, 46), kSide);
  EXPECT_EQ(Text(*s, 11, 17, 46), "\xB3 catalog-- do you wish to save it to disk   \xB3");
  EXPECT_EQ(Text(*s, 12, 17, 46), "\xB3 before continuing? (Y/N)" + std::string(19, ' ') + "\xB3");
  EXPECT_EQ(Text(*s, 13, 17, 46), kSide);
  EXPECT_EQ(Text(*s, 14, 17, 46), kBottom);
  // The border is at column 17 and the text starts at 19, so "(Y/N)" begins at column 38 and the
  // space before it does not blink.
  EXPECT_EQ(CellAt(*s, 12, 38).attr, kWindowAttr | 0x80);  // (Y/N) blinks
  EXPECT_EQ(CellAt(*s, 12, 37).attr, kWindowAttr);
  EXPECT_EQ(Text(*s, 24, 34, 14), "<ESC> to abort");
  EXPECT_EQ(k.sh.lastKey, 'N');
  EXPECT_TRUE(k.cat.CatalogChanged);  // the question never clears it
  ExpectBoxCleared(17, 8);

  // Without changes nothing is asked, and the place is cleared all the same.
  k.cat.CatalogChanged = false;
  // The first question has already left the place blank, so something is written there for the
  // second call to clear.
  FastWrite(k, 10, 17, 0x70, std::string(46, 'x'));
  EXPECT_TRUE(SaveChangesQuestion(k, 17, 8));
  ExpectBoxCleared(17, 8);
}

TEST_F(DialogTest, WriteBox) {
  MakeChanged();
  // The label has room for 12 characters and shows only VERYLONGNAME, while Enter must take the
  // whole 16-character name for the file.
  k.cat.CatalogFileName = "VERYLONGNAME.CAT";
  Type(Keys().enter());
  WriteCatalogDialog(k, 32, 15);
  const Screen* s = ShotWith(15, 32, "\xDA" + std::string(10, '\xC4') + " Write Catalog to disk ");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Text(*s, 15, 32, 46), "\xDA" + std::string(10, '\xC4') + " Write Catalog to disk " + std::string(11, '\xC4') + "\xBF");
  EXPECT_EQ(Text(*s, 17, 32, 46), "\xB3 Enter catalog name (default= VERYLONGNAME) \xB3");
  EXPECT_EQ(Text(*s, 18, 32, 5), "\xB3 -->");
  EXPECT_EQ(Text(*s, 24, 33, 13), "<ESC> to exit");
  const Screen* w = ShotWith(20, 42, "Writing catalog to disk...");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Text(*w, 18, 38, 16), "VERYLONGNAME.CAT");
  EXPECT_EQ(CellAt(*w, 18, 38).attr, kWindowAttr);
  EXPECT_EQ(CellAt(*w, 20, 42).attr, kWindowAttr | 0x80);
  EXPECT_EQ(ReadBytes(dir / "VERYLONGNAME.CAT"), "24        1 0 FFFMINE:\r\n");
  EXPECT_FALSE(k.cat.CatalogChanged);
  ExpectBoxCleared(32, 15);

  // A typed name is taken as typed, lower case kept.
  k.cat.CatalogChanged = true;
  // Unlike the Read box, which upper-cases what is typed.
  Type(Keys().text("new.cat").enter());
  WriteCatalogDialog(k, 17, 8);
  EXPECT_EQ(k.cat.CatalogFileName, "new.cat");
  EXPECT_EQ(ReadBytes(dir / "new.cat"), "24        1 0 FFFMINE:\r\n");
  EXPECT_FALSE(k.cat.CatalogChanged);

  // ESC writes nothing.
  k.cat.CatalogChanged = true;
  Type(Keys().text("other.cat").esc());
  WriteCatalogDialog(k, 17, 8);
  EXPECT_EQ(k.cat.CatalogFileName, "new.cat");
  EXPECT_FALSE(std::filesystem::exists(dir / "other.cat"));
  EXPECT_TRUE(k.cat.CatalogChanged);
}

TEST_F(DialogTest, FailedWriteSaysSoAndKeepsTheChanges) {
  // A directory cannot be opened as a file for writing, so the name SUB makes the write fail every
  // time.
  std::filesystem::create_directory(dir / "SUB");
  MakeChanged();
  k.cat.CatalogFileName = "SUB";
  Type(Keys().enter().text("W"));
  WriteCatalogDialog(k, 17, 8);
  const Screen* m = ShotWith(23, 16, " ERROR WRITING THIS CATALOG -- CHANGES NOT SAVED ");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Text(*m, 24, 21, 33), "    press any key to continue ...");
  EXPECT_TRUE(k.cat.CatalogChanged);
  EXPECT_TRUE(k.cat.CatalogIOError);
  EXPECT_TRUE(k.term.kbd.queue.empty() && rec.script.empty());  // the key that dismissed it is taken
  EXPECT_TRUE(std::filesystem::is_directory(dir / "SUB"));

  // Saving before a Read fails: the Read does not go on, the catalog stays.
  Type(Keys().text("Y").enter().text("W"));
  ReadCatalogDialog(k, 17, 8);
  EXPECT_NE(k.cat.Root->FirstChild, nullptr);
  EXPECT_EQ(k.cat.CatalogFileName, "SUB");
  EXPECT_TRUE(k.cat.CatalogChanged);
  // The search covers every screen of this test, so the Read box was not shown at any point in it.
  EXPECT_EQ(ShotWith(8, 17, "\xDA" + std::string(10, '\xC4') + " Read Catalog from disk "), nullptr);

  // And the way out is not offered after a failed save either.
  Type(Keys().text("Y").enter().text("W"));
  // False tells the caller to stop, whereas N above gave true.
  EXPECT_FALSE(SaveChangesQuestion(k, 17, 8));
}

TEST(NewCatalogScreen, SaysOneMomentWhileTheCatalogBeginsAnewUnderTheDefaultName) {
  Kivol k;
  k.set.def.DefaultCatalog = "MY.CAT";
  // The current name differs from the default, so MY.CAT below can only have come from the
  // setting.
  ResetCatalog(k.cat, k.heap, "OTHER.CAT");
  Append(k, k.cat.Root, "V:");
  NewCatalog(k);
  EXPECT_EQ(k.cat.Root->FirstChild, nullptr);
  EXPECT_EQ(k.cat.CatalogFileName, "MY.CAT");
  EXPECT_EQ(ScrText(k, 23, 30, 23), "...one moment please...");
}
