/*
 * Drives the print dialog with scripted keys and checks both the screens it shows and the files it
 * leaves. Keys are queued on a console that copies the screen at each wait, so a test can look
 * back at the box after the dialog has returned and cleared it. Output lands in the fixture's
 * scratch directory, either as a list file or through a printer destination pointed there. The
 * last test skips the box and calls the file name prompt directly.
 */
#include "fixture.h"
#include "ui/primitives.h"
#include "support/builtin_colors.h"

namespace {

// Keeps a copy of the screen each time a screen waits for a key.
struct SnapConsole : HeadlessConsole {
  const Screen* screen = nullptr;
  std::vector<Screen> shots;
  void Poll(std::deque<uint8_t>& q, bool wait) override {
    // The copy is taken before the base class handles the wait, so each shot shows the screen as
    // it stood before the next key was taken. Polls that do not wait leave no shot.
    if (wait && screen) shots.push_back(*screen);
    HeadlessConsole::Poll(q, wait);
  }
};

std::string Row(const Screen& s, int row, int col, int len) {
  std::string t;
  for (int c = col; c < col + len; ++c) t.push_back(static_cast<char>(CellAt(s, row, c).ch));
  return t;
}

// Seven line characters on each side of the 15-character title, plus two corners, make the box's
// 31 columns.
const std::string kH7(7, '\xC4');

struct PrintBox : CatalogFixture {
  SnapConsole con;
  CatEntryPtr file;
  void SetUp() override {
    // The base fixture goes first because the file entry needs root_dir and the layout needs the
    // reset catalog.
    CatalogFixture::SetUp();
    con.screen = &k.term.scr;
    k.term.con = &con;
    file = Add(root_dir, "A.COM", 0, 512, DosDate(1989, 6, 7), "first");
    OnlyItems();
    Layout(1, '*', 1, 12);
  }
  void TearDown() override {
    // con is destroyed before the base fixture's k, so the terminal must let go of it here.
    k.term.con = &k.term.headless;
    CatalogFixture::TearDown();
  }
  // Queues all the keys before the dialog starts, since it runs to its end within this one call.
  // The box's top left corner is at row 15, column 40.
  void Run(const Keys& keys) {
    for (uint8_t c : keys.codes) con.script.push_back(c);
    PrintDialog(k, ListOf({file}), 40, 15);
  }
  void ExpectBoxCleared() {
    for (int r = 15; r <= 21; ++r) {
      EXPECT_EQ(ScrText(k, r, 40, 31), Blanks(31)) << r;
      // The high four bits are the background, which must be back to black. Only the box's first
      // column is checked for it.
      EXPECT_EQ(ScrAttr(k, r, 40) >> 4, 0) << r;
    }
  }
};

TEST_F(PrintBox, DrawsTheBoxAndWaitsForAnAnswer) {
  // Keys that are no answer leave the box waiting, extended keys included.
  Run(Keys().key('x').key('1').ext(68).key(Key::Enter).key('n'));
  // Five keys make five waits, so the extended key has to count as one.
  ASSERT_EQ(con.shots.size(), 5u);
  const Screen& s = con.shots[0];
  EXPECT_EQ(Row(s, 15, 40, 31), "\xDA" + kH7 + " Print Catalog " + kH7 + "\xBF");
  EXPECT_EQ(Row(s, 16, 40, 31), "\xB3 <Y>es - to printer          \xB3");
  EXPECT_EQ(Row(s, 17, 40, 31), "\xB3 <N>o  - abort printing      \xB3");
  EXPECT_EQ(Row(s, 18, 40, 31), "\xB3 <D>isk- to ASCII disk file  \xB3");
  EXPECT_EQ(Row(s, 19, 40, 31), "\xB3" + Blanks(29) + "\xB3");
  EXPECT_EQ(Row(s, 20, 40, 31), "\xB3 CAUTION! Is printer ready?  \xB3");
  EXPECT_EQ(Row(s, 21, 40, 31), "\xC0" + std::string(29, '\xC4') + "\xD9");
  EXPECT_EQ(CellAt(s, 20, 42).attr, 0x9C);  // light red, blinking, on the window background
  EXPECT_EQ(CellAt(s, 20, 50).attr, kWindowAttr);
  EXPECT_EQ(CellAt(s, 16, 45).attr, kWindowAttr);
  EXPECT_EQ(Row(s, 24, 65, 14), "<ESC> to abort");
  EXPECT_EQ(Row(s, 23, 1, 80), Blanks(80));
  // The fifth shot was taken after Enter had been ignored and before the n was read.
  EXPECT_EQ(Row(con.shots[4], 19, 41, 29), Blanks(29));  // no name was asked for
  ExpectBoxCleared();
  EXPECT_FALSE(std::filesystem::exists(dir / "CATALOG.LST"));
}

TEST_F(PrintBox, DiskAndEnterWritesTheDefaultListFile) {
  k.cat.CatalogFileName = "C:\\DATA\\CATALOG.CAT";
  Run(Keys().key('d').enter());
  // The last wait was for the Enter that accepts the default name, so this shot still has the
  // prompt on it.
  const Screen& s = con.shots.back();  // the name prompt
  EXPECT_EQ(Row(s, 19, 40, 31), "\xB3    file -> " + Blanks(17) + "\xB3");
  EXPECT_EQ(Row(s, 20, 40, 31), "\xB3   " "  <ENTER> = CATALOG.LST" + Blanks(3) + "\xB3");
  EXPECT_EQ(k.prn.PrintFileName, "CATALOG.LST");
  EXPECT_EQ(ReadAll((dir / "CATALOG.LST").string()),
            Lines({"CATALOG LIST of C:\\DATA\\CATALOG.CAT" + Blanks(9) + " DATE: 6/7/1989", "       Page 1",
                   "Filename     ", "-------------", "A.COM        "}));
  EXPECT_FALSE(k.prn.PrintToFile);
  ExpectBoxCleared();
}

TEST_F(PrintBox, PrintingShowsTheFileNameAndAFailureIsReported) {
  // The directory nodir does not exist, so the list file cannot be created. The final blank
  // answers the error message.
  Run(Keys().key('D').text("nodir/x").enter().key(' '));
  const Screen& s = con.shots.back();  // the message about the list file
  EXPECT_EQ(Row(s, 19, 41, 26), "        Printing...       ");
  // Column 49 is the P of Printing, after eight blanks from column 41; 0x80 adds blinking.
  EXPECT_EQ(CellAt(s, 19, 49).attr, kWindowAttr | 0x80);
  EXPECT_EQ(Row(s, 20, 41, 26), "        NODIR/X.LST" + Blanks(7));
  EXPECT_NE(Row(s, 23, 1, 80).find("CANNOT CREATE LIST FILE NODIR/X.LST"), std::string::npos);
  // An empty script shows that the message took the last key.
  EXPECT_TRUE(con.script.empty());
  ExpectBoxCleared();
}

TEST_F(PrintBox, GivingUpPrintsNothing) {
  // With the printer sent to a file in the scratch directory, any unwanted printing would show up
  // as a file there.
  k.prn.printerDest = (dir / "PRN").string();
  for (Keys keys : {Keys().key('N'), Keys().esc(), Keys().key('D').esc()}) {
    Run(keys);
    EXPECT_FALSE(k.prn.PrintToFile);
    ExpectBoxCleared();
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // Answering yes does create that file, which proves that the empty directory above was a real
  // result.
  Run(Keys().key('y'));
  EXPECT_EQ(ReadAll((dir / "PRN").string()).substr(0, 16), "CATALOG LIST of ");
}

// The default name is the catalog's name without its path, cut at the first dot: A.B.C gives
// A.LST. A typed name is put in capitals and ends with the first blank or second dot, which it
// keeps, so a.b.c gives A.B. and the rest is dropped. Without a dot it gets .LST, and a leading
// blank gives the default.
TEST_F(PrintBox, ListFileNameRules) {
  struct { std::string catalog; Keys keys; std::string name; bool toFile; } cases[] = {
      {"CATALOG.CAT", Keys().enter(), "CATALOG.LST", true},
      {"CATALOG", Keys().enter(), "CATALOG.LST", true},
      {"C:\\DATA\\HOME.CAT", Keys().enter(), "HOME.LST", true},
      {"/home/user/cats/HOME.CAT", Keys().enter(), "HOME.LST", true},
      {"A.B.C", Keys().enter(), "A.LST", true},
      {"CATALOG.CAT", Keys().text("report").enter(), "REPORT.LST", true},
      {"CATALOG.CAT", Keys().text("report.txt").enter(), "REPORT.TXT", true},
      {"CATALOG.CAT", Keys().text("REPORT.TXT").enter(), "REPORT.TXT", true},
      {"CATALOG.CAT", Keys().text("notes.").enter(), "NOTES.", true},
      {"CATALOG.CAT", Keys().text("my list").enter(), "MY .LST", true},
      {"CATALOG.CAT", Keys().text("a.b.c").enter(), "A.B.", true},
      {"CATALOG.CAT", Keys().text("x.y z").enter(), "X.Y ", true},
      {"CATALOG.CAT", Keys().text("ab.cdefghijk").enter(), "AB.CDEFGHIJK", true},
      {"CATALOG.CAT", Keys().text(" x").enter(), "CATALOG.LST", true},
      {"CATALOG.CAT", Keys().text("report").esc(), "CATALOG.LST", false},
  };
  for (auto& c : cases) {
    k.cat.CatalogFileName = c.catalog;
    // Start from a set flag and an old name, so that the expected values have to come from the
    // call. The Esc case must clear the flag and still replace the name.
    k.prn.PrintToFile = true;
    k.prn.PrintFileName = "OLD.LST";
    for (uint8_t ch : c.keys.codes) con.script.push_back(ch);
    ChooseListFile(k, 40, 19);
    EXPECT_EQ(k.prn.PrintFileName, c.name) << c.catalog;
    EXPECT_EQ(k.prn.PrintToFile, c.toFile) << c.name;
  }
}

}  // namespace
