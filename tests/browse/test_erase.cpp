/*
 * Tests erasing single entries and deleting whole volumes, from the question on the screen to the
 * changed tree. Erasing has two stages: EraseEntry asks and only marks the entry, and
 * RemoveMarkedEntries, reached in normal use when ViewCatalog ends, takes marked entries out of
 * the tree and gives their memory back. DeletionsPending links the two stages, while
 * CatalogChanged is set by the removal. DeleteVolumes works at once and removes a volume with
 * everything under it. Keys come from a script that has to match the questions asked.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browse/erase.h"
#include "support/reporter.h"
#include "browse/ops_fixture.h"
#include "browse/view.h"
#include "catalog/text_store.h"
#include "files/textfile.h"
#include "support/screen_test.h"
#include "ui/primitives.h"
#include "ui/video.h"
#include "support/builtin_colors.h"

using namespace opsfix;

namespace {

// One volume with an archive that appears twice in the tree: as the file entry arc in the root
// directory, and as the directory node arcDir, which holds its member. The tests rely on the two
// being separate.
struct EraseTest : ::testing::Test {
  Kivol k;
  Volume work;
  CatEntryPtr arcDir, readme, letter, sub, arc, member;
  void SetUp() override {
    work = AddVolume(k, "WORK:", 1000);
    letter = AddFile(k, work.rootDir, "LETTER.DOC", 500, 4242);
    readme = AddFile(k, work.rootDir, "README.TXT", 300, 4243, "read me first");
    sub = AddSubdir(k, work.rootDir, "SUB");
    arc = AddFile(k, work.rootDir, "FILES.ARC", 900);
    arcDir = AppendDirNode(k, work.entry, "WORK:\\FILES.ARC");
    member = AddFile(k, arcDir, "INNER.TXT", 50);
  }
  std::vector<std::string> RootNames() { return Names(ChildrenOf(work.rootDir)); }
};

}  // namespace

TEST_F(EraseTest, YesMarksTheEntryAndKeepsItsComment) {
  // The question takes only Y, N or ESC, in either case; x and the blank are read and ignored.
  k.Script(Keys().key('x').key(' ').key('y'));
  EraseEntry(k, readme);
  EXPECT_EQ(ScrRowTrim(k, 23), " Delete README.TXT, confirm ? : (Y/N)");
  EXPECT_EQ(ScrRowTrim(k, 24), "");
  // The text before "(Y/N)" has 32 characters, so the answer part starts in column 33 and ends in
  // column 37.
  const int yn = 1 + static_cast<int>(std::string(" Delete README.TXT, confirm ? : ").size());
  // 0x80 is the blink bit of a text attribute; the background colour is shifted into the bits
  // below it and the text colour fills the low four.
  EXPECT_EQ(ScrAttr(k, 23, yn), 0x80 | Color(k, MenuBackground) << 4 | Color(k, WindowText));
  EXPECT_EQ(ScrAttr(k, 23, yn + 4), ScrAttr(k, 23, yn));
  EXPECT_EQ(readme->Name.sv(), kDeletedMarker);
  EXPECT_TRUE(IsMarkedDeleted(*readme));
  EXPECT_EQ(readme->Size, 0);
  EXPECT_EQ(readme->Date, 0);
  EXPECT_EQ(CommentText(*readme), "read me first");
  // The mark alone does not count as a change of the catalog; this flag asks for the removal
  // later.
  EXPECT_TRUE(k.view.DeletionsPending);
  EXPECT_FALSE(k.cat.CatalogChanged);  // still in the tree until the View ends
  EXPECT_EQ(readme->Parent, work.rootDir);
}

TEST_F(EraseTest, NoOrEscChangeNothing) {
  // Each pass uses the same entry, which works only because none of the answers changes it.
  for (Keys keys : {Keys().key('n'), Keys().key('q').esc(), Keys().ext(Key::PgDn).key('N')}) {
    k.Script(keys);
    EraseEntry(k, letter);
    EXPECT_TRUE(k.term.headless.script.empty());
    EXPECT_EQ(letter->Name.sv(), "LETTER.DOC");
    EXPECT_EQ(letter->Size, 500);
    EXPECT_EQ(letter->Date, 4242);
    EXPECT_FALSE(k.view.DeletionsPending);
  }
}

TEST_F(EraseTest, DirectoriesAndVolumesCannotBeErased) {
  // The question would be written to this row, so the text shows that none appeared.
  FastWrite(k, 23, 1, 7, "untouched");
  for (CatEntryPtr e : {sub, work.entry}) {
    k.Script(Keys().key('Y'));
    EraseEntry(k, e);
    EXPECT_EQ(k.term.headless.script.size(), 1u);  // no question was asked
    // The unread Y is dropped here, so the next pass starts with its own key only.
    k.term.headless.script.clear();
    EXPECT_FALSE(IsMarkedDeleted(*e));
  }
  EXPECT_EQ(ScrText(k, 23, 1, 9), "untouched");
  EXPECT_FALSE(k.view.DeletionsPending);
}

TEST_F(EraseTest, RemovalFreesMarkedEntriesOnly) {
  EntryList all = ListOf({letter, readme, sub, arc, member});
  k.Script(Keys().key('Y').key('Y'));
  EraseEntry(k, readme);
  EraseEntry(k, arc);  // the archive's own entry, not its members
  // Taken after both erases, so the difference below is what the removal itself gives back.
  const int64_t usedBefore = k.heap.used;
  RemoveMarkedEntries(k, all);
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"LETTER.DOC", "SUB"}));
  EXPECT_EQ(Names(ChildrenOf(arcDir)), (std::vector<std::string>{"INNER.TXT"}));
  // The list loses the removed entries too; otherwise it would still point at freed ones.
  EXPECT_EQ(all.entries, (std::vector<CatEntryPtr>{letter, sub, member}));
  // Two entries and the one comment, that of README.TXT. The list does not count, as ListOf
  // charges nothing for it.
  EXPECT_EQ(usedBefore - k.heap.used, 2 * kEntryBytes + kCommentBytes);
  EXPECT_FALSE(k.view.DeletionsPending);
  EXPECT_TRUE(k.cat.CatalogChanged);
}

TEST_F(EraseTest, LeavingTheViewRemovesTheErasedEntry) {
  // All-files list: FILES.ARC, LETTER.DOC, README.TXT, SUB, INNER.TXT. After
  // the erase the cursor moves on to README.TXT, where N keeps it.
  k.Script(Keys().ext(Key::Down).key('e').key('y').key('E').key('n').esc());
  // The last ESC leaves the View, and only then is LETTER.DOC taken out of the tree.
  ViewCatalog(k);
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"FILES.ARC", "README.TXT", "SUB"}));
  EXPECT_TRUE(k.cat.CatalogChanged);
  EXPECT_FALSE(k.view.DeletionsPending);
}

TEST_F(EraseTest, AnsweringNoInTheViewKeepsTheCatalogUnchanged) {
  // The first ESC answers the question and the View goes on; the second one, with no question
  // open, leaves it.
  k.Script(Keys().key('E').esc().key('e').key('N').esc());
  ViewCatalog(k);
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"FILES.ARC", "LETTER.DOC", "README.TXT", "SUB"}));
  EXPECT_FALSE(k.cat.CatalogChanged);
}

TEST_F(EraseTest, MarkedEntriesFromAnEarlierRunGoOnlyWithTheNextErase) {
  // As a catalog written while entries were marked reads back: under the marker.
  readme->Name.assign(kDeletedMarker);
  // A marker name without an erase in this View does not start a removal.
  k.Script(Keys().esc());
  ViewCatalog(k);
  EXPECT_EQ(ChildrenOf(work.rootDir).Count(), 4);  // nothing erased: kept
  EXPECT_FALSE(k.cat.CatalogChanged);
  // Erasing LETTER.DOC now takes the earlier marked entry with it.
  k.Script(Keys().ext(Key::Down).key('E').key('Y').esc());
  // The removal goes by the marker name and not by who set it, so README.TXT goes together with
  // LETTER.DOC.
  ViewCatalog(k);
  EXPECT_EQ(RootNames(), (std::vector<std::string>{"FILES.ARC", "SUB"}));
  EXPECT_TRUE(k.cat.CatalogChanged);
}

TEST_F(EraseTest, CatalogWrittenWhileMarkedKeepsTheMarkerName) {
  k.Script(Keys().key('Y'));
  EraseEntry(k, readme);
  const std::string path = ::testing::TempDir() + "/marked.cat";
  // Written between the mark and the removal, when the entry is still in the tree under its marker
  // name.
  ASSERT_TRUE(WriteCatalogFile(path, k.cat, *k.dos.files));
  std::stringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  EXPECT_NE(bytes.str().find(kDeletedMarker), std::string::npos);
  EXPECT_EQ(bytes.str().find("README.TXT"), std::string::npos);

  // A second program state, so nothing of the first catalog can stand in for what the file gives.
  Kivol again;
  ResetCatalog(again.cat, again.heap, again.set.def.DefaultCatalog);
  TextReader r;
  ASSERT_TRUE(OpenTextRead(r, path));
  ReadTextCatalog(again.cat, again.heap, r, Quiet());
  ASSERT_FALSE(again.cat.CatalogIOError);
  CatEntryPtr vol = again.cat.Root->FirstChild;
  ASSERT_TRUE(vol);
  CatEntryPtr root = vol->FirstChild;  // WORK: itself
  // The marked entry is still third, where README.TXT stood.
  EXPECT_EQ(Names(ChildrenOf(root)),
            (std::vector<std::string>{"FILES.ARC", "LETTER.DOC", kDeletedMarker, "SUB"}));
  CatEntryPtr marked = ChildrenOf(root).At(3);
  EXPECT_EQ(CommentText(*marked), "read me first");
  // Only the name, size and date were lost with the mark; the comment comes back from the file.
  EXPECT_EQ(marked->Size, 0);

  // All files: FILES.ARC, LETTER.DOC, the marked entry, SUB, INNER.TXT. Up
  // from SUB passes over the marked entry; nothing erased keeps it.
  again.Script(Keys().ext(Key::End).ext(Key::Up).ext(Key::Up).esc());
  // The cursor goes from 5 to 4, then over the marked entry 3 to 2.
  ViewCatalog(again);
  EXPECT_EQ(again.view.LastHighlighted, 2);
  EXPECT_EQ(ChildrenOf(root).Count(), 4);
  // The first View with an erase removes it with the erased entry.
  again.Script(Keys().ext(Key::Down).key('E').key('Y').esc());
  // A new View starts on the first entry again and not on 2, so Down reaches LETTER.DOC.
  ViewCatalog(again);
  EXPECT_EQ(Names(ChildrenOf(root)), (std::vector<std::string>{"FILES.ARC", "SUB"}));
  std::remove(path.c_str());
}

namespace {

// Three volumes with the same content: a root directory and a \SUB directory, each with one file,
// and a comment on the first file only.
struct DeleteVolumesTest : ::testing::Test {
  Kivol k;
  std::vector<CatEntryPtr> vols;
  void SetUp() override {
    for (const char* name : {"ALPHA:", "BETA:", "GAMMA:"}) {
      Volume v = AddVolume(k, name, 1);
      AddFile(k, v.rootDir, "A.TXT", 1, 0, "comment");
      AddFile(k, AppendDirNode(k, v.entry, std::string(name) + "\\SUB"), "B.TXT");
      vols.push_back(v.entry);
    }
  }
  std::vector<std::string> Volumes() { return Names(ChildrenOf(k.cat.Root)); }
  // Runs a whole session, whose keys must include the one that leaves DeleteVolumes. Keys left
  // over mean that it ended too early.
  void Run(const Keys& keys) {
    k.Script(keys);
    DeleteVolumes(k);
    EXPECT_TRUE(k.term.headless.script.empty()) << "keys left over";
  }
};

}  // namespace

TEST_F(DeleteVolumesTest, ShowsTheVolumeListAndItsMenu) {
  k.Script(Keys().ext(Key::Down));
  // The script runs out after Down, and the exception leaves the screen as it was while waiting
  // for the next key. That is how the list and the menu can be examined in mid-session.
  EXPECT_THROW(DeleteVolumes(k), KeyScriptExhausted);
  EXPECT_EQ(ScrRowTrim(k, 23), "   Delete volume");
  EXPECT_EQ(ScrText(k, 24, 65, 13), "<ESC> to exit");
  EXPECT_EQ(ScrText(k, 24, 1, 64), std::string(64, ' '));
  // The box starts at column 28 below row 4: its top line is on row 5, position 2 on row 7 and the
  // bottom line on row 18.
  EXPECT_EQ(ScrText(k, 5, 28, 23), "\xDA" + std::string(21, '\xC4') + "\xBF");
  EXPECT_EQ(ScrText(k, 7, 29, 20), "    2. BETA:        ");
  EXPECT_EQ(ScrAttr(k, 7, 29), kSelectAttr);
  EXPECT_EQ(ScrText(k, 18, 28, 1), "\xC0");
  EXPECT_EQ(ScrText(k, 2, 60, 10), "Mem Free: ");
}

TEST_F(DeleteVolumesTest, YesDeletesTheVolumeWithEverythingUnderIt) {
  const int64_t usedBefore = k.heap.used;
  Run(Keys().ext(Key::Down).key('d').key('y').esc());
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"ALPHA:", "GAMMA:"}));
  EXPECT_TRUE(k.cat.CatalogChanged);
  // The volume, its two directory nodes with their paths, two files, a comment.
  EXPECT_EQ(usedBefore - k.heap.used, 5 * kEntryBytes + 3 * kCommentBytes);
  // Position 2 was BETA:, and the volume after it moves up into its place.
  EXPECT_EQ(k.view.LastHighlighted, 2);  // the position number stays: now GAMMA:
  EXPECT_EQ(ScrText(k, 7, 29, 20), "    2. GAMMA:       ");
}

TEST_F(DeleteVolumesTest, ConfirmQuestionAndItsAnswers) {
  // ESC at the question: nothing deleted, Delete-volumes ends at once.
  Run(Keys().key('D').esc());
  EXPECT_EQ(ScrRowTrim(k, 23), "delete ALPHA:Confirm? (Y/N)");
  // "delete ALPHA:" has 13 characters, so the blinking part starts in column 14.
  const int at = 1 + 13;
  EXPECT_EQ(ScrAttr(k, 23, at), 0x80 | Color(k, MenuBackground) << 4 | Color(k, MenuText));
  // Any other answer returns to the list; an extended key is one answer.
  Run(Keys().key('D').key('n').key('D').key('x').key('D').ext(Key::F10).key('Y').esc());
  // The Y after F10 reaches the list, where it does nothing. Had F10 not counted as an answer,
  // that Y would have deleted ALPHA:.
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"ALPHA:", "BETA:", "GAMMA:"}));
  EXPECT_FALSE(k.cat.CatalogChanged);
}

TEST_F(DeleteVolumesTest, DeletingTheLastAndTheOnlyVolume) {
  Run(Keys().ext(Key::End).key('D').key('Y').esc());
  EXPECT_EQ(Volumes(), (std::vector<std::string>{"ALPHA:", "BETA:"}));
  // Position 3 no longer exists, so the cursor falls back to the new last position.
  EXPECT_EQ(k.view.LastHighlighted, 2);  // on the new last volume
  // Deletes both remaining volumes from position 1; the third D meets an empty list.
  Run(Keys().key('D').key('Y').key('D').key('Y').key('D').esc());
  EXPECT_TRUE(Volumes().empty());
  EXPECT_EQ(ScrText(k, 1, 1, 16), "     Entries: 0 ");
  EXPECT_EQ(ScrText(k, 6, 29, 20), std::string(20, ' '));
}

TEST_F(DeleteVolumesTest, TooLittleMemoryDeletesNothing) {
  // With three volumes this leaves 4 * 3 + 3 = 15 bytes, which still counts as too little.
  k.heap.budget = k.heap.used + 4 * 3 + 3;  // exactly 4*N + 3 bytes free
  k.Script(Keys().key('D').key('Y'));
  // Called directly and not through Run, which expects an empty script: the Y is never read.
  DeleteVolumes(k);
  EXPECT_EQ(ScrRowTrim(k, 23), std::string(22, ' ') + "TOO LITTLE MEMORY FOR THIS OPERATION");
  // An ASSERT, as front() on an empty queue would be undefined.
  ASSERT_EQ(k.term.kbd.queue.size(), 1u);  // the message leaves its key waiting
  EXPECT_EQ(k.term.kbd.queue.front(), 'D');
  EXPECT_EQ(Volumes().size(), 3u);
  EXPECT_FALSE(k.cat.CatalogChanged);
}
