// A catalog or defaults file that another run replaced after this one read
// it is not overwritten unasked: W and the save question's Y ask first.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

#include "catalog/catfile_util.h"
#include "catalog_dialogs/dialogs.h"
#include "settings/deffile.h"
#include "support/screen_test.h"
#include "support/status_recorder.h"
#include "ui/primitives.h"

namespace {

const char kQuestion[] = " CATALOG CHANGED ON DISK SINCE IT WAS READ - REPLACE IT ? (Y/N) ";
const char kDefQuestion[] = " DEFAULTS FILE CHANGED ON DISK SINCE IT WAS READ - REPLACE IT ? (Y/N) ";
const std::string kOurs = "24        0 0 FFTOURS:\r\n0        0 0 TFF\r\nOURS:\r\n";
const std::string kTheirs = "24        0 0 FFTTHEIRS:\r\n0        0 0 TFF\r\nTHEIRS:\r\n";


// Another run writes the file the way the system writes: a new file renamed
// over the old one.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  WriteBytes(path + ".other", bytes);
  ASSERT_EQ(std::rename((path + ".other").c_str(), path.c_str()), 0);
}

struct ChangedOnDisk : ::testing::Test {
  TempDir dir;
  Kivol k;
  StatusRecorder rec;
  void SetUp() override {
    dir.Enter();
    k.term.con = &rec;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  }
  void Type(const Keys& keys) {
    for (uint8_t c : keys.codes) rec.script.push_back(c);
  }
  // The catalog read from CATALOG.CAT, then changed in memory.
  void ReadAndChange() {
    WriteBytes(dir / "CATALOG.CAT", kOurs);
    Type(Keys().enter());
    ReadCatalogDialog(k, 17, 8);
    ASSERT_NE(k.cat.Root->FirstChild, nullptr);
    Append(k, k.cat.Root, "MORE:", 0x18);
    k.cat.CatalogChanged = true;
  }
};

}  // namespace

TEST_F(ChangedOnDisk, WriteAsksOnlyWhenTheFileReadWasReplaced) {
  struct Case {
    const char* what;
    bool replace;       // another run replaced CATALOG.CAT after the read
    bool remove;        // or removed it
    const char* typed;  // the name typed in the Write box ("" = the current one)
    char answer;        // to the question, when asked
    bool asked, written;
  } cases[] = {
      {"unchanged: written at once", false, false, "", 0, false, true},
      {"replaced, N: both kept", true, false, "", 'n', true, false},
      {"replaced, Y: replaced", true, false, "", 'Y', true, true},
      {"replaced, another name typed: no question", true, false, "OTHER.CAT", 0, false, true},
      {"removed: nothing to lose, written at once", false, true, "", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    rec.row23.clear();
    ReadAndChange();
    if (c.replace) ReplaceFile(dir / "CATALOG.CAT", kTheirs);
    if (c.remove) {
      ASSERT_EQ(std::remove((dir / "CATALOG.CAT").c_str()), 0);
    }
    Keys keys;
    keys.text(c.typed).enter();
    if (c.answer) keys.key('x').key(c.answer);  // other keys are ignored
    Type(keys);
    WriteCatalogDialog(k, 17, 8);
    EXPECT_TRUE(rec.script.empty());
    EXPECT_EQ(rec.Showed(kQuestion), c.asked);
    const std::string target = *c.typed ? dir / c.typed : dir / "CATALOG.CAT";
    const std::string onDisk = ReadBytes(target);
    EXPECT_EQ(onDisk.find("MORE:") != std::string::npos, c.written) << onDisk;
    EXPECT_EQ(k.cat.CatalogChanged, !c.written);
    if (!c.written) {
      EXPECT_EQ(onDisk, kTheirs);
    }
    std::remove((dir / "OTHER.CAT").c_str());
  }
}

TEST_F(ChangedOnDisk, AfterYTheNextWriteAsksOnlyForANewChange) {
  ReadAndChange();
  ReplaceFile(dir / "CATALOG.CAT", kTheirs);
  Type(Keys().enter().key('y'));
  WriteCatalogDialog(k, 17, 8);
  rec.row23.clear();
  Type(Keys().enter());  // the file is ours now: no question
  WriteCatalogDialog(k, 17, 8);
  EXPECT_FALSE(rec.Showed(kQuestion));
  // Changed in place (same file, other size): asked again.
  WriteBytes(dir / "CATALOG.CAT", kTheirs + kTheirs);
  k.cat.CatalogChanged = true;
  Type(Keys().enter().key('n'));
  WriteCatalogDialog(k, 17, 8);
  EXPECT_TRUE(rec.Showed(kQuestion));
  EXPECT_EQ(ReadBytes(dir / "CATALOG.CAT"), kTheirs + kTheirs);
}

TEST_F(ChangedOnDisk, NewFileThatAppearsMeanwhileIsAskedFor) {
  Type(Keys().text("NEW.CAT").enter().key('y'));  // New File? Y
  ReadCatalogDialog(k, 17, 8);
  Append(k, k.cat.Root, "MINE:", 0x18);
  k.cat.CatalogChanged = true;
  WriteBytes(dir / "NEW.CAT", kTheirs);
  Type(Keys().enter().key('n'));
  WriteCatalogDialog(k, 17, 8);
  EXPECT_TRUE(rec.Showed(kQuestion));
  EXPECT_EQ(ReadBytes(dir / "NEW.CAT"), kTheirs);
  EXPECT_TRUE(k.cat.CatalogChanged);
}

TEST_F(ChangedOnDisk, SaveQuestionYThenNKeepsTheCatalogInMemory) {
  ReadAndChange();
  ReplaceFile(dir / "CATALOG.CAT", kTheirs);
  // Y to save, ENTER in the Write box, N to replacing: the caller must not
  // give the catalog up.
  Type(Keys().key('y').enter().key('n'));
  EXPECT_FALSE(SaveChangesQuestion(k, 17, 8));
  EXPECT_TRUE(k.cat.CatalogChanged);
  EXPECT_EQ(ReadBytes(dir / "CATALOG.CAT"), kTheirs);
  ASSERT_NE(FindChild("MORE:", k.cat.Root), nullptr);
}

TEST_F(ChangedOnDisk, DefaultsFileLikewise) {
  struct Case {
    bool replace;
    char answer;
    bool asked, written;
  } cases[] = {{false, 0, false, true}, {true, 'N', true, false}, {true, 'Y', true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.answer));
    rec.row23.clear();
    SetBuiltInDefaults(k.set);
    k.set.DefStamp = {};  // a fresh run: nothing read yet
    WriteDefaults(k, "KIVOL.DEF");
    ReadDefaults(k, "KIVOL.DEF");
    if (c.replace) ReplaceFile(dir / "KIVOL.DEF", "THEIRS.CAT\r\n");
    k.set.def.DefaultCatalog = "MINE.CAT";
    if (c.answer) Type(Keys().key(c.answer));
    WriteDefaults(k, "KIVOL.DEF");
    EXPECT_EQ(rec.Showed(kDefQuestion), c.asked);
    EXPECT_EQ(ReadBytes(dir / "KIVOL.DEF").rfind("MINE.CAT\r\n", 0) == 0, c.written);
  }
}
