// Archives of today's formats: which names are archives, and how a member
// list becomes entries, folders and directory nodes.
#include <gtest/gtest.h>

#include <ctime>

#include "diskread/archive.h"
#include "support/reporter.h"
#include "diskread/archive_formats.h"
#include "diskread/volume.h"
#include "diskread/walk.h"
#include "diskread_test.h"
#include "support/screen_test.h"
#include "cp437/text.h"

namespace {

// Local time for a calendar day, to be compared with a DosDate of the same day. tm counts years
// from 1900 and months from 0.
time_t Local(int y, int mo, int d) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  // At noon a shift of an hour cannot carry the time into a neighbouring day; the -1 below leaves
  // it to mktime to work out whether summer time applies.
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return mktime(&t);
}

// The default date is evaluated at each call. Tests that care which member became which entry pass
// distinct sizes.
ArchiveMember File(std::string path, int64_t size = 1, time_t t = Local(1995, 6, 15)) {
  return {std::move(path), size, t, true, false};
}
ArchiveMember Folder(std::string path) { return {std::move(path), 0, Local(1999, 9, 9), true, true}; }

MemberList Intact(std::vector<ArchiveMember> m) { return {true, true, std::move(m), 0}; }

// A volume with one archive's directory node, catalogued from a member list.
struct Catalogued : ::testing::Test {
  Kivol k;
  CatEntryPtr vol;
  CatEntryPtr node;
  bool complete = false;
  void SetUp() override {
    vol = NewEntry(k.heap);
    node = NewEntry(k.heap);
    // A directory node carries its path in Comment, and the paths of folders inside the archive
    // are built onto this one.
    node->Comment = NewComment(k.heap, "\\SUB\\T.ZIP");
    InsertSorted(node, vol);
  }
  // node hangs below vol and is freed with it, along with whatever Add entered; a test must not
  // free either itself.
  void TearDown() override { FreeSubtree(k.heap, vol); }
  // complete holds the result of the latest Add and is false until one has run.
  void Add(const MemberList& l) { complete = AddArchiveMembers(k, OnScreen(k), vol, node, l); }
  // Finds a directory node by its full path. A miss records a failure and returns the archive's
  // own node instead of null, so the caller can go on using the result.
  CatEntryPtr Node(const std::string& path) {
    for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
      if (CommentText(*d) == path) return d;
    ADD_FAILURE() << "no directory node " << path;
    return node;
  }
};

}  // namespace

// Extensions match whole and in capitals: A.ZI, A.ZIPX and a.zip are no archives. ARC is the
// exception, as ".ARC" counts wherever it stands, so B.ARCH is one while ARC.DOC, with no dot
// before it, is not.
TEST(ArchiveKind, ByTheShortNamesExtension) {
  struct {
    const char* name;
    ArchiveKind kind;
  } cases[] = {
      {"DATA.ARC", ArchiveKind::Arc},  {"X.ARC", ArchiveKind::Arc},       {"GAME.PAK", ArchiveKind::Arc},
      {"SRC.ZIP", ArchiveKind::Zip},   {"APP.JAR", ArchiveKind::Zip},     {"OLD.LZH", ArchiveKind::Lha},
      {"OLD.LHA", ArchiveKind::Lha},   {"A.7Z", ArchiveKind::SevenZip},   {"B.RAR", ArchiveKind::Rar},
      {"SETUP.CAB", ArchiveKind::Cab}, {"T.TAR", ArchiveKind::Tar},       {"T.TGZ", ArchiveKind::Tar},
      {"T.TBZ", ArchiveKind::Tar},     {"T.TXZ", ArchiveKind::Tar},       {"T.TZS", ArchiveKind::Tar},
      {"CD.ISO", ArchiveKind::Iso},    {"LOG.GZ", ArchiveKind::MaybeTar}, {"LOG.BZ2", ArchiveKind::MaybeTar},
      {"LOG.XZ", ArchiveKind::MaybeTar}, {"LOG.ZST", ArchiveKind::MaybeTar},
      {"ZIP", ArchiveKind::None},      {"ZIP.TXT", ArchiveKind::None},    {"A.ZI", ArchiveKind::None},
      {"a.zip", ArchiveKind::None},    {"README", ArchiveKind::None},     {"ARC.DOC", ArchiveKind::None},
      {"X.Z", ArchiveKind::None},      {"A.ZIPX", ArchiveKind::None},     {"A.7ZZ", ArchiveKind::None},
      {"A.", ArchiveKind::None},       {"A.GZZ", ArchiveKind::None},
      // ".ARC" anywhere in a longer name (an archive member's) still tells ARC.
      {"A.ARC.TXT", ArchiveKind::Arc}, {"B.ARCH", ArchiveKind::Arc},    {"C.TXT.ZIP", ArchiveKind::Zip},
      {"ABCDEFGHIJ.ZIP", ArchiveKind::Zip}, {"ABCDEFG.7Z", ArchiveKind::SevenZip},
      {"ABCDEFGHIJKLMNOPQ.LZH", ArchiveKind::Lha}, {"ABCDEFGHIJKLMNOPQ.ARC.X", ArchiveKind::Arc},
      {"ABCDEFGHIJKL.ARC", ArchiveKind::Arc}, {"ABCDEFGHIJKLM.AR", ArchiveKind::None},
      {"\xE4\xAE.ZIP", ArchiveKind::Zip}, {"ZIP.\xAE", ArchiveKind::None},
  };
  Kivol k;
  for (auto& c : cases) {
    EXPECT_EQ(ArchiveKindOf(c.name), c.kind) << c.name;
    // IsArchiveName puts the Archive-read setting on top of ArchiveKindOf: switched off, it turns
    // every name in the table down. k is shared by all cases, so the setting is made anew before
    // each check.
    k.set.def.ArchiveRead = true;
    EXPECT_EQ(IsArchiveName(k, c.name), c.kind != ArchiveKind::None) << c.name;
    k.set.def.ArchiveRead = false;
    EXPECT_FALSE(IsArchiveName(k, c.name)) << c.name;
  }
}

TEST_F(Catalogued, FoldersBecomeDirectoryNodesDepthFirstInNameOrder) {
  // The list mixes what archives may hold: a folder named before its files (B), one named after
  // them (A), one never named (C), a backslash as separator, and "." and ".." within a path.
  Add(Intact({File("zeta.txt", 7, Local(1980, 1, 1)), Folder("B/"), File("B/inner/deep.txt", 3),
              File("A/x.txt", 5, Local(2040, 6, 1)), File("B/b.txt"), File("./dot/../up.txt"),
              Folder("A"), File("C\\dos.txt")}));
  EXPECT_TRUE(complete);
  // Entered as the walk enters directories: A, B, B\INNER, C, each new node
  // going to the front.
  EXPECT_EQ(DirPaths(vol), (std::vector<std::string>{"\\SUB\\T.ZIP\\DOT", "\\SUB\\T.ZIP\\C",
                                                     "\\SUB\\T.ZIP\\B\\INNER", "\\SUB\\T.ZIP\\B",
                                                     "\\SUB\\T.ZIP\\A", "\\SUB\\T.ZIP"}));
  EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"A", "B", "C", "DOT", "ZETA.TXT"}));
  EXPECT_EQ(ChildNames(Node("\\SUB\\T.ZIP\\B")), (std::vector<std::string>{"B.TXT", "INNER"}));
  EXPECT_EQ(ChildNames(Node("\\SUB\\T.ZIP\\B\\INNER")), (std::vector<std::string>{"DEEP.TXT"}));
  EXPECT_EQ(ChildNames(Node("\\SUB\\T.ZIP\\C")), (std::vector<std::string>{"DOS.TXT"}));
  // "./dot/../up.txt" lands in DOT: the ".." is dropped, not followed, which would have put UP.TXT
  // at the top. Dropping it does not make the archive incomplete.
  EXPECT_EQ(ChildNames(Node("\\SUB\\T.ZIP\\DOT")), (std::vector<std::string>{"UP.TXT"}));

  auto top = Children(node);
  // The checks below index up to top[4], so a short list has to end the test here.
  ASSERT_GE(top.size(), 5u);
  EXPECT_EQ(top[0]->Attr, kAttrDirectory);  // A: named by its own member too
  EXPECT_EQ(top[0]->Size, -1);
  // A/x.txt had already implied A when the folder's own member came, and that later member still
  // supplies the date.
  EXPECT_EQ(top[0]->Date, DosDate(1999, 9, 9));
  EXPECT_EQ(top[2]->Attr, kAttrDirectory);  // C: only implied by its member
  EXPECT_EQ(top[2]->Date, 0);
  EXPECT_EQ(top[4]->Attr, kAttrArchive);
  EXPECT_EQ(top[4]->Size, 7);
  // 1980 is the first year a DOS date can hold. The 2040 date checked below lies past the range of
  // a signed 32-bit time.
  EXPECT_EQ(top[4]->Date, DosDate(1980, 1, 1));
  auto inA = Children(Node("\\SUB\\T.ZIP\\A"));
  ASSERT_FALSE(inA.empty());
  EXPECT_EQ(inA[0]->Date, DosDate(2040, 6, 1));
  // Directory nodes all hang straight from vol, nested folders included, without a name and with
  // their path in Comment. A folder therefore shows up twice: as such a node, and as a named
  // entry, without a comment, in the list of the folder that holds it.
  for (CatEntryPtr d = vol->FirstChild; d; d = d->Next) {
    EXPECT_EQ(d->Parent, vol);
    EXPECT_EQ(d->Name.len, 0);
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next) EXPECT_FALSE(e->Comment);
  }
}

TEST_F(Catalogued, LongNamesGetShortNamesUniqueWithinTheirFolder) {
  // The tails go out in the archive's order, so a re-read gives the same names.
  Add(Intact({File("Long File Name.txt", 1), File("Long File Number.txt", 2), File("docs/README.TXT", 3),
              File("README.TXT", 4), File("readme.txt", 5), File("Deep Folder Name/sub/readme.txt", 6),
              File("docs/Long File Name.txt", 7), File("My Documents/x"), File("My Docs/y")}));
  EXPECT_TRUE(complete);
  // Sizes 1 to 7 number the members, so name=size shows which one received which tail; folders
  // show -1. The cast keeps decimals out of the text.
  auto row = [](CatEntryPtr e) { return std::string(e->Name.sv()) + "=" + std::to_string(int64_t(e->Size)); };
  std::vector<std::string> top;
  for (CatEntryPtr e : Children(node)) top.push_back(row(e));
  // README.TXT (4) came first and keeps its name; readme.txt (5) fits as it is but is the same
  // name in capitals, so it gets a tail. My Documents and My Docs lose their space and get tails
  // as well, both ~1 because MYDOCU and MYDOCS differ.
  EXPECT_EQ(top, (std::vector<std::string>{"DEEPFO~1=-1", "DOCS=-1", "LONGFI~1.TXT=1", "LONGFI~2.TXT=2",
                                           "MYDOCS~1=-1", "MYDOCU~1=-1", "README.TXT=4", "README~1.TXT=5"}));
  std::vector<std::string> docs;
  for (CatEntryPtr e : Children(Node("\\SUB\\T.ZIP\\DOCS"))) docs.push_back(row(e));
  // Tails are counted per folder: ~1 is free again here although the top folder uses it, and
  // README.TXT does not clash with the one there.
  EXPECT_EQ(docs, (std::vector<std::string>{"LONGFI~1.TXT=7", "README.TXT=3"}));
  // Paths are made of the short names of the folders above, not of the names in the archive.
  EXPECT_EQ(ChildNames(Node("\\SUB\\T.ZIP\\DEEPFO~1\\SUB")), (std::vector<std::string>{"README.TXT"}));
  EXPECT_EQ(ChildNames(Node("\\SUB\\T.ZIP\\MYDOCU~1")), (std::vector<std::string>{"X"}));
}

TEST_F(Catalogued, EqualNamesInOneFolderGetTailsOldestFirst) {
  // A tar appended to holds a name twice; a file and a folder may share one.
  Add(Intact({File("README.TXT", 1), File("DATA", 2), File("Long File Name.txt", 3), File("README.TXT", 4),
              File("DATA/inner.txt", 5), File("Long File Name.txt", 6), File("README.TXT", 7),
              File("UP/README.TXT", 8), File("UP/README.TXT", 9)}));
  std::vector<std::string> top;
  for (CatEntryPtr e : Children(node))
    top.push_back(std::string(e->Name.sv()) + "=" + std::to_string(int64_t(e->Size)));
  // Whoever comes first keeps the plain name. README.TXT occurs with sizes 1, 4 and 7 and becomes
  // README.TXT, README~1.TXT and README~2.TXT. The file DATA precedes the folder that
  // DATA/inner.txt implies, so the folder is the one renamed.
  EXPECT_EQ(top, (std::vector<std::string>{"DATA=2", "DATA~1=-1", "LONGFI~1.TXT=3", "LONGFI~2.TXT=6",
                                           "README.TXT=1", "README~1.TXT=4", "README~2.TXT=7", "UP=-1"}));
  // Names that need no short name of their own, twice in one folder.
  std::vector<std::string> up;
  for (CatEntryPtr e : Children(Node("\\SUB\\T.ZIP\\UP")))
    up.push_back(std::string(e->Name.sv()) + "=" + std::to_string(int64_t(e->Size)));
  EXPECT_EQ(up, (std::vector<std::string>{"README.TXT=8", "README~1.TXT=9"}));
  // The directory node has to take the folder's new name too, or its path would lead to the file
  // DATA.
  EXPECT_EQ(ChildNames(Node("\\SUB\\T.ZIP\\DATA~1")), (std::vector<std::string>{"INNER.TXT"}));
}

TEST_F(Catalogued, MasksFilterMembersNeverFolders) {
  k.set.def.IncludeActive = true;
  for (int s = 1; s <= 9; ++s) k.set.def.IncludeList[s] = std::string(12, ' ');
  // With the other slots blank this is the only mask. TOOLS.OLD does not match it but has to stay,
  // as C.COM inside does match and would otherwise have no folder to be listed in.
  k.set.def.IncludeList[1] = "*.COM";
  Add(Intact({File("A.TXT"), File("B.COM"), File("TOOLS.OLD/C.COM"), File("TOOLS.OLD/D.EXE")}));
  EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"B.COM", "TOOLS.OLD"}));
  EXPECT_EQ(ChildNames(Node("\\SUB\\T.ZIP\\TOOLS.OLD")), (std::vector<std::string>{"C.COM"}));
}

TEST_F(Catalogued, FoldersDeeperThanTheBoundAreLeftOut) {
  // at32 has as many folders as the bound allows and at33 one more. Both are built from
  // kMaxArchiveDepth, so they follow the bound if it changes, whatever their names say.
  std::string at32, at33;
  for (int i = 0; i < kMaxArchiveDepth; ++i) at32 += "D/";
  at33 = at32 + "D/";
  Add(Intact({File(at32 + "KEPT.TXT"), File(at33 + "LOST.TXT"), Folder(at33), File("TOP.TXT")}));
  // Leaving something out makes the result incomplete, but it does not end the work: TOP.TXT, last
  // in the list, is still entered.
  EXPECT_FALSE(complete);
  std::string deepest = "\\SUB\\T.ZIP";
  for (int i = 0; i < kMaxArchiveDepth; ++i) deepest += "\\D";
  // \SUB\T.ZIP has 10 characters and each \D adds 2, so the cut at 80 changes nothing up to 35
  // folders.
  EXPECT_EQ(ChildNames(Node(deepest.substr(0, 80))), (std::vector<std::string>{"KEPT.TXT"}));
  // One node for the archive and one for each level allowed; the folder beyond gets none, although
  // it has a member of its own.
  EXPECT_EQ(DirPaths(vol).size(), 1u + kMaxArchiveDepth);
  EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"D", "TOP.TXT"}));
}

TEST_F(Catalogued, MemoryRunningOutStopsBeforeTheReserve) {
  std::vector<ArchiveMember> m;
  // 200 members spread over ten folders of 20, F0 to F9, so that memory runs out while folders are
  // still being added.
  for (int i = 0; i < 200; ++i) m.push_back(File("F" + std::to_string(i / 20) + "/M" + std::to_string(i)));
  k.heap.budget = k.heap.used + kReadReserve + 30 * kEntryBytes + kCommentBytes;
  Add(Intact(m));  // must not end the run for want of heap
  EXPECT_TRUE(k.cat.OutOfMemory);
  EXPECT_LE(MemAvail(k.heap), kReadReserve);
  // Directory nodes and their paths draw on the same budget as the entries, so the count is held
  // between bounds around the 30 entries allowed for, not fixed to one number.
  size_t entries = 0;
  for (CatEntryPtr d = vol->FirstChild; d; d = d->Next) entries += Children(d).size();
  EXPECT_GT(entries, 10u);
  EXPECT_LT(entries, 40u);
}

// What a volume read makes of archive files: marks, plain files, nothing
// opened with Archive-read off.
TEST(ReadFormatArchive, MarksAndPlainFiles) {
  TempDir t;
  std::string tar = TarOf("inside.txt", "hello");
  // An archive inside an archive stays a member: here an empty ZIP.
  std::string emptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  // The first 1024 bytes of a tar are the member's 512-byte header and its one data block. Without
  // the closing zero blocks, the next tar's member simply follows on.
  WriteHostFile(t.path / "NEST.TAR", tar.substr(0, 1024) + TarOf("inner.zip", emptyZip));
  WriteHostFile(t.path / "GOOD.TAR", tar);
  // 600 bytes keep the header and all of "hello" but cut its data block short: the member can
  // still be listed, with its size, while the archive counts as damaged.
  WriteHostFile(t.path / "CUT.TAR", tar.substr(0, 600));
  WriteHostFile(t.path / "JUNK.ZIP", "this is no archive");
  // The extension only says that a tar may be inside. When there is none, this stays a plain file,
  // with neither mark nor directory node, unlike JUNK.ZIP, whose name promises an archive.
  WriteHostFile(t.path / "PLAIN.GZ", "not even compressed");
  WriteHostFile(t.path / "TARRED.GZ", tar);  // a tar is inside: an archive
  WriteHostFile(t.path / "EMPTY.ISO", "");
  for (bool archiveRead : {true, false}) {
    Kivol k;
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
    k.set.def.ArchiveRead = archiveRead;
    CatEntryPtr vol = NewEntry(k.heap);
    ASSERT_TRUE(ReadVolume(k, OnScreen(k), vol, "D"));
    std::vector<std::string> paths = DirPaths(vol);
    std::string marks;
    CatEntryPtr root = vol->FirstChild;
    while (root->Next) root = root->Next;  // the volume's root was read first
    // A star stands for an entry that has a comment, which here is the mark of a damaged archive.
    for (CatEntryPtr e : Children(root)) marks += std::string(e->Name.sv()) + (e->Comment ? "*" : "") + " ";
    if (archiveRead) {
      // Nodes go to the front as they are read, so the archives appear in reverse name order.
      // Damaged ones have a node too. No path leads below \NEST.TAR: INNER.ZIP is listed there but
      // not opened.
      EXPECT_EQ(paths, (std::vector<std::string>{"\\TARRED.GZ", "\\NEST.TAR", "\\JUNK.ZIP", "\\GOOD.TAR", "\\EMPTY.ISO",
                                                 "\\CUT.TAR", ""}));
      EXPECT_EQ(marks, "CUT.TAR* EMPTY.ISO* GOOD.TAR JUNK.ZIP* NEST.TAR PLAIN.GZ TARRED.GZ ");
      // CUT.TAR is checked along with the sound ones: a member read before the damage stays in the
      // catalog.
      for (const char* p : {"\\GOOD.TAR", "\\TARRED.GZ", "\\CUT.TAR"}) {
        CatEntryPtr n = nullptr;
        for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
          if (CommentText(*d) == p) n = d;
        ASSERT_TRUE(n) << p;
        EXPECT_EQ(ChildNames(n), (std::vector<std::string>{"INSIDE.TXT"})) << p;
        ASSERT_TRUE(n->FirstChild) << p;
        EXPECT_EQ(n->FirstChild->Size, 5) << p;
        EXPECT_EQ(n->FirstChild->Attr, kAttrArchive) << p;
      }
      CatEntryPtr nest = nullptr;
      for (CatEntryPtr d = vol->FirstChild; d; d = d->Next)
        if (CommentText(*d) == "\\NEST.TAR") nest = d;
      ASSERT_TRUE(nest);
      EXPECT_EQ(ChildNames(nest), (std::vector<std::string>{"INNER.ZIP", "INSIDE.TXT"}));
    } else {
      // With the setting off only the root directory is left, and damaged files carry no mark
      // because none was opened.
      EXPECT_EQ(paths, (std::vector<std::string>{""}));
      EXPECT_EQ(marks, "CUT.TAR EMPTY.ISO GOOD.TAR JUNK.ZIP NEST.TAR PLAIN.GZ TARRED.GZ ");
    }
    FreeSubtree(k.heap, vol);
  }
}

TEST(ReadFormatArchive, ProgressShowsTheArchiveAndMemFree) {
  TempDir t;
  std::string tar;
  // Each piece is a header and one data block, 1024 bytes. Three of them, and the 1024 zero bytes
  // added below as the end of the tar, make one archive with three members.
  for (int i = 0; i < 3; ++i) tar += TarOf("m" + std::to_string(i), "x").substr(0, 1024);
  WriteHostFile(t.path / "SUB/T.TAR", tar + std::string(1024, '\0'));
  Kivol k;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
  CatEntryPtr vol = NewEntry(k.heap);
  ASSERT_TRUE(ReadVolume(k, OnScreen(k), vol, "D"));
  EXPECT_EQ(DirPaths(vol), (std::vector<std::string>{"\\SUB\\T.TAR", "\\SUB", ""}));
  EXPECT_EQ(ChildNames(vol->FirstChild), (std::vector<std::string>{"M0", "M1", "M2"}));
  // The archive was the last thing read: its path is on the directory line,
  // and the free memory shown counts its members.
  EXPECT_EQ(ScrText(k, 15, 24, 43), PadRight("\\SUB\\T.TAR", 43));
  // MemAvail is asked after the read has finished, so a figure drawn before the last member was
  // entered would differ.
  EXPECT_EQ(ScrText(k, 2, 70, 9), std::to_string(MemAvail(k.heap)));
  FreeSubtree(k.heap, vol);
}

TEST(ArchiveNames, AMemberWithoutANameMarksTheArchive) {
  struct {
    const char* name;
    // A name with nothing in it but separators or ".." leaves no way to list the member, so the
    // archive is incomplete. "." and "./" stand for the archive's top folder itself: there is
    // nothing to enter, and nothing is lost.
    bool complete;
  } cases[] = {{"", false}, {"/", false}, {"\\", false}, {"//", false}, {"..", false},
               {"../", false}, {".", true}, {"./", true}, {"./.", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.name + "\"");
    Kivol k;
    CatEntryPtr vol = NewEntry(k.heap);
    CatEntryPtr node = NewEntry(k.heap);
    node->Comment = NewComment(k.heap, "\\T.ZIP");
    InsertSorted(node, vol);
    // The odd name sits between two good ones, so LAST.TXT in the result proves that the work went
    // on past it.
    const bool complete =
        AddArchiveMembers(k, Quiet(), vol, node, Intact({File("first.txt"), File(c.name), File("last.txt")}));
    EXPECT_EQ(complete, c.complete);
    // The members with names are catalogued either way.
    EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"FIRST.TXT", "LAST.TXT"}));
    FreeSubtree(k.heap, vol);
  }
}
