#include <gtest/gtest.h>

#include "browse/info.h"
#include "browse/view.h"
#include "test_view_fixture.h"
#include "ui/primitives.h"
#include "support/builtin_colors.h"

namespace {

std::string TopEdge() { return "\xDA" + std::string(21, '\xC4') + "\xBF"; }

// WORK: holds a subdirectory, a read archive, an archive whose members were
// not read, and a file; ARCH: an empty root directory.
struct ViewFixture : ::testing::Test {
  Kivol k;
  TestCatalog c{k};
  CatEntryPtr work, arch, root, dos, files;
  void SetUp() override {
    arch = c.Volume("ARCH:", 777);
    c.Dir(arch, "ARCH:");
    work = c.Volume("WORK:", 5000);
    root = c.Dir(work, "WORK:");
    dos = c.Dir(work, "WORK:\\DOS");
    files = c.Dir(work, "WORK:\\FILES.ARC");
    c.Subdir(root, "DOS");
    c.File(root, "FILES.ARC");
    c.File(root, "NOARC.ARC");
    c.File(root, "README.TXT");
    c.File(dos, "EDIT.COM");
    c.File(dos, "SYS.COM");
    c.File(files, "M1.TXT");
  }
  // Runs the View command until it waits for a key the script lacks.
  void ViewUntilIdle(const Keys& keys) {
    k.Script(keys);
    EXPECT_THROW(ViewCatalog(k), KeyScriptExhausted);
  }
};

}  // namespace

// All-files order: DOS, FILES.ARC, NOARC.ARC, README.TXT, EDIT.COM, SYS.COM, M1.TXT.

TEST_F(ViewFixture, FirstLevelShowsAllFilesAndTheMenuLines) {
  ViewUntilIdle(Keys());
  EXPECT_EQ(ScrText(k, 1, 1, 19), "     Entries: 7    ");
  EXPECT_EQ(ScrText(k, 2, 1, 23), TopEdge());
  EXPECT_EQ(ScrText(k, 3, 2, 20), "    1. DOS          ");
  EXPECT_EQ(ScrAttr(k, 3, 2), kSelectAttr);
  EXPECT_EQ(ScrText(k, 9, 2, 20), "    7. M1.TXT       ");
  EXPECT_EQ(ScrRowTrim(k, 23), "  Info  Comments  Display-dir  Find  Print  Os-shell  Erase-entry");
  EXPECT_EQ(ScrRowTrim(k, 24).substr(0, 62),
            "  Sort  Write     Volume-list  Next-find    buffer \x1B\x1A comments");
  EXPECT_EQ(ScrText(k, 24, 63), std::string(4, ' ') + "<ESC> to exit ");
  EXPECT_EQ(ScrAttr(k, 24, 67), kHighlightAttr);
  EXPECT_EQ(ScrAttr(k, 23, 3), kHighlightAttr);   // I
  EXPECT_EQ(ScrAttr(k, 23, 4), kMenuAttr);        // n
  EXPECT_EQ(ScrAttr(k, 24, 52), kHighlightAttr);  // left arrow
  EXPECT_EQ(ScrAttr(k, 24, 53), kHighlightAttr);  // right arrow
  EXPECT_EQ(ScrAttr(k, 24, 54), kMenuAttr);
}

TEST_F(ViewFixture, DisplayDirOpensNestedLevelAndEscRestoresParentPage) {
  ViewUntilIdle(Keys().key('d'));
  // WORK:\DOS, one column right and one row lower.
  EXPECT_EQ(ScrText(k, 3, 2, 23), TopEdge());
  EXPECT_EQ(ScrText(k, 4, 3, 20), "    1. EDIT.COM     ");
  EXPECT_EQ(ScrAttr(k, 4, 3), kSelectAttr);
  EXPECT_EQ(ScrText(k, 5, 3, 20), "    2. SYS.COM      ");
  EXPECT_EQ(ScrText(k, 1, 1, 19), "     Entries: 2    ");
}

TEST_F(ViewFixture, LeavingNestedLevelClearsItsBoxAndKeepsParentEntry) {
  const int64_t before = k.heap.used;
  ViewUntilIdle(Keys().ext(Key::Down).key('D').key(Key::Esc));
  EXPECT_EQ(k.heap.used, before);  // both lists given back on the way out
  EXPECT_EQ(ScrText(k, 1, 1, 19), "     Entries: 7    ");
  EXPECT_EQ(ScrText(k, 2, 1, 23), TopEdge());
  EXPECT_EQ(ScrText(k, 4, 2, 20), "    2. FILES.ARC    ");
  EXPECT_EQ(ScrAttr(k, 4, 2), kSelectAttr);
  EXPECT_EQ(ScrAttr(k, 3, 2), kWindowAttr);
  // What the nested box covered outside the parent's box is screen again.
  for (int row = 3; row <= 17; ++row) EXPECT_EQ(ScrText(k, row, 24, 1), " ") << row;
  EXPECT_EQ(ScrText(k, 16, 1, 24), std::string(24, ' '));
  EXPECT_EQ(ScrAttr(k, 16, 5) >> 4, Color(k, ScreenBackground));
}

TEST_F(ViewFixture, DisplayDirOnArchiveShowsItsMembers) {
  ViewUntilIdle(Keys().ext(Key::Down).key('D'));
  EXPECT_EQ(ScrText(k, 4, 3, 20), "    1. M1.TXT       ");
  EXPECT_EQ(ScrText(k, 1, 1, 19), "     Entries: 1    ");
}

TEST_F(ViewFixture, DisplayDirOnMissingNodeSaysSoAndTakesNextKeyAsCommand) {
  ViewUntilIdle(Keys().ext(Key::Down).ext(Key::Down).key('D'));
  EXPECT_EQ(ScrText(k, 23, 26, 30), "I DON'T SEE ANY FILES HERE ...");
  EXPECT_EQ(ScrText(k, 24, 25, 29), "press any key to continue ...");
  EXPECT_EQ(ScrText(k, 4, 2, 20), "    2. FILES.ARC    ");  // no nested box

  ViewUntilIdle(Keys().ext(Key::Down).ext(Key::Down).key('D').key('I'));
  EXPECT_TRUE(k.view.InfoShown);  // the I that dismissed the message
  EXPECT_EQ(ScrText(k, 3, 34, 10), " NOARC.ARC");
}

TEST_F(ViewFixture, DisplayDirOnPlainFileDoesNothing) {
  ViewUntilIdle(Keys().ext(Key::End).ext(Key::Up).ext(Key::Up).ext(Key::Up).key('D'));
  EXPECT_EQ(ScrText(k, 6, 2, 20), "    4. README.TXT   ");
  EXPECT_EQ(ScrAttr(k, 6, 2), kSelectAttr);
  EXPECT_EQ(ScrText(k, 3, 2, 20), "    1. DOS          ");
}

TEST_F(ViewFixture, VolumeListThenDisplayDirOnVolumeShowsRootDirectory) {
  ViewUntilIdle(Keys().key('v'));
  EXPECT_EQ(ScrText(k, 1, 1, 19), "     Entries: 2    ");
  EXPECT_EQ(ScrText(k, 4, 3, 20), "    1. ARCH:        ");
  EXPECT_EQ(ScrText(k, 5, 3, 20), "    2. WORK:        ");

  Kivol& kk = k;
  kk.Script(Keys().key('V').ext(Key::Down).key('D'));
  EXPECT_THROW(ViewCatalog(kk), KeyScriptExhausted);
  // Level 1 all files, level 2 the volumes at (2,2), level 3 WORK: at (3,3).
  EXPECT_EQ(ScrText(k, 4, 3, 23), TopEdge());
  EXPECT_EQ(ScrText(k, 5, 4, 20), "    1. DOS          ");
  EXPECT_EQ(ScrText(k, 8, 4, 20), "    4. README.TXT   ");
  EXPECT_EQ(ScrText(k, 1, 1, 19), "     Entries: 4    ");
}

TEST_F(ViewFixture, DisplayDirOnEmptyRootOfVolumeOpensEmptyLevel) {
  ViewUntilIdle(Keys().key('V').key('D'));  // ARCH: has an empty root directory
  EXPECT_EQ(ScrText(k, 1, 1, 19), "     Entries: 0    ");
  EXPECT_EQ(ScrText(k, 4, 3, 23), TopEdge());
  EXPECT_EQ(ScrText(k, 5, 4, 21), std::string(21, ' '));
}

TEST_F(ViewFixture, SeventhLevelIgnoresVolumeListAndDisplayDir) {
  Keys keys;
  for (int i = 0; i < 6; ++i) keys.key('V');  // levels at columns 2..7
  keys.key('V').key('D');
  ViewUntilIdle(keys);
  EXPECT_EQ(ScrText(k, 8, 7, 23), TopEdge());
  EXPECT_EQ(ScrText(k, 9, 8, 20), "    1. ARCH:        ");
  EXPECT_EQ(ScrAttr(k, 9, 8), kSelectAttr);
  EXPECT_EQ(ScrText(k, 10, 8, 20), "    2. WORK:        ");
  EXPECT_EQ(ScrText(k, 1, 1, 19), "     Entries: 2    ");

  // On the sixth level the same keys still open levels.
  Kivol& kk = k;
  Keys six;
  for (int i = 0; i < 5; ++i) six.key('V');
  six.ext(Key::Down).key('D');
  kk.Script(six);
  EXPECT_THROW(ViewCatalog(kk), KeyScriptExhausted);
  EXPECT_EQ(ScrText(k, 8, 7, 23), TopEdge());
  EXPECT_EQ(ScrText(k, 9, 8, 20), "    1. DOS          ");
}

TEST_F(ViewFixture, NestedListWithTooLittleMemoryKeepsLevel) {
  ViewUntilIdle(Keys());
  // Room for the all-files list but not for the two volumes (4*2+3 = 11).
  k.heap.budget = k.heap.used + 2 + 4 * 7 + 11;
  ViewUntilIdle(Keys().key('V'));
  EXPECT_EQ(ScrText(k, 23, 23, 36), "TOO LITTLE MEMORY FOR THIS OPERATION");
  EXPECT_EQ(ScrText(k, 1, 1, 19), "     Entries: 7    ");
  EXPECT_EQ(ScrText(k, 3, 2, 20), "    1. DOS          ");
}

TEST(ViewCatalog, EmptyCatalogHasNoCurrentEntryAndEscReturns) {
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  const int64_t before = k.heap.used;
  k.Script(Keys().key('C').key('D').key('E').key(',').key('.').ext(Key::F10).key(Key::Esc));
  ViewCatalog(k);
  EXPECT_EQ(ScrText(k, 1, 1, 19), "     Entries: 0    ");
  EXPECT_EQ(ScrText(k, 23, 30, 20), "...deleting files...");
  EXPECT_FALSE(k.view.InfoShown);
  EXPECT_FALSE(k.cat.CatalogChanged);
  EXPECT_EQ(k.heap.used, before);
  EXPECT_TRUE(k.term.headless.script.empty());
  // The list box is cleared when the level is left.
  EXPECT_EQ(ScrText(k, 2, 1, 23), std::string(23, ' '));
}

TEST(ViewCatalog, TooLittleMemoryForAllFilesReturnsAtOnce) {
  Kivol k;
  TestCatalog c(k);
  c.Files(10);
  k.heap.budget = k.heap.used + 4 * 10 + 3;  // exactly 4N+3 is not enough
  k.Script(Keys().key(Key::Esc));
  ViewCatalog(k);
  EXPECT_EQ(k.term.headless.script.size(), 1u);  // no key read
  EXPECT_EQ(ScrText(k, 1, 1, 10), std::string(10, ' '));

  k.heap.budget += 1;
  ViewCatalog(k);
  EXPECT_TRUE(k.term.headless.script.empty());
  EXPECT_EQ(ScrText(k, 1, 1, 20), "     Entries: 10    ");
}

TEST_F(ViewFixture, InfoKeyTogglesBoxAndBoxFollowsTheCursor) {
  ViewUntilIdle(Keys().key('i').ext(Key::Down));
  EXPECT_TRUE(k.view.InfoShown);
  EXPECT_EQ(ScrText(k, 3, 34, 11), " FILES.ARC\xC4");
  EXPECT_EQ(ScrText(k, 4, 41, 5), "WORK ");
  ViewUntilIdle(Keys().key('I'));  // a new View command: box shown again... and hidden by I
  // InfoShown was left set by the interrupted command; I now hides it.
  EXPECT_FALSE(k.view.InfoShown);
  EXPECT_EQ(ScrText(k, 3, 31, 50), std::string(50, ' '));
  EXPECT_EQ(ScrText(k, 13, 31, 50), std::string(50, ' '));
  EXPECT_EQ(ScrAttr(k, 13, 31) >> 4, Color(k, ScreenBackground));
}

// A file name pasted in the View is no keys: its I would show Info, its C
// open Comments and type the rest there. Only a text field takes a paste.
TEST_F(ViewFixture, APastedNameIsNoCommandsButFillsAField) {
  CatEntryPtr dosEntry = FindChild("DOS", root);
  k.ScriptPaste("FILES.ARC");
  k.Script(Keys().key(Key::Esc));
  ViewCatalog(k);
  EXPECT_FALSE(k.view.InfoShown);
  EXPECT_FALSE(dosEntry->Comment);
  EXPECT_FALSE(k.cat.CatalogChanged);
  EXPECT_TRUE(k.term.headless.script.empty());

  // Typed C opens the comment field, which takes the paste.
  k.Script(Keys().key('c'));
  k.ScriptPaste("Box 3");
  k.Script(Keys().enter().key(Key::Esc));
  ViewCatalog(k);
  EXPECT_EQ(CommentText(*dosEntry), "Box 3");
  EXPECT_TRUE(k.cat.CatalogChanged);
}

TEST_F(ViewFixture, BufferKeysCopyAndPasteComments) {
  CatEntryPtr dosEntry = FindChild("DOS", root), arc = FindChild("FILES.ARC", root),
              noarc = FindChild("NOARC.ARC", root), readme = FindChild("README.TXT", root);
  SetComment(k.heap, *dosEntry, "1989 Taxes");
  SetComment(k.heap, *noarc, "old text");
  k.Script(Keys().key(',').ext(Key::Down).key('.').ext(Key::Down).ext(Key::F10).key(Key::Esc));
  ViewCatalog(k);
  EXPECT_EQ(CommentText(*arc), "1989 Taxes");
  EXPECT_EQ(CommentText(*noarc), "1989 Taxes");  // a paste replaces the comment
  EXPECT_TRUE(k.cat.CatalogChanged);

  // Copying from an entry without a comment, then pasting, removes a comment.
  k.cat.CatalogChanged = false;
  k.Script(Keys().ext(Key::End).ext(Key::Up).ext(Key::Up).ext(Key::Up).ext(Key::F9)
               .ext(Key::Up).ext(Key::Right).ext(Key::Up).key('>').key(Key::Esc));
  ViewCatalog(k);
  EXPECT_FALSE(readme->Comment);
  EXPECT_FALSE(noarc->Comment);
  EXPECT_FALSE(arc->Comment);
  EXPECT_TRUE(k.cat.CatalogChanged);
  EXPECT_EQ(k.view.CommentBuffer, "");

  // Copy alone changes nothing; Left copies too.
  k.cat.CatalogChanged = false;
  k.Script(Keys().ext(Key::Left).key(Key::Esc));
  ViewCatalog(k);
  EXPECT_EQ(k.view.CommentBuffer, "1989 Taxes");
  EXPECT_FALSE(k.cat.CatalogChanged);
}

TEST_F(ViewFixture, ErasedEntriesStayListedUntilTheFirstLevelIsLeft) {
  ViewUntilIdle(Keys().ext(Key::End).key('E').key('Y'));
  EXPECT_EQ(ScrText(k, 9, 2, 20), "    7. \xAF" "DELETED\xAE    ");
  EXPECT_EQ(ScrAttr(k, 9, 2), kWindowAttr);
  EXPECT_EQ(ScrAttr(k, 8, 2), kSelectAttr);  // the cursor passed on to SYS.COM
  EXPECT_EQ(ScrText(k, 1, 1, 19), "     Entries: 7    ");
  EXPECT_EQ(CountChildren(files), 1);  // still in the tree
  EXPECT_FALSE(k.cat.CatalogChanged);
}

TEST_F(ViewFixture, LeavingTheViewRemovesEntriesErasedAtAnyLevel) {
  // README.TXT on the first level, M1.TXT inside FILES.ARC; N keeps EDIT.COM.
  k.Script(Keys().ext(Key::Down).key('D').key('E').key('Y').key(Key::Esc)
               .ext(Key::Down).ext(Key::Down).key('E').key('y')
               .ext(Key::Down).key('E').key('N').key(Key::Esc));
  ViewCatalog(k);
  EXPECT_TRUE(k.term.headless.script.empty());
  EXPECT_EQ(CountChildren(files), 0);
  EXPECT_FALSE(FindChild("README.TXT", root));
  EXPECT_TRUE(FindChild("EDIT.COM", dos));
  EXPECT_TRUE(FindChild("FILES.ARC", root));
  EXPECT_TRUE(k.cat.CatalogChanged);
  EXPECT_FALSE(k.view.DeletionsPending);
  EXPECT_EQ(CountAllFiles(k.cat), 5);
}

TEST_F(ViewFixture, AnsweringNoErasesNothing) {
  k.Script(Keys().key('E').key(Key::Esc).ext(Key::Down).key('E').key('N').key(Key::Esc));
  ViewCatalog(k);
  EXPECT_EQ(CountAllFiles(k.cat), 7);
  EXPECT_FALSE(k.cat.CatalogChanged);
}

TEST(ViewCatalog, AutoSortOrdersAllFilesByName) {
  Kivol k;
  TestCatalog c(k);
  c.File(c.Dir(c.Volume("A:"), "A:"), "ZED.TXT");
  c.File(c.Dir(c.Volume("B:"), "B:"), "ALPHA.TXT");
  k.set.def.AutoSort = true;
  k.Script(Keys());
  EXPECT_THROW(ViewCatalog(k), KeyScriptExhausted);
  EXPECT_EQ(ScrText(k, 3, 2, 20), "    1. ALPHA.TXT    ");
  EXPECT_EQ(ScrText(k, 4, 2, 20), "    2. ZED.TXT      ");
  k.set.def.AutoSort = false;
  EXPECT_THROW(ViewCatalog(k), KeyScriptExhausted);
  EXPECT_EQ(ScrText(k, 3, 2, 20), "    1. ZED.TXT      ");
}

TEST_F(ViewFixture, PrintOpensOnlyWhenNoOtherKeyWaits) {
  // P with the next key already typed: no Print box; the next key (I) is
  // the level's next command.
  k.term.kbd.queue.push_back('P');
  k.term.kbd.queue.push_back('I');
  ViewUntilIdle(Keys());
  EXPECT_TRUE(k.view.InfoShown);
  EXPECT_EQ(ScrText(k, 15, 40, 23).find(" Print Catalog "), std::string::npos);

  ViewUntilIdle(Keys().key('p'));
  EXPECT_NE(ScrText(k, 15, 40, 30).find(" Print Catalog "), std::string::npos);
}

// Archives of every format open like ARC ones; a compressed file that holds
// no tar is a plain file. All-files order: LOG.GZ, OLD.ZIP, SRC.ZIP, T.GZ,
// then the members.
TEST(DisplayDirArchives, ByTheNamesExtension) {
  struct {
    int downs;
    const char* entries;  // row 1 after D, or "" when no level opens
    bool message;
  } cases[] = {
      {0, "", false},                      // LOG.GZ: no tar was inside
      {1, "", true},                       // OLD.ZIP: read with Archive-read off
      {2, "     Entries: 2    ", false},   // SRC.ZIP
      {3, "     Entries: 1    ", false},   // T.GZ: a tar was inside
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.downs);
    Kivol k;
    TestCatalog cat{k};
    CatEntryPtr work = cat.Volume("WORK:", 5000);
    CatEntryPtr root = cat.Dir(work, "WORK:");
    for (const char* f : {"LOG.GZ", "OLD.ZIP", "SRC.ZIP", "T.GZ"}) cat.File(root, f);
    CatEntryPtr src = cat.Dir(work, "WORK:\\SRC.ZIP");
    cat.File(src, "MAIN.C");
    cat.Subdir(src, "DOCS");
    cat.File(cat.Dir(work, "WORK:\\SRC.ZIP\\DOCS"), "README");
    cat.File(cat.Dir(work, "WORK:\\T.GZ"), "NOTES.TXT");
    Keys keys;
    for (int i = 0; i < c.downs; ++i) keys.ext(Key::Down);
    k.Script(keys.key('D'));
    EXPECT_THROW(ViewCatalog(k), KeyScriptExhausted);
    EXPECT_EQ(ScrText(k, 23, 26, 30) == "I DON'T SEE ANY FILES HERE ...", c.message);
    EXPECT_EQ(ScrText(k, 1, 1, 19), *c.entries ? c.entries : "     Entries: 8    ");
  }
}
