/*
 * Reads FAT images, built by outside tools and mapped to drive A:, and compares the resulting
 * catalog tree and screen text with what the images hold. A test makes its image, maps it, queues
 * the keys and only then starts the read, since the dialogs take their answers from that queue.
 * ReadVolume is called with a detached entry that the test frees itself; ReadOneVolume and
 * UpdateScreen go through the dialogs and leave their result under the catalog's root. Where a
 * label is written, mlabel reads it back from the image.
 */
#include <gtest/gtest.h>

#include "update/update.h"
#include "support/reporter.h"
#include "diskread/volume.h"
#include "diskread/walk.h"
#include "fat_image.h"
#include "support/screen_test.h"
#include "cp437/text.h"
#include "ui/video.h"

namespace {

struct Diskette : ::testing::Test {
  TempDir t;
  Kivol k;
  void SetUp() override {
    if (!HaveFatTools()) GTEST_SKIP() << "mtools and dosfstools are not installed (scripts/deps.sh test)";
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    // The name clash question quotes this name, so ClashQuestionText depends on it.
    k.cat.CatalogFileName = "CATALOG.CAT";
  }
  std::string Img(const std::string& name) { return (t.path / name).string(); }
  void MapA(std::vector<std::string> imgs) {
    std::string err;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(MapDrive(k.dos, 'A', imgs, err)) << err;
  }
  // Host files to copy in, dated.
  std::string Src(const std::string& name, const std::string& bytes, const char* when = "1993-06-07 12:00") {
    std::string p = (t.path / "src" / name).string();
    WriteHostFile(p, bytes);
    // Dated after the write, which would otherwise set the time to now; mcopy -m then carries the
    // date into the image.
    Shell("touch -d '" + std::string(when) + "' '" + p + "'");
    return p;
  }
};

// A diskette with hidden, system and read-only files, subdirectories and a
// long name.
void FillDiskette(Diskette& f, const std::string& img) {
  std::string a = f.Src("a.txt", "hello"), b = f.Src("big.bin", std::string(3000, 'b'), "2001-12-31 23:59");
  // Directories come before the files copied into them, and attributes last, once their targets
  // exist. OLD.ARC is a directory despite its archive extension.
  Mtools(img, "mmd ::SUB ::SUB/DEEP ::OLD.ARC ::HIDDIR\n"
              "mcopy -m " + a + " ::README.TXT\n"
              "mcopy -m " + b + " '::Long File Name.dat'\n"
              "mcopy -m " + a + " ::HID.TXT\n"
              "mcopy -m " + a + " ::SYS.COM\n"
              "mcopy -m " + a + " ::RO.DOC\n"
              "mcopy -m " + b + " ::SUB/IN.TXT\n"
              "mcopy -m " + a + " ::SUB/DEEP/X.EXE\n"
              "mcopy -m " + a + " ::SUB/DEEP/SYS2.SYS\n"
              "mattrib +h ::HID.TXT\n"
              "mattrib +h ::HIDDIR\n"
              "mattrib +s ::SYS.COM\n"
              "mattrib +s ::SUB/DEEP/SYS2.SYS\n"
              "mattrib +r ::RO.DOC\n");
}

}  // namespace

TEST_F(Diskette, ReadsWhatMdirListsLessSystemFiles) {
  std::string img = Img("a.img");
  MakeImage(img, "PROJECTS");
  FillDiskette(*this, img);
  MapA({img});
  CatEntryPtr vol = NewEntry(k.heap);
  ASSERT_TRUE(ReadVolume(k, OnScreen(k), vol, "A"));
  EXPECT_EQ(vol->Name.sv(), "PROJECTS:");
  EXPECT_EQ(ScrText(k, 16, 24, 9), "PROJECTS ");

  MdirListing m = Mdir(img);
  // mdir lists system files too, but the read leaves them out, so both go from the expected
  // listing.
  for (auto& [d, v] : m.dirs)
    std::erase_if(v, [](const MdirEntry& e) { return e.name == "SYS.COM" || e.name == "SYS2.SYS"; });
  ASSERT_EQ(m.dirs.size(), 5u);
  EXPECT_EQ(m.dirs[""].size(), 7u);  // SUB OLD.ARC HIDDIR README LONGFI~1 HID RO
  EXPECT_EQ(CatalogView(vol), m.dirs);
  // A volume's Size holds the free bytes of the medium, not the sum of its files.
  EXPECT_EQ(vol->Size, m.bytesFree);
  EXPECT_GT(vol->Size, 1000000);
  // Read as "", \HIDDIR, \OLD.ARC, \SUB, \SUB\DEEP.
  ASSERT_EQ(DirPaths(vol), (std::vector<std::string>{"\\SUB\\DEEP", "\\SUB", "\\OLD.ARC", "\\HIDDIR", ""}));
  std::map<std::string, int> attrs;
  // Directory nodes stand in reverse order of reading, so the root, read first of five, is four
  // steps past FirstChild.
  for (CatEntryPtr e = vol->FirstChild->Next->Next->Next->Next->FirstChild; e; e = e->Next)
    attrs[std::string(e->Name.sv())] = e->Attr;
  // The mask 0x07 keeps the read-only, hidden and system bits, so an archive bit on the file does
  // not matter.
  EXPECT_EQ(attrs["HID.TXT"] & 0x07, kAttrHidden);
  EXPECT_EQ(attrs["RO.DOC"] & 0x07, kAttrReadOnly);
  // 0x12 is directory (0x10) plus hidden (0x02).
  EXPECT_EQ(attrs["HIDDIR"] & 0x12, 0x12);
  EXPECT_EQ(attrs["SUB"] & 0x10, 0x10);
  EXPECT_EQ(attrs["LONGFI~1.DAT"] & 0x07, 0);
  FreeSubtree(k.heap, vol);
}

TEST_F(Diskette, LabelsAsRead) {
  struct { const char* label; const char* name; const char* shown; } cases[] = {
      {"PROJECTS", "PROJECTS:", "PROJECTS"},
      {"MY DISK", "MY DISK:", "MY DISK"},
      {"", ":", "<no volume label>"},
  };
  int n = 0;
  for (auto& c : cases) {
    std::string img = Img("l" + std::to_string(n++) + ".img");
    MakeImage(img, c.label);
    MapA({img});
    CatEntryPtr vol = NewEntry(k.heap);
    ASSERT_TRUE(ReadVolume(k, OnScreen(k), vol, "A"));
    // The colon is added even to an empty label, giving ":"; the placeholder text appears on the
    // screen only.
    EXPECT_EQ(vol->Name.sv(), c.name);
    EXPECT_EQ(ScrText(k, 16, 24, 17), PadRight(c.shown, 17));
    // 0x18 is the directory bit (0x10) with the volume label bit (0x08).
    EXPECT_EQ(vol->Attr, 0x18);
    FreeSubtree(k.heap, vol);
    // Blanks the field between cases, so the padded comparison cannot meet leftovers of the
    // previous label.
    FastWrite(k, 16, 24, 7, std::string(20, ' '));
  }
}

TEST_F(Diskette, UnlabelledDisketteNamedAndLabelled) {
  std::string img = Img("u.img");
  MakeImage(img, "");
  MapA({img});
  AddChild(k, k.cat.Root, "DISK1:");
  // ENTER proposes DISK2; Y writes it to the diskette.
  k.Script(Keys().enter().key('y'));
  EXPECT_EQ(ReadOneVolume(k, "A"), "DISK2");
  EXPECT_EQ(ChildNames(k.cat.Root), (std::vector<std::string>{"DISK1:", "DISK2:"}));
  EXPECT_TRUE(k.cat.CatalogChanged);
  // Asks the image itself, as a catalog entry alone would not show that the label was written.
  EXPECT_NE(Shell("MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + img + "' ::").find("Volume label is DISK2"), std::string::npos);
  CatEntryPtr v = FindChild("DISK2:", k.cat.Root);
  // The starting directory's text is the volume name here, whereas after a bare ReadVolume it is
  // still empty.
  EXPECT_EQ(DirPaths(v), (std::vector<std::string>{"DISK2:"}));
  EXPECT_EQ(ScrText(k, 24, 30, 14), " <ESC> to exit");
}

TEST_F(Diskette, LabelledDisketteRelabelledAtTheClash) {
  std::string img = Img("p.img");
  MakeImage(img, "PROJECTS");
  MapA({img});
  AddChild(k, k.cat.Root, "PROJECTS:");
  // The typed label is lower case and comes out as BACKUP.
  k.Script(Keys().key('l').text("backup").enter().key('Y'));
  EXPECT_EQ(ReadOneVolume(k, "A"), "BACKUP");
  // The five blanks fill the six letters up to the 11 characters of a FAT label.
  EXPECT_NE(Shell("MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + img + "' ::").find("Volume label is BACKUP     "),
            std::string::npos);
  EXPECT_EQ(ChildNames(k.cat.Root), (std::vector<std::string>{"BACKUP:", "PROJECTS:"}));
}

TEST_F(Diskette, NameClashAnswers) {
  std::string src = Src("n.txt", "new");
  // The first case updates the catalogued volume; the second passes over a key that is no answer,
  // then files the reading as OTHER:; the third leaves with ESC and keeps the old volume.
  struct {
    Keys keys;
    std::string result;
    std::vector<std::string> volumes;
    const char* fileComment;  // of README.TXT in the PROJECTS: of the catalog
  } cases[] = {
      {Keys().key('u'), "PROJECTS", {"PROJECTS:"}, "old comment"},
      {Keys().key('x').key('L').text("OTHER").enter().key('n'), "OTHER", {"OTHER:", "PROJECTS:"}, "old comment"},
      {Keys().ext(Key::F1).esc(), "PROJECTS", {"PROJECTS:"}, "old comment"},
  };
  int n = 0;
  for (auto& c : cases) {
    // Hides the fixture's k, so each case starts with an empty catalog.
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    k.cat.CatalogFileName = "CATALOG.CAT";
    std::string img = Img("c" + std::to_string(n++) + ".img");
    MakeImage(img, "PROJECTS");
    Mtools(img, "mcopy -m " + src + " ::README.TXT\nmcopy -m " + src + " ::NEW.TXT\n");
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err)) << err;
    CatEntryPtr old = AddChild(k, k.cat.Root, "PROJECTS:", "the volume");
    CatEntryPtr oroot = AddChild(k, old, "", "PROJECTS:");
    AddChild(k, oroot, "README.TXT", "old comment");
    // GONE.TXT is only in the catalog and NEW.TXT only on the diskette, so the file list tells
    // which reading was kept.
    AddChild(k, oroot, "GONE.TXT", "gone");
    k.Script(c.keys);
    EXPECT_EQ(ReadOneVolume(k, "A"), c.result);
    EXPECT_EQ(ChildNames(k.cat.Root), c.volumes);
    CatEntryPtr p = FindChild("PROJECTS:", k.cat.Root);
    ASSERT_TRUE(p);
    EXPECT_EQ(CommentText(*p), "the volume");
    // Holds after an update as well: the comment moves to the new entry of the same name.
    EXPECT_EQ(CommentText(*FindChild("README.TXT", p->FirstChild)), c.fileComment);
    if (c.keys.codes[0] == 'u') {
      // The fresh reading replaced the old one.
      EXPECT_EQ(ChildNames(p->FirstChild), (std::vector<std::string>{"NEW.TXT", "README.TXT"}));
      EXPECT_EQ(DirPaths(p), (std::vector<std::string>{"PROJECTS:"}));
    } else {
      EXPECT_EQ(ChildNames(p->FirstChild), (std::vector<std::string>{"GONE.TXT", "README.TXT"}));
    }
  }
}

TEST_F(Diskette, ClashQuestionText) {
  std::string img = Img("q.img");
  MakeImage(img, "PROJECTS");
  MapA({img});
  AddChild(k, k.cat.Root, "PROJECTS:");
  // Captures the screen at the moment the program waits for a key, then answers ESC; polls that do
  // not wait are ignored.
  struct Probe : ConsoleBackend {
    Kivol* k;
    std::string r12, r14, r15;
    void Poll(std::deque<uint8_t>& q, bool wait) override {
      if (!wait) return;
      // Drops the 12 columns left of the text; substr throws if the row is shorter than that.
      r12 = ScrRowTrim(*k, 12).substr(12);
      r14 = ScrRowTrim(*k, 14).substr(12);
      r15 = ScrRowTrim(*k, 15).substr(12);
      q.push_back(Key::Esc);
    }
  } probe;
  probe.k = &k;
  k.term.con = &probe;
  EXPECT_EQ(ReadOneVolume(k, "A"), "PROJECTS");
  // The probe is a local that dies before the fixture's k, so the console must not keep pointing
  // to it.
  k.term.con = &k.term.headless;
  EXPECT_EQ(probe.r12, "Volume PROJECTS: already exists.");
  EXPECT_EQ(probe.r14, "U: Update PROJECTS: in CATALOG.CAT");
  EXPECT_EQ(probe.r15, "L: Label diskette in drive A");
  EXPECT_EQ(ChildNames(k.cat.Root).size(), 1u);
}

TEST_F(Diskette, SeveralDiskettesInOneDrive) {
  std::string first = Img("first.img"), second = Img("second.img");
  MakeImage(first, "FIRST");
  MakeImage(second, "SECOND");
  std::string a = Src("a.txt", "1");
  Mtools(first, "mcopy -m " + a + " ::ONE.TXT\n");
  Mtools(second, "mcopy -m " + a + " ::TWO.TXT\n");
  MapA({first, second});
  k.Script(Keys().key('a').enter().enter().esc());
  UpdateScreen(k);
  EXPECT_EQ(ChildNames(k.cat.Root), (std::vector<std::string>{"FIRST:", "SECOND:"}));
  CatEntryPtr secondVol = FindChild("SECOND:", k.cat.Root);
  ASSERT_TRUE(secondVol);
  // TWO.TXT alone shows that the second read took the second image, not the first again.
  EXPECT_EQ(ChildNames(secondVol->FirstChild), (std::vector<std::string>{"TWO.TXT"}));
  EXPECT_EQ(k.rd.LastVolumeRead, "SECOND");
}
