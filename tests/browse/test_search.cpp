#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "browse/ops_fixture.h"
#include "browse/search.h"
#include "browse/view.h"
#include "diskread/walk.h"
#include "support/screen_test.h"
#include "cp437/text.h"

using namespace opsfix;

namespace {

// One directory of files (positions 1..5) and the volume list of three volumes.
struct SearchTest : ::testing::Test {
  Kivol k;
  EntryList files, volumes;
  void SetUp() override {
    Volume a = AddVolume(k, "ARCHIVE:", 50000);
    AddVolume(k, "BIG:", 150000);
    AddVolume(k, "HUGE:", 900000);
    AddFile(k, a.rootDir, "LETTER.DOC", 10, 0, "To the bank");
    AddFile(k, a.rootDir, "README", 10, 0, "1989 Taxes");
    AddFile(k, a.rootDir, "README.TXT", 10);
    AddSubdir(k, a.rootDir, "SUB");
    AddFile(k, a.rootDir, "TAX.DOC", 10, 0, "old TAX form");
    files = ChildrenOf(a.rootDir);
    volumes = ChildrenOf(k.cat.Root);
  }
  int Find(const Keys& keys, int position, const EntryList& list) {
    k.Script(keys);
    int r = FindDialog(k, list, position);
    EXPECT_TRUE(k.term.headless.script.empty()) << "keys left over";
    return r;
  }
};

}  // namespace

TEST_F(SearchTest, FileNameMasks) {
  ASSERT_EQ(Names(files), (std::vector<std::string>{"LETTER.DOC", "README", "README.TXT", "SUB", "TAX.DOC"}));
  struct Case { const char* typed; int want; };
  const Case cases[] = {
      {"read", 2},         // upper-cased, and the beginning of a name matches
      {"*.DOC", 1},        // LETTER.DOC
      {"*.*", 1},
      {"README.", 3},      // beginning-of-name rule, not README itself
      {"???.*", 5},        // "?" is exactly one character each
      {"???.DOC", 5},
      {"*X.*", 5},
      {"S*", 4},           // subdirectory entries are searched by name too
      {"*B", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Find(Keys().key('f').text(c.typed).enter(), 4, files), c.want) << c.typed;
    EXPECT_EQ(k.view.SearchKind, 'F');
    EXPECT_EQ(k.view.SearchText, UpperCase(c.typed));
  }
  EXPECT_EQ(ScrRowTrim(k, 23), "searching filenames for: *B");
}

TEST_F(SearchTest, StarNeedsACharacterLeftAndDotIsNotSpecial) {
  EntryList l = files;
  // "*.*" does not find a name without a dot; "TAX*" finds nothing after TAX.DOC.
  k.view.SearchText = "*.*";
  EXPECT_EQ(SearchList(k, ListOf({l.At(2), l.At(4), l.At(3)}), 0, 'F'), 3);
  k.Script(Keys().esc());
  k.view.SearchText = "README.TXT*";
  EXPECT_EQ(SearchList(k, l, 0, 'F'), 0);  // nothing is left for the "*"
  k.view.SearchText = "README*";
  EXPECT_EQ(SearchList(k, l, 0, 'F'), 3);  // not README itself
}

TEST_F(SearchTest, CommentTextAnywhereInUpperCase) {
  EXPECT_EQ(Find(Keys().key('c').text("tax").enter(), 0, files), 2);  // "1989 Taxes"
  EXPECT_EQ(ScrRowTrim(k, 23), "searching comments for: TAX");
  EXPECT_EQ(SearchList(k, files, 2, 'C'), 5);  // Next-find: "old TAX form"
  EXPECT_EQ(Find(Keys().key('C').text("BANK").enter(), 3, files), 1);
  // Entries without a comment never match, whatever the text.
  k.Script(Keys().esc());
  k.view.SearchText = "README";
  EXPECT_EQ(SearchList(k, files, 0, 'C'), 0);
}

TEST_F(SearchTest, FreeSpaceFindsTheFirstVolumeWithMore) {
  EXPECT_EQ(Find(Keys().key('s').text("100000").enter(), 0, volumes), 2);
  EXPECT_EQ(k.view.SearchKind, 'S');
  EXPECT_EQ(k.view.FreeSpaceWanted, 100000);
  EXPECT_EQ(k.view.SearchText, "100000");
  EXPECT_EQ(SearchList(k, volumes, 2, 'S'), 3);  // Next-find
  EXPECT_EQ(Find(Keys().key('S').text("  1.4E5").enter(), 0, volumes), 2);
  EXPECT_EQ(Find(Keys().key('S').text("150000").enter(), 0, volumes), 3);  // greater, not equal
}

TEST_F(SearchTest, FreeSpaceInAFileListReportsTheAmount) {
  // Subdirectory entries have the directory bit but size -1.
  EXPECT_EQ(Find(Keys().key('S').text("100000").enter().key('x').key(Key::Enter).esc(), 3, files), 0);
  EXPECT_EQ(ScrRowTrim(k, 23), "Entry with greater than   100000 bytes free  not found.");
  EXPECT_EQ(ScrText(k, 24, 54, 23), "press <ESC> to continue");
  EXPECT_EQ(ScrText(k, 24, 1, 53), std::string(53, ' '));
  // -2 is a valid amount: SUB's size -1 is greater.
  EXPECT_EQ(Find(Keys().key('S').text("-2").enter(), 0, files), 4);
}

TEST_F(SearchTest, InvalidFreeSpaceMakesNoSearch) {
  for (const char* typed : {"", "12A", " ", "1.", ".5", "1e", "1E+", "+", "--1", "1 ", "1,5", "1E999"}) {
    k.view.SearchKind = 'F';
    k.view.FreeSpaceWanted = 7;
    EXPECT_EQ(Find(Keys().key('s').text(typed).enter().key('y').esc(), 3, volumes), 0) << '"' << typed << '"';
    EXPECT_EQ(ScrRowTrim(k, 23), "Invalid free space entry");
    EXPECT_EQ(ScrRowTrim(k, 24), std::string(54, ' ') + "press <ESC> to continue");
    EXPECT_EQ(k.view.SearchKind, 0);
    EXPECT_EQ(k.view.FreeSpaceWanted, 0);
  }
}

TEST(ParseFreeSpace, NumbersAsTyped) {
  struct Case { const char* text; double want; };
  const Case valid[] = {{"100000", 100000}, {"   42", 42},   {"-5", -5},     {"+3.5", 3.5},
                        {"1E5", 1e5},       {"2.5e-1", 0.25}, {"1e+3", 1000}, {"007", 7}};
  for (const Case& c : valid) {
    double v = -99;
    EXPECT_TRUE(ParseFreeSpace(c.text, v)) << c.text;
    EXPECT_EQ(v, c.want) << c.text;
  }
  for (const char* bad : {"", "   ", "E5", "5E", "1.2.3", "1e5x", "- 5", "0x10", "5 ", "inf", "nan"}) {
    double v = -99;
    EXPECT_FALSE(ParseFreeSpace(bad, v)) << bad;
    EXPECT_EQ(v, -99) << bad;
  }
}

TEST_F(SearchTest, EscLeavesTheCursorAndTheRememberedSearch) {
  k.view.SearchKind = 'C';
  k.view.SearchText = "TAX";
  EXPECT_EQ(Find(Keys().key('q').esc(), 4, files), 4);  // other keys are ignored
  EXPECT_EQ(ScrRowTrim(k, 23), "search Filenames Comments or Size :");
  // ESC in the text field gives up the Find as well.
  EXPECT_EQ(Find(Keys().key('F').text("RE").esc(), 4, files), 4);
  EXPECT_EQ(Find(Keys().key('S').text("1").esc(), 4, files), 4);
  EXPECT_EQ(k.view.SearchKind, 'C');
  EXPECT_EQ(k.view.SearchText, "TAX");
  // An extended key is one keystroke: F9 (scan code 67, "C") picks nothing.
  EXPECT_EQ(Find(Keys().ext(Key::F9).esc(), 2, files), 2);
}

TEST_F(SearchTest, EmptyMaskDependsOnAnEarlierFreeSpaceSearch) {
  // Nothing typed and no amount ever typed: no search, the cursor goes to the top.
  EXPECT_EQ(Find(Keys().key('F').enter(), 4, files), 0);
  EXPECT_EQ(ScrRowTrim(k, 23), "search Filenames Comments or Size :");
  EXPECT_EQ(Find(Keys().key('S').text("1").enter(), 0, volumes), 1);
  // Now an empty mask matches the first entry.
  EXPECT_EQ(Find(Keys().key('F').enter(), 4, files), 1);
  // An empty comment text matches nothing.
  EXPECT_EQ(Find(Keys().key('C').enter().esc(), 4, files), 0);
  EXPECT_EQ(ScrRowTrim(k, 23), " not found.");
}

TEST_F(SearchTest, NextFindGoesForwardOnlyAndNeverWraps) {
  EXPECT_EQ(SearchList(k, files, 3, 0), 3);  // before any Find: nothing happens
  EXPECT_EQ(Find(Keys().key('F').text("*.DOC").enter(), 3, files), 1);
  EXPECT_EQ(SearchList(k, files, 1, k.view.SearchKind), 5);
  // On the last match: " not found." after the text, only ESC goes on, the
  // cursor stays.
  k.Script(Keys().key(' ').enter().esc());
  EXPECT_EQ(SearchList(k, files, 5, k.view.SearchKind), 5);
  EXPECT_TRUE(k.term.headless.script.empty());
  EXPECT_EQ(ScrRowTrim(k, 23), "*.DOC not found.");
  EXPECT_EQ(ScrText(k, 24, 54, 23), "press <ESC> to continue");
}

TEST_F(SearchTest, KeysTypedBeforeTheNotFoundMessageAreDiscarded) {
  k.view.SearchText = "NOSUCH";
  k.term.kbd.queue.push_back(Key::Esc);  // typed ahead: must not acknowledge the message
  k.Script(Keys().esc());
  EXPECT_EQ(SearchList(k, files, 2, 'F'), 2);
  EXPECT_TRUE(k.term.headless.script.empty());
  EXPECT_TRUE(k.term.kbd.queue.empty());
}

namespace {

// The mask rule written out step by step: the beginning of the name, else
// Step(i, j) over mask and name.
bool RefStep(const std::string& m, size_t i, const std::string& n, size_t j) {
  if (i >= m.size() || j >= n.size()) return i >= m.size() && j >= n.size();
  if (m[i] == '*') {
    for (size_t q = j; q <= n.size(); ++q)
      if (RefStep(m, i + 1, n, q)) return true;
    return false;
  }
  if (m[i] == '?' || m[i] == n[j]) return RefStep(m, i + 1, n, j + 1);
  return false;
}
bool RefMatchMask(const std::string& m, const std::string& n) {
  return n.compare(0, m.size(), m) == 0 || RefStep(m, 0, n, 0);
}

}  // namespace

TEST(SearchMask, AgreesWithTheStepByStepRule) {
  struct Case { const char* mask; const char* name; bool want; };
  const Case cases[] = {
      {"ABC*", "ABC", false}, {"ABC*", "ABCD", true},  {"*.*", "PROG.EXE", true},
      {"*.*", "README", false}, {"*", "", false},      {"*", "A", true},
      {"", "", true},          {"", "X", true},         {"X.C", "X.COM", true},
      {"A**", "AB", true},     {"A**", "A", false},     {"?", "", false},
      {"*A*A", "AAA", true},   {"*A*A", "A", false},   {"a", "A", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefMatchMask(c.mask, c.name), c.want) << c.mask << " " << c.name;
    EXPECT_EQ(SearchMask(c.mask).Matches(c.name), c.want) << c.mask << " " << c.name;
  }
  std::mt19937 rng(11);
  const std::string maskBytes = "AB?*.", nameBytes = "AB.";
  for (int t = 0; t < 200000; ++t) {
    std::string m, n;
    for (int len = rng() % 8; len > 0; --len) m.push_back(maskBytes[rng() % maskBytes.size()]);
    for (int len = rng() % 7; len > 0; --len) n.push_back(nameBytes[rng() % nameBytes.size()]);
    ASSERT_EQ(SearchMask(m).Matches(n), RefMatchMask(m, n)) << '"' << m << "\" \"" << n << '"';
    // The mask filter of disk reading follows the same rule.
    ASSERT_EQ(MatchMask(m, n), RefMatchMask(m, n)) << '"' << m << "\" \"" << n << '"';
  }
}

TEST(SearchAcrossViews, RememberedSearchSurvivesLeavingTheView) {
  Kivol k;
  Volume v = AddVolume(k, "V:", 0);
  for (const char* name : {"A.DOC", "B.TXT", "C.DOC", "D.TXT", "E.DOC"}) AddFile(k, v.rootDir, name);
  k.Script(Keys().key('f').key('f').text("*.doc").enter().ext(Key::Down).ext(Key::Down).key('n').esc());
  ViewCatalog(k);
  EXPECT_EQ(k.view.LastHighlighted, 5);  // A.DOC, then down to C.DOC, N to E.DOC
  // A new View starts at the top; N repeats the search from there.
  k.Script(Keys().key('N').esc());
  ViewCatalog(k);
  EXPECT_EQ(k.view.LastHighlighted, 3);
  EXPECT_EQ(k.view.SearchText, "*.DOC");
}

TEST_F(SearchTest, PromptsForTheTextAfterTheKind) {
  struct Case { char kind; const char* prompt; };
  for (const Case& c : {Case{'f', "enter search string: "}, Case{'C', "enter search string: "},
                        Case{'s', "enter Free Space required: "}}) {
    k.Script(Keys().key(c.kind));
    EXPECT_THROW(FindDialog(k, files, 2), KeyScriptExhausted);  // waiting in the field
    EXPECT_EQ(ScrRowTrim(k, 24), std::string(c.prompt).substr(0, std::string(c.prompt).size() - 1));
    EXPECT_EQ(WhereRow(k.term), 24);
    EXPECT_EQ(WhereCol(k.term), 1 + static_cast<int>(std::string(c.prompt).size()));
    EXPECT_EQ(ScrRowTrim(k, 23), "search Filenames Comments or Size :");
  }
}

TEST_F(SearchTest, FieldsTakeAtMost39And10Characters) {
  Find(Keys().key('F').text(std::string(45, 'q')).enter().esc(), 1, files);
  EXPECT_EQ(k.view.SearchText, std::string(39, 'Q'));
  Find(Keys().key('S').text("123456789012").enter().esc(), 1, volumes);
  EXPECT_EQ(k.view.FreeSpaceText.size(), 10u);
  EXPECT_EQ(k.view.FreeSpaceText.substr(0, 9), "123456789");
}
