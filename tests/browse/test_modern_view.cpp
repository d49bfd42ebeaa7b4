// The View on the modern screen: levels in the terminal's whole size with
// real names and columns by the width, the / filter, Find as a list, the
// comment edited in the info box, and a resize in the middle of it all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse/modern_view.h"
#include "browse/sort.h"
#include "catalog/facts.h"
#include "browse/view.h"
#include "support/builtin_colors.h"
#include "support/modern_screen.h"
#include "test_view_fixture.h"

namespace {

const std::string kV = "\u2502", kH = "\u2500";

std::string Rep(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// A row of columns as the reference has it: text, cells, to the right.
struct Col {
  std::string text;
  int cells;
  bool right = false;
};
std::string Row(std::initializer_list<Col> cols) {
  std::string r;
  for (const Col& c : cols) {
    const std::string fit = FitCells(c.text, c.cells);  // cut at a character's edge
    const std::string pad(static_cast<size_t>(c.cells - TextCells(fit)), ' ');
    r += " " + (c.right ? pad + fit : fit + pad);
  }
  return r;
}

// PHOTOS: a folder Größe Übung holding Straße Äpfel.pdf and a Greek name as
// the code page keeps it; WORK: a letter with the user's own comment.
struct Scene {
  Kivol k;
  TestCatalog c{k};
  Snapshots shots;
  CatEntryPtr folder, pdf, greek, letter, workRoot;
  Scene() {
    CatEntryPtr photos = c.Volume("PHOTOS:", 5000);
    CatEntryPtr root = c.Dir(photos, "PHOTOS:");
    CatEntryPtr sub = c.Dir(photos, "PHOTOS:\\GR__E_~1");
    folder = c.File(root, "GR__E_~1", -1, 0, kAttrDirectory, "Gr\x94\xE1" "e \x9A" "bung");
    c.File(root, "README.TXT", 2, Date(2019, 7, 4));
    pdf = c.File(sub, "STRA_E~1.PDF", 1234, Date(2044, 1, 1), kAttrArchive, "Stra\xE1" "e \x8E" "pfel.pdf");
    greek = c.File(sub, "______~1.TXT", 3, Date(1999, 12, 31), kAttrArchive, "\xE4?\xE6\xEE??.txt");
    CatEntryPtr work = c.Volume("WORK:", 100);
    workRoot = c.Dir(work, "WORK:");
    letter = c.File(workRoot, "LETTER.DOC", 10, Date(1989, 6, 7), kAttrArchive, "1989 Taxes");
  }
  static int16_t Date(int y, int m, int d) { return static_cast<int16_t>(((y - 1980) << 9) | (m << 5) | d); }
  void View(int cols, int rows, const Keys& keys) {
    shots.Install(k, cols, rows);
    shots.Script(keys);
    EXPECT_THROW(ViewCatalog(k), KeyScriptExhausted);
  }
  // The entry rows of a picture (rows 5 on), the text inside the frame, trimmed.
  std::vector<std::string> Entries(const CellGrid& f, int count) {
    std::vector<std::string> out;
    for (int r = 5; r < 5 + count; ++r) {
      std::string t = GridText(f, r, 2, f.cols - 2);
      t.erase(t.find_last_not_of(' ') + 1);
      out.push_back(t);
    }
    return out;
  }
};

struct ModernView : ::testing::Test, Scene {};

}  // namespace

// 80 x 25 and 120 x 40: the frame from row 3 to three rows above the bottom,
// the columns by the width, real names where the catalog has them, dates in
// four digits, Volume and Path in the all-files list; the menus of the
// classic View on the two rows above the keys row at the bottom.
TEST_F(ModernView, TheFirstLevelAtTwoSizes) {
  struct Size {
    int cols, rows, name, path;
  } sizes[] = {{80, 25, 14, 23}, {120, 40, 30, 47}};
  for (const Size& s : sizes) {
    Scene t;
    t.View(s.cols, s.rows, Keys());
    const CellGrid& f = t.shots.Last();
    const int inner = s.cols - 2;
    EXPECT_EQ(GridText(f, 3), "\u250C" + kH + " All files " + Rep(kH, inner - 12) + "\u2510") << s.cols;
    EXPECT_EQ(GridText(f, 4), kV + Row({{"Name", s.name}, {"Size", 14, true}, {"Date", 10}, {"Volume", 12}, {"Path", s.path}}) + kV);
    EXPECT_EQ(GridText(f, 5), kV + Row({{"Gr\u00F6\u00DFe \u00DC" "bung", s.name}, {"<DIR>", 14, true}, {"", 10}, {"PHOTOS", 12}, {"/", s.path}}) + kV);
    EXPECT_EQ(GridText(f, 7), kV + Row({{"Stra\u00DFe \u00C4pfel.pdf", s.name}, {"1234", 14, true}, {"2044-01-01", 10}, {"PHOTOS", 12}, {"/Gr\u00F6\u00DFe \u00DC" "bung", s.path}}) + kV);
    EXPECT_EQ(GridText(f, 8, 3, 14), "\u03A3?\u00B5\u03B5??.txt    ");
    // The user's own comment is no name: the 8.3 name stands.
    EXPECT_EQ(GridText(f, 9), kV + Row({{"LETTER.DOC", s.name}, {"10", 14, true}, {"1989-06-07", 10}, {"WORK", 12}, {"/", s.path}}) + kV);
    EXPECT_EQ(FrameAttr(t.k, 5, 3), kSelectAttr);
    EXPECT_EQ(FrameAttr(t.k, 6, 3), kWindowAttr);
    const int bottom = s.rows - 3;
    EXPECT_EQ(GridText(f, bottom), "\u2514" + Rep(kH, inner - 6) + " 1/5 " + kH + "\u2518");
    EXPECT_EQ(GridRowTrim(f, bottom + 1), "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry");
    EXPECT_EQ(GridText(f, bottom + 2, 67, 13), "<ESC> to exit");
    EXPECT_EQ(GridRowTrim(f, s.rows), "  / filter  <ENTER> open  F find-list  \u2191\u2193 PgUp PgDn Home End  <ESC> back");
    EXPECT_EQ(GridRowTrim(f, 1), "     Entries: 5");
  }
}

// The keys row names the View's keys while a level shows; back on the
// menu it is what it was before, not keys the menu does not have.
TEST_F(ModernView, TheKeysRowGoesWithTheView) {
  ModernHeadless(k, 100, 30);
  const std::string before = FrameRowTrim(k, 30);
  shots.Install(k, 100, 30);
  shots.Script(Keys().key('d').esc().esc());  // into a directory and out, then out of the View
  ViewCatalog(k);
  ASSERT_GE(shots.shots.size(), 2u);
  EXPECT_EQ(GridRowTrim(shots.shots[1], 30), "  / filter  <ENTER> open  F find-list  \u2191\u2193 PgUp PgDn Home End  <ESC> back");
  EXPECT_EQ(FrameRowTrim(k, 30), before);
}

// The filter as it is typed: real names and 8.3 names, case-blind; ENTER
// keeps it (the frame says so), ESC in the list clears it, ESC again leaves.
TEST_F(ModernView, TheFilterAsItIsTyped) {
  View(80, 25, Keys().key('/').chars(U"\u00C4P").enter().ext(Key::Down).esc());
  // The waits: the level, "/", "Ä", "P" typed, the level filtered, after Down.
  ASSERT_GE(shots.shots.size(), 5u);
  EXPECT_EQ(GridText(shots.shots[2], 5, 2, 16), " Stra\u00DFe \u00C4pfel.p ");  // the name's 14 cells at 80
  EXPECT_EQ(Entries(shots.shots[2], 2)[1], "");
  EXPECT_EQ(GridRowTrim(shots.shots[2], 1), "     Entries: 5   shown: 1");
  EXPECT_EQ(GridText(shots.shots[3], 24, 1, 6), "  /\u00C4P ");
  EXPECT_NE(GridText(shots.shots[4], 22).find(" /\u00C4P 1/1 "), std::string::npos);
  // ESC: all five again, the cursor on the entry it was on.
  const CellGrid& f = shots.Last();
  EXPECT_EQ(GridText(f, 7, 2, 16), " Stra\u00DFe \u00C4pfel.p ");
  EXPECT_EQ(f.At(7, 3).attr, kSelectAttr);
  EXPECT_EQ(GridRowTrim(f, 1), "     Entries: 5");
}

// F asks as the classic Find asks, then opens a level of every match with
// Volume and Path; ENTER on a match opens its directory, the cursor on it.
TEST_F(ModernView, FindAsAListAndEnterOnAMatch) {
  View(120, 40, Keys().key('f').key('f').text("*.TXT").enter().ext(Key::Down).enter());
  const CellGrid& found = shots.shots[shots.shots.size() - 2];
  EXPECT_EQ(GridText(found, 3, 1, 16), "\u250C" + kH + " Found: *.TXT ");
  std::vector<std::string> rows = Entries(found, 3);
  EXPECT_EQ(GridText(found, 5, 2, 12), " README.TXT ");
  EXPECT_EQ(GridText(found, 6, 2, 12), " \u03A3?\u00B5\u03B5??.txt ");
  EXPECT_NE(rows[1].find("PHOTOS       /Gr\u00F6\u00DFe \u00DC" "bung"), std::string::npos);
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(GridRowTrim(found, 1), "     Entries: 2");
  const CellGrid& dir = shots.Last();
  EXPECT_EQ(GridText(dir, 3, 1, 23), "\u250C" + kH + " PHOTOS:/Gr\u00F6\u00DFe \u00DC" "bung ");
  EXPECT_EQ(GridText(dir, 6, 2, 12), " \u03A3?\u00B5\u03B5??.txt ");
  EXPECT_EQ(dir.At(6, 3).attr, kSelectAttr);  // the match is the current entry
  EXPECT_EQ(dir.At(5, 3).attr, kWindowAttr);
}

// A comment typed with accents in the info box: the code page's characters
// stored, others refused with a note; the info box shows the real name.
TEST_F(ModernView, AccentedTypingIntoAComment) {
  View(120, 40, Keys().ext(Key::End).key('c').ext(Key::AltC).chars(U"Gr\u00FC\u00DF\u20ACe").enter());
  EXPECT_EQ(CommentText(*letter), "Gr\x81\xE1" "e");
  EXPECT_TRUE(k.cat.CatalogChanged);
  const CellGrid& f = shots.Last();
  EXPECT_EQ(GridText(f, 3, 71, 8), "\u250C" + kH + " Info ");
  EXPECT_EQ(GridText(f, 4, 72, 20), " Name  : LETTER.DOC ");
  EXPECT_EQ(GridText(f, 10, 73, 6), "Gr\u00FC\u00DF" "e ");
  // The note stood while the editor waited after the €.
  bool noted = false;
  for (const CellGrid& g : shots.shots) noted |= GridRowTrim(g, 40) == " \"\u20AC\" CANNOT BE KEPT IN THIS CATALOG";
  EXPECT_TRUE(noted);
}

// A resize in the middle of the View and of its Sort dialog: the list is
// laid out at the new size at once, the dialog stands at the new centre.
TEST_F(ModernView, AResizeInTheMiddleOfTheViewAndOfADialog) {
  shots.onWait = [this](size_t wait) {
    if (wait == 1) shots.cols = 200, shots.rows = 60;  // in the list
    if (wait == 3) shots.cols = 100, shots.rows = 30;  // in the Sort dialog
  };
  View(120, 40, Keys().ext(Key::Down).key('x').key('s').key('x').key(Key::Esc));
  const CellGrid& big = shots.shots[2];
  ASSERT_EQ(big.cols, 200);
  EXPECT_EQ(GridText(big, 57, 1, 1), "\u2514");  // the frame's foot three rows above the bottom
  EXPECT_EQ(GridText(big, 6, 2, 12), " README.TXT ");
  EXPECT_EQ(big.At(6, 3).attr, kSelectAttr);
  EXPECT_EQ(GridRowTrim(big, 60).substr(0, 10), "  / filter");
  const CellGrid& sort = shots.shots[4];
  ASSERT_EQ(sort.cols, 100);
  // The Sort box of columns 39-70, rows 15-21: ten columns in, two rows down.
  EXPECT_EQ(GridText(sort, 17, 49, 14), "\u250C" + Rep(kH, 12) + " ");
  EXPECT_EQ(GridText(sort, 19, 50, 21), " Sort on which field?");
  EXPECT_EQ(GridText(sort, 27, 1, 1), "\u2514");
  EXPECT_EQ(GridRowTrim(sort, 28), "  Filename   Extension   Path   Date   Size");
}

// Sort by name on the modern screen orders the real names, capitals and
// small letters alike; the classic screen orders the 8.3 names.
TEST_F(ModernView, SortOrdersTheRealNames) {
  c.File(workRoot, "LONGNA~1.TXT", 1, 0, kAttrArchive, "Long name zeta.txt");
  c.File(workRoot, "LONGNA~2.TXT", 1, 0, kAttrArchive, "long name Alpha.txt");
  auto names = [](const EntryList& l) {
    std::vector<std::string> out;
    for (CatEntryPtr e : l.entries) out.emplace_back(e->Name.sv());
    return out;
  };
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  SortList(k, all, 'F', 'A');
  EXPECT_EQ(names(all), (std::vector<std::string>{"GR__E_~1", "LETTER.DOC", "LONGNA~1.TXT", "LONGNA~2.TXT",
                                                  "README.TXT", "STRA_E~1.PDF", "______~1.TXT"}));
  ModernHeadless(k, 80, 25);
  SortList(k, all, 'F', 'A');
  // größe, letter, long name alpha, long name zeta, readme, straße, σ?µε.
  EXPECT_EQ(names(all), (std::vector<std::string>{"GR__E_~1", "LETTER.DOC", "LONGNA~2.TXT", "LONGNA~1.TXT",
                                                  "README.TXT", "STRA_E~1.PDF", "______~1.TXT"}));
  SortList(k, all, 'E', 'A');  // .pdf before .txt, then by name
  EXPECT_EQ(names(all).back(), "______~1.TXT");
  EXPECT_EQ(names(all)[1], "LETTER.DOC");
  FreeEntryList(k.heap, all);
}

// Where the catalog keeps real names as facts, Sort by name orders those,
// folded: letters of any script, whatever the 8.3 names and comments say.
TEST_F(ModernView, SortOrdersTheRealNamesKeptAsFacts) {
  FactsFor(pdf).name = "\u685C\u306E\u82B1_00.pdf";                                          // 桜の花_00.pdf
  FactsFor(greek).name = "\u03A3\u03B7\u03BC\u03B5\u03AF\u03C9\u03C3\u03B5\u03B9\u03C2.txt";  // Σημειώσεις.txt
  FactsFor(letter).name = "Zebra.doc";
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  ModernHeadless(k, 80, 25);
  SortList(k, all, 'F', 'A');
  std::vector<std::string> names;
  for (CatEntryPtr e : all.entries) names.emplace_back(e->Name.sv());
  // größe übung, readme.txt, zebra.doc, σημειώσεις.txt, 桜の花_00.pdf.
  EXPECT_EQ(names, (std::vector<std::string>{"GR__E_~1", "README.TXT", "LETTER.DOC", "______~1.TXT", "STRA_E~1.PDF"}));
  FreeEntryList(k.heap, all);
  DropFacts(pdf);
  DropFacts(greek);
  DropFacts(letter);
}

// Find on a catalog that keeps facts matches the real names as the media
// have them, capitals and small letters alike; the 8.3 names as before.
TEST_F(ModernView, FindMatchesRealNamesKeptAsFacts) {
  FactsFor(pdf).name = "\u685C\u306E\u82B1_00.pdf";                      // 桜の花_00.pdf
  FactsFor(greek).name = "\u03A3\u03B7\u03BC\u03B5\u03AF\u03C9\u03C3\u03B5\u03B9\u03C2.txt";  // Σημειώσεις.txt
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  auto find = [&](const std::string& typed, const std::string& shortText) {
    k.view.SearchReal = typed;
    k.view.SearchText = shortText;
    EntryList found = FoundEntries(k, all, 'F', true);
    std::vector<std::string> names;
    for (CatEntryPtr e : found.entries) names.emplace_back(e->Name.sv());
    FreeEntryList(k.heap, found);
    return names;
  };
  // The 8.3 text as FindList makes it: DEL for what the code page lacks.
  EXPECT_EQ(find("*\u82B1*", "*\x7F*"), (std::vector<std::string>{"STRA_E~1.PDF"}));
  EXPECT_EQ(find("\u03C3\u0397\u039C", "\xE5\x7F\x7F"), (std::vector<std::string>{"______~1.TXT"}));  // σΗΜ: a beginning
  EXPECT_EQ(find("letter", "LETTER"), (std::vector<std::string>{"LETTER.DOC"}));
  EXPECT_TRUE(find("\u6771", "\x7F").empty());
  // "?" stands for one character of a real name, however many bytes it takes.
  EXPECT_EQ(find("???_00.pdf", "???_00.PDF"), (std::vector<std::string>{"STRA_E~1.PDF"}));
  EXPECT_EQ(find("*\u03B9?.txt", "*\x7F?.TXT"), (std::vector<std::string>{"______~1.TXT"}));  // *ι?.txt: ς
  EXPECT_TRUE(find("??_00.pdf", "??_00.PDF").empty());
  FreeEntryList(k.heap, all);
  DropFacts(pdf);
  DropFacts(greek);
}

// Next-find on the modern screen goes on with the Find the list was made
// by: the real names kept as facts are matched as Find's list matched them.
TEST_F(ModernView, NextFindMatchesTheRealNamesAsFindDid) {
  FactsFor(pdf).name = "\u685C\u306E\u82B1_00.pdf";  // 桜の花_00.pdf
  k.view.SearchKind = 'F';
  k.view.SearchText = "*\x7F*";      // *花* as the 8.3 names are searched
  k.view.SearchReal = "*\u82B1*";    // *花*
  // A catalog that keeps facts, its file asked for none.
  struct NoFacts : CatalogBacking {
    bool LoadFacts(CatEntryPtr) override { return false; }
  };
  k.cat.Backing = std::make_unique<NoFacts>();
  View(80, 25, Keys().key('n'));
  ASSERT_GE(shots.shots.size(), 2u);
  // The all-files list: GR__E_~1, README.TXT, STRA_E~1.PDF, ...: N puts the
  // cursor on the third.
  EXPECT_EQ(shots.shots[1].At(7, 3).attr, kSelectAttr);
  EXPECT_EQ(shots.shots[1].At(5, 3).attr, kWindowAttr);
  k.cat.Backing.reset();
  DropFacts(pdf);
}

// Find's Comments on a catalog that keeps facts searches the comment in
// full, as the user wrote it, capitals and small letters alike: characters
// the code page lacks and letters beyond ASCII found.
TEST_F(ModernView, FindSearchesCommentsKeptAsFacts) {
  const std::string comment = "Steuer \u6771\u4EAC Gr\u00FC\u00DFe";  // Steuer 東京 Grüße
  SetComment(k.heap, *letter, CommentRendering(comment));
  FactsFor(letter).comment = comment;
  EntryList all = BuildAllFilesList(k.cat, k.heap);
  struct Case {
    std::string typed, shortText;
    bool found;
  } cases[] = {
      {"\u6771\u4EAC", "\x7F\x7F", true},   // 東京: only in the facts' comment
      {"GR\u00DC\u00DF", "GR\x9A\xE1", true},  // GRÜß: the letters folded
      {"STEUER", "STEUER", true},             // as the tree's comment has it too
      {"\u4EAC\u6771", "\x7F\x7F", false},
  };
  for (const Case& c : cases) {
    k.view.SearchReal = c.typed;
    k.view.SearchText = c.shortText;
    EntryList found = FoundEntries(k, all, 'C', true);
    EXPECT_EQ(found.Count() == 1 && found.entries[0] == letter, c.found) << c.typed;
    EXPECT_LE(found.Count(), 1) << c.typed;
    FreeEntryList(k.heap, found);
  }
  FreeEntryList(k.heap, all);
  DropFacts(letter);
}
