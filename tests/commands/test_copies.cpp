// copies on a catalog of three volumes with known overlaps: fewer than N
// copies, a volume mask, what one volume alone holds, safe to wipe.
#include "commands/commands_test.h"

namespace {

// PHOTOS and BACKUP share A.JPG (same size) and B.JPG (another size on
// BACKUP); OLD holds A.JPG too, and C.DOC that no other volume has.
void BuildThree(Kivol& k) {
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  CatEntryPtr photos = Append(k, k.cat.Root, "PHOTOS:", 0x18, 0, 0);
  CatEntryPtr p = Append(k, photos, "", 0, 0, 0, "PHOTOS:");
  Append(k, p, "A.JPG", 0x20, 1000, 0);
  Append(k, p, "B.JPG", 0x20, 2000, 0);
  CatEntryPtr backup = Append(k, k.cat.Root, "BACKUP:", 0x18, 0, 0);
  CatEntryPtr b = Append(k, backup, "", 0, 0, 0, "BACKUP:\\FOTOS");
  Append(k, b, "A.JPG", 0x20, 1000, 0);
  Append(k, b, "B.JPG", 0x20, 2001, 0);
  CatEntryPtr old = Append(k, k.cat.Root, "OLD:", 0x18, 0, 0);
  CatEntryPtr o = Append(k, old, "", 0, 0, 0, "OLD:");
  Append(k, o, "a.jpg", 0x20, 1000, 0);
  Append(k, o, "C.DOC", 0x20, 30, 0);
}

struct Copies : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    dir.Enter();
    Kivol k;
    BuildThree(k);
    ASSERT_TRUE(WriteCatalogFile(dir / "CATALOG.CAT", k.cat, *k.dos.files));
  }
};

}  // namespace

TEST_F(Copies, FilesWithTooFewCopies) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  } cases[] = {
      {{"copies"}, 0, "1\tPHOTOS:\\B.JPG\t2000\t\t\n1\tBACKUP:\\FOTOS\\B.JPG\t2001\t\t\n1\tOLD:\\C.DOC\t30\t\t\n"},
      {{"copies", "--min", "4"}, 0,
       "3\tPHOTOS:\\A.JPG\t1000\t\t\n1\tPHOTOS:\\B.JPG\t2000\t\t\n3\tBACKUP:\\FOTOS\\A.JPG\t1000\t\t\n"
       "1\tBACKUP:\\FOTOS\\B.JPG\t2001\t\t\n3\tOLD:\\a.jpg\t1000\t\t\n1\tOLD:\\C.DOC\t30\t\t\n"},
      {{"copies", "--min", "1"}, 1, ""},
      {{"copies", "--volume", "b*"}, 0, "1\tBACKUP:\\FOTOS\\B.JPG\t2001\t\t\n"},
      {{"copies", "--unique-to", "photos"}, 0, "PHOTOS:\\B.JPG\t2000\t\t\n"},
      {{"copies", "--unique-to", "OLD"}, 0, "OLD:\\C.DOC\t30\t\t\n"},
      {{"copies", "--min", "0"}, 2, ""},
      {{"copies", "--by", "date"}, 2, ""},
      {{"copies", "--unique-to", "NONE"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandResult r = RunKivol(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(Copies, SafeToWipe) {
  // Every file of a volume with a copy elsewhere: exit 0, nothing listed.
  {
    Kivol k;
    BuildThree(k);
    CatEntryPtr safe = Append(k, k.cat.Root, "SAFE:", 0x18, 0, 0);
    CatEntryPtr s = Append(k, safe, "", 0, 0, 0, "SAFE:");
    Append(k, s, "A.JPG", 0x20, 1000, 0);
    Append(k, s, "C.DOC", 0x20, 30, 0);
    ASSERT_TRUE(WriteCatalogFile(dir / "CATALOG.CAT", k.cat, *k.dos.files));
  }
  CommandResult r = RunKivol({"copies", "--safe-to-wipe", "SAFE"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = RunKivol({"copies", "--safe-to-wipe", "PHOTOS"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "PHOTOS:\\B.JPG\t2000\t\t\n");
  EXPECT_EQ(r.err, "kivol copies: 1 files of PHOTOS have no copy on another volume\n");
  EXPECT_EQ(RunKivol({"copies", "--safe-to-wipe", "SAFE", "--unique-to", "OLD"}).code, 2);
}
