// The screens' catalog work on a database catalog, as on a text one: the
// Read and Write boxes, W, the save question, the changed-on-disk question,
// the damaged-catalog message and its guard, a newer version, the recovery
// file, Delete-volumes, and Update with its clash question.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "browse/erase.h"
#include "catalog/db_util.h"
#include "catalog/real_names.h"
#include "catalog_dialogs/dialogs.h"
#include "errors/handlers.h"
#include "support/screen_test.h"
#include "support/status_recorder.h"
#include "update/update.h"

namespace {


const char kChanged[] = " CATALOG CHANGED ON DISK SINCE IT WAS READ - REPLACE IT ? (Y/N) ";

struct DbScreens : ::testing::Test {
  TempDir dir;
  Kivol k;
  StatusRecorder rec;
  void SetUp() override {
    dir.Enter();
    k.term.con = &rec;
    // The reader's clock stands still: it never glances at the keys typed
    // for the screens after it, however slowly it reads.
    k.rd.now = [] { return std::chrono::steady_clock::time_point(); };
    k.set.def.DefaultCatalog = "FOTO.KDB";
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  }
  void Type(const Keys& keys) {
    for (uint8_t c : keys.codes) rec.script.push_back(c);
  }
  // Two volumes with real names, written as FOTO.KDB.
  void WriteCatalog() {
    Kivol w;
    ResetCatalog(w.cat, w.heap, "FOTO.KDB");
    for (const char* name : {"FOTOS:", "PAPIERE:"}) {
      CatEntryPtr vol = Append(w, w.cat.Root, name, 0x18, 100, 0);
      CatEntryPtr node = Append(w, vol, "", 0, 0, 0, name);
      CatEntryPtr a = Append(w, node, "____00~1.JPG", 0x20, 10, 0x4A21);
      FactsFor(a).name = "桜の花_00.jpg";
      CatEntryPtr b = Append(w, node, "BERSIC~1.PDF", 0x20, 20, 0x4A21);
      FactsFor(b).name = "Übersicht.pdf";
    }
    ASSERT_TRUE(WriteCatalogFile(dir / "FOTO.KDB", w.cat, *w.dos.files));
  }
  void ReadBox(const Keys& after = Keys()) {
    Type(Keys().enter());
    Type(after);
    ReadCatalogDialog(k, 17, 8);
  }
  void WriteBox(const Keys& keys) {
    rec.row23.clear();
    Type(Keys().enter());
    Type(keys);
    WriteCatalogDialog(k, 17, 8);
    EXPECT_TRUE(rec.script.empty());
  }
  // A comment typed on the first file, as the comment editor notes it.
  void Comment(const char* text) {
    CatEntryPtr e = k.cat.Root->FirstChild->FirstChild->FirstChild;
    NoteChanged(k.cat, e);
    SetComment(k.heap, *e, text);
    k.cat.CatalogChanged = true;
  }
  std::string FileComment() {
    Kivol r;
    ReadCatalogInto(r, dir / "FOTO.KDB");
    return std::string(CommentText(*r.cat.Root->FirstChild->FirstChild->FirstChild));
  }
};

}  // namespace

TEST_F(DbScreens, ReadWriteAndTheSaveQuestion) {
  WriteCatalog();
  ReadBox();
  ASSERT_TRUE(k.cat.Root->FirstChild);
  EXPECT_EQ(k.cat.CatalogFileName, "FOTO.KDB");
  EXPECT_FALSE(k.cat.CatalogChanged);
  EXPECT_EQ(RealNameOf(k.cat, k.cat.Root->FirstChild->FirstChild->FirstChild->Next), "Übersicht.pdf");
  Comment("from the screen");
  WriteBox(Keys());
  EXPECT_FALSE(rec.Showed("(Y/N)"));
  EXPECT_FALSE(k.cat.CatalogChanged);
  EXPECT_EQ(FileComment(), "from the screen");
  // The save question's Y writes it as W does.
  Comment("saved on the way");
  Type(Keys().key('y').enter());
  EXPECT_TRUE(SaveChangesQuestion(k, 17, 8));
  EXPECT_FALSE(k.cat.CatalogChanged);
  EXPECT_EQ(FileComment(), "saved on the way");
  // The facts still come from the file the catalog was written to.
  Kivol r;
  ReadCatalogInto(r, dir / "FOTO.KDB");
  EXPECT_EQ(RealNameOf(r.cat, r.cat.Root->FirstChild->FirstChild->FirstChild), "桜の花_00.jpg");
}

TEST_F(DbScreens, AnotherRunsWriteIsAskedFor) {
  struct Case {
    const char* what;
    bool theirs;  // another run wrote the file after the read
    char answer;
    bool asked, ours;
  } cases[] = {
      {"unchanged: written at once", false, 0, false, true},
      {"written by another run, N: both kept", true, 'n', true, false},
      {"written by another run, Y: replaced", true, 'y', true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(dir / (std::string("FOTO.KDB") + tail));
    ResetCatalog(k.cat, k.heap, "FOTO.KDB");
    WriteCatalog();
    ReadBox();
    Comment("ours");
    if (c.theirs) {
      Kivol other;
      ReadCatalogInto(other, dir / "FOTO.KDB");
      CatEntryPtr e = other.cat.Root->FirstChild->FirstChild->FirstChild;
      NoteChanged(other.cat, e);
      SetComment(other.heap, *e, "theirs");
      ASSERT_TRUE(WriteCatalogFile(dir / "FOTO.KDB", other.cat, *other.dos.files));
    }
    WriteBox(c.answer ? Keys().key(c.answer) : Keys());
    EXPECT_EQ(rec.Showed(kChanged), c.asked);
    EXPECT_EQ(FileComment(), c.ours ? "ours" : "theirs");
    EXPECT_EQ(k.cat.CatalogChanged, !c.ours);
  }
}

TEST_F(DbScreens, ADamagedFileIsToldAndReplacedOnlyWhenAsked) {
  WriteCatalog();
  std::string junk = ReadBytes(dir / "FOTO.KDB");
  for (size_t i = 100; i < junk.size(); i += 7) junk[i] = static_cast<char>(junk[i] ^ 0x5A);
  for (char answer : {'n', 'y'}) {
    SCOPED_TRACE(answer);
    WriteBytes(dir / "FOTO.KDB", junk);
    k.cat.CatalogChanged = false;  // N kept the changes: the save question is not this test's
    rec.row23.clear();
    ReadBox(Keys().key(' '));
    EXPECT_TRUE(rec.Showed("ERROR READING THIS CATALOG - 0 ENTRIES READ"));
    Append(k, k.cat.Root, "NEW:", 0x18);
    k.cat.CatalogChanged = true;
    WriteBox(Keys().key(answer));
    EXPECT_TRUE(rec.Showed(" REPLACE THE DAMAGED FILE ? (Y/N) "));
    EXPECT_EQ(ReadBytes(dir / "FOTO.KDB") == junk, answer == 'n');
  }
  Kivol r;
  ReadCatalogInto(r, dir / "FOTO.KDB");
  EXPECT_FALSE(r.cat.CatalogIOError);
  EXPECT_EQ(std::string(r.cat.Root->FirstChild->Name.sv()), "NEW:");
}

TEST_F(DbScreens, ANewerVersionIsToldAndNeverWritten) {
  WriteCatalog();
  ASSERT_TRUE(Sql(dir / "FOTO.KDB", "PRAGMA user_version = 9"));
  const std::string bytes = ReadBytes(dir / "FOTO.KDB");
  ReadBox(Keys().key(' '));
  EXPECT_TRUE(rec.Showed("THIS CATALOG IS OF A NEWER VERSION OF KIVOL - NOT READ"));
  EXPECT_FALSE(rec.Showed("DAMAGED"));
  Append(k, k.cat.Root, "NEW:", 0x18);
  k.cat.CatalogChanged = true;
  WriteBox(Keys().key(' '));
  EXPECT_TRUE(rec.Showed("ERROR WRITING THIS CATALOG -- CHANGES NOT SAVED"));
  EXPECT_TRUE(k.cat.CatalogChanged);
  EXPECT_EQ(ReadBytes(dir / "FOTO.KDB"), bytes);
}

TEST_F(DbScreens, TheRecoveryFileKeepsTheFactsAndIsOffered) {
  WriteCatalog();
  ReadBox();
  Comment("unsaved");
  k.err.EndSignal = 15;  // the run is told to end with changes unsaved
  ErrorExitHandler(k, 143, false);
  k.err.EndSignal = 0;
  const std::string recovery = dir / "FOTO.KDB.RECOVER";
  ASSERT_TRUE(std::filesystem::exists(recovery)) << k.err.RecoveryNote;
  EXPECT_TRUE(CatalogKeepsFacts(recovery));
  ResetCatalog(k.cat, k.heap, "FOTO.KDB");
  rec.row23.clear();
  ReadBox(Keys().key('y'));
  EXPECT_TRUE(rec.Showed(" NEWER RECOVERY FILE FOTO.KDB.RECOVER - READ IT INSTEAD ? (Y/N) "));
  EXPECT_TRUE(k.cat.CatalogChanged);
  EXPECT_EQ(RealNameOf(k.cat, k.cat.Root->FirstChild->FirstChild->FirstChild), "桜の花_00.jpg");
  WriteBox(Keys());
  EXPECT_FALSE(rec.Showed("(Y/N)"));
  EXPECT_EQ(FileComment(), "unsaved");
  // Written, the catalog is newer than its recovery file: not offered again.
  ResetCatalog(k.cat, k.heap, "FOTO.KDB");
  rec.row23.clear();
  ReadBox();
  EXPECT_FALSE(rec.Showed("RECOVERY"));
}

TEST_F(DbScreens, DeleteVolumesLeavesTheOthersAsTheyWere) {
  WriteCatalog();
  ReadBox();
  Type(Keys().key('d').key('y').esc());
  DeleteVolumes(k);
  EXPECT_TRUE(k.cat.CatalogChanged);
  WriteBox(Keys());
  Kivol r;
  ReadCatalogInto(r, dir / "FOTO.KDB");
  ASSERT_TRUE(r.cat.Root->FirstChild);
  EXPECT_EQ(std::string(r.cat.Root->FirstChild->Name.sv()), "PAPIERE:");
  EXPECT_EQ(r.cat.Root->FirstChild->Next, nullptr);
  EXPECT_EQ(RealNameOf(r.cat, r.cat.Root->FirstChild->FirstChild->FirstChild->Next), "Übersicht.pdf");
}

TEST_F(DbScreens, UpdateReadsRealNamesAndTheClashQuestionKeepsComments) {
  std::filesystem::create_directories(dir / "src/Fotos");
  WriteBytes(dir / "src/Fotos/Übersicht Konten.xlsx", "1234");
  WriteBytes(dir / "src/桜の花_00.jpg", "jpg");
  // Read into the new FOTO.KDB and written.
  Type(Keys().key('*').enter().text("src").enter().esc());
  UpdateScreen(k);
  ASSERT_TRUE(rec.script.empty());
  WriteBox(Keys());
  Kivol r;
  ReadCatalogInto(r, dir / "FOTO.KDB");
  ASSERT_FALSE(r.cat.CatalogIOError);
  CatEntryPtr fotos = FindDirectory(r.cat, "SRC:\\FOTOS");
  ASSERT_TRUE(fotos);
  EXPECT_EQ(RealNameOf(r.cat, fotos->FirstChild), "Übersicht Konten.xlsx");
  EXPECT_EQ(RealPaths(r.cat).Of(fotos), "Fotos");
  // A comment on the file, a new file on the disk, and the volume read
  // again: U in the clash question keeps the comment.
  CatEntryPtr e = FindDirectory(k.cat, "SRC:\\FOTOS")->FirstChild;
  NoteChanged(k.cat, e);
  SetComment(k.heap, *e, "Konten 2024");
  WriteBytes(dir / "src/Fotos/Neu.txt", "new");
  Type(Keys().key('*').enter().text("src").enter().key('u').esc());
  UpdateScreen(k);
  ASSERT_TRUE(rec.script.empty());
  WriteBox(Keys());
  Kivol again;
  ReadCatalogInto(again, dir / "FOTO.KDB");
  fotos = FindDirectory(again.cat, "SRC:\\FOTOS");
  ASSERT_TRUE(fotos);
  std::vector<std::string> names;
  for (CatEntryPtr c = fotos->FirstChild; c; c = c->Next) names.push_back(RealNameOf(again.cat, c));
  ASSERT_EQ(names, (std::vector<std::string>{"Neu.txt", "Übersicht Konten.xlsx"}));  // 8.3 order: NEU.TXT, _BERSI~1.XLS
  EXPECT_EQ(std::string(CommentText(*fotos->FirstChild->Next)), "Konten 2024");
}
