// copies on a catalog of three volumes with known overlaps: fewer than N
// copies, a volume mask, what one volume alone holds, safe to wipe; on a
// database catalog of four folders read with their hashes, by real names
// and paths or by the hashes of the files' content.
#include <cstdlib>

#include "catalog/store.h"
#include "commands/commands_test.h"
#include "support/datahome.h"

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

namespace {

// Four folders read into a database catalog with their hashes. Content A
// is on PHOTOS, BACKUP and OLD under one name in three spellings; B on
// PHOTOS and BACKUP under two names; notes.txt of six bytes on PHOTOS,
// BACKUP and SPARE, BACKUP's with other content; the report on OLD and
// SPARE.
struct CopiesOnADatabase : ::testing::Test {
  TempDir dir;
  DataHome data;
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    dir.Enter();
    ASSERT_EQ(std::system("mkdir -p photos backup/fotos old spare && head -c 1000 /dev/urandom > photos/IMG_0001.jpg"
                          " && head -c 2000 /dev/urandom > 'photos/Holiday beach.jpg' && echo notes > photos/notes.txt"
                          " && cp photos/IMG_0001.jpg backup/fotos/IMG_0001.JPG"
                          " && cp 'photos/Holiday beach.jpg' backup/fotos/Strand.jpg && echo NOTES > backup/notes.txt"
                          " && cp photos/IMG_0001.jpg old/img_0001.jpg && head -c 30 /dev/zero > 'old/Report 2019.pdf'"
                          " && cp photos/notes.txt 'old/Report 2019.pdf' spare/"
                          " && find . -exec touch -d '2020-05-06 07:08' {} +"),
              0);
    if (!CatalogKeepsFacts(dir / "C.KDB")) GTEST_SKIP() << "this build has no database catalogs";
    for (const char* v : {"photos", "backup", "old", "spare"})
      ASSERT_EQ(RunKivol({"read", v, "--hash", "--catalog", "C.KDB"}).code, 0) << v;
  }
};

}  // namespace

TEST_F(CopiesOnADatabase, ByRealNamesAndSizesOrByHashes) {
  const std::string strand = "BACKUP:/fotos/Strand.jpg\t2000\t2020-05-06\t\n",
                    holiday = "PHOTOS:/Holiday beach.jpg\t2000\t2020-05-06\t\n",
                    backupNotes = "BACKUP:/notes.txt\t6\t2020-05-06\t\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } cases[] = {
      {{}, 0, "1\t" + strand + "1\t" + holiday, ""},
      {{"--min", "3"}, 0,
       "1\t" + strand + "2\tOLD:/Report 2019.pdf\t30\t2020-05-06\t\n1\t" + holiday +
           "2\tSPARE:/Report 2019.pdf\t30\t2020-05-06\t\n",
       ""},
      {{"--min", "1"}, 1, "", ""},
      {{"--volume", "b*"}, 0, "1\t" + strand, ""},
      // By content: the renamed copy is one, the notes of other content are not.
      {{"--by", "hash"}, 0, "1\t" + backupNotes, ""},
      {{"--by", "hash", "--min", "3", "--volume", "p*"}, 0,
       "2\t" + holiday + "2\tPHOTOS:/notes.txt\t6\t2020-05-06\t\n", ""},
      {{"--unique-to", "photos"}, 0, holiday, ""},
      {{"--unique-to", "photos", "--by", "hash"}, 1, "", ""},
      {{"--safe-to-wipe", "spare"}, 0, "", ""},
      {{"--safe-to-wipe", "spare", "--by", "hash"}, 0, "", ""},
      {{"--safe-to-wipe", "backup"}, 1, strand, "kivol copies: 1 files of BACKUP have no copy on another volume\n"},
      {{"--safe-to-wipe", "backup", "--by", "hash"}, 1, backupNotes,
       "kivol copies: 1 files of BACKUP have no copy on another volume\n"},
      {{"--unique-to", "none"}, 2, "", "kivol copies: the catalog has no volume NONE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{"copies", "--catalog", "C.KDB"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CommandResult r = RunKivol(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}
