// A catalog file that does not read cleanly is reported and not replaced
// unasked; a newer recovery file beside a catalog is offered in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catfile_util.h"
#include "catalog_dialogs/dialogs.h"
#include "support/screen_test.h"
#include "support/status_recorder.h"

namespace {


// The last line gets its CR LF too, so the result is a complete file, not one cut short.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Two volumes, six entries and two comment lines.
const std::string kGood = Lines({"24   362496 0 FTTDISK1:", "0        0 0 TFT", "DISK1:",
                                 "32     1234 4660 FFFREADME.TXT", "24        0 0 FFTDISK2:",
                                 "0        0 0 TFT", "DISK2:", "32      500 4660 FFFGAME.EXE"});

// Moves the file's times into the past, so the tests can rank files by age without waiting. Call
// it after writing the file, since a write sets the time to now again.
void SetAge(const std::string& path, time_t secondsAgo) {
  struct utimbuf t;
  t.actime = t.modtime = time(nullptr) - secondsAgo;
  utime(path.c_str(), &t);
}

// Runs the dialogs without a screen: the recorder takes the console's place, hands out the keys
// queued in rec.script and keeps the messages shown. Keys must be queued before a dialog is
// called, and an empty script afterwards proves that it took all of them.
struct Damaged : ::testing::Test {
  TempDir dir;
  Kivol k;
  StatusRecorder rec;
  void SetUp() override {
    dir.Enter();
    k.term.con = &rec;
    k.set.def.DefaultCatalog = "CATALOG.CAT";
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  }
  void Type(const Keys& keys) {
    for (uint8_t c : keys.codes) rec.script.push_back(c);
  }
  // Dump gives one line per entry and none for the root, so an empty catalog counts 0. Volumes and
  // nameless directories count as well: kGood has 6.
  size_t Entries() {
    size_t n = 0;
    std::string d = Dump(k);
    for (char c : d) n += c == '\n';
    return n;
  }
};

}  // namespace

// The two kinds of damage end differently. A line that cannot be parsed empties the catalog,
// though the message still tells how many entries came before it; a file that merely stops early
// keeps what was read. The cut files lack the second volume, a directory's first entry or a
// comment line.
TEST_F(Damaged, ReadReportsWhatDidNotReadCleanly) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;  // "" = none
    size_t kept;          // entries in the catalog afterwards
  } cases[] = {
      {"a good file", kGood, "", 6},
      {"an empty file", "", "", 0},
      {"garbage", "hello, world\r\nnot a catalog\r\n", " ERROR READING THIS CATALOG - 0 ENTRIES READ ", 0},
      {"a bad number after three entries", kGood.substr(0, kGood.find("32     1234")) +
           "32     1234 4660 FTFREADME.TXT\r\n32 12x4 4660 FFFB\r\n", " ERROR READING THIS CATALOG - 3 ENTRIES READ ", 0},
      {"cut after the third entry", kGood.substr(0, kGood.find("24        0")),
       " THIS CATALOG ENDS TOO SOON - 3 ENTRIES READ ", 3},
      {"cut before a directory's first entry", kGood.substr(0, kGood.find("32     1234")),
       " THIS CATALOG ENDS TOO SOON - 2 ENTRIES READ ", 2},
      {"cut before a comment line", kGood.substr(0, kGood.find("DISK2:\r\n32")),
       " THIS CATALOG ENDS TOO SOON - 5 ENTRIES READ ", 5},
      {"one entry, then a bad line", "24 0 0 FFTX:\r\nbad\r\n", " ERROR READING THIS CATALOG - 1 ENTRY READ ", 0},
  };
  for (const Case& c : cases) {
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    // Cleared by hand so that a mark found after the read comes from this case.
    k.cat.DamagedFile = {};
    rec.row23.clear();
    WriteBytes(dir / "CATALOG.CAT", c.bytes);
    Type(Keys().enter());
    // Queued only when a message is due: without one the key would stay in the script and fail the
    // check for leftovers.
    if (!c.message.empty()) Type(Keys().key(' '));  // dismisses the message
    ReadCatalogDialog(k, 17, 8);
    EXPECT_TRUE(rec.script.empty()) << c.what;
    if (c.message.empty()) {
      EXPECT_FALSE(rec.Showed("ENTRIES READ")) << c.what;
      EXPECT_FALSE(k.cat.DamagedFile.known) << c.what;
    } else {
      EXPECT_TRUE(rec.Showed(c.message)) << c.what;
      EXPECT_EQ(k.cat.DamagedFile.hostPath, dir / "CATALOG.CAT") << c.what;
    }
    EXPECT_EQ(Entries(), c.kept) << c.what;
    // The name stays even when nothing was kept, so a later write is aimed at the same file.
    EXPECT_EQ(k.cat.CatalogFileName, "CATALOG.CAT") << c.what;
  }
}

// kivol garbage.cat, then W: the damaged file is replaced only on Y; N keeps
// it and the catalog in memory stays unsaved. Another name is not asked.
TEST_F(Damaged, WriteOverTheDamagedFileAsksFirst) {
  struct Case {
    const char* what;
    Keys write;  // the keys of the Write box and what follows
    bool asked, replaced;
  } cases[] = {
      {"Y replaces", Keys().enter().key('y'), true, true},
      {"N keeps it", Keys().enter().key('n'), true, false},
      {"other keys are no answer", Keys().enter().key('x').key(27).key('n'), true, false},
      {"another name is not asked", Keys().text("OTHER.CAT").enter(), false, false},
  };
  // Two entries read well before "zz" turns up where a number belongs, hence the 2 in the message
  // below.
  const std::string garbage = "24   362496 0 FTTDISK1:\r\n0 0 0 TFT\r\nDISK1:\r\n32 zz 1 FFFX\r\n";
  for (const Case& c : cases) {
    WriteBytes(dir / "GARBAGE.CAT", garbage);
    k.set.def.DefaultCatalog = "GARBAGE.CAT";
    // The N cases leave this set, and the save question would then take the keys meant for the
    // Read box.
    k.cat.CatalogChanged = false;
    Type(Keys().enter().key(' '));
    ReadCatalogDialog(k, 17, 8);
    ASSERT_TRUE(rec.Showed("ERROR READING THIS CATALOG - 2 ENTRIES READ")) << c.what;
    ASSERT_EQ(k.cat.CatalogFileName, "GARBAGE.CAT") << c.what;
    Append(k, k.cat.Root, "NEWVOL:", 0x18);
    k.cat.CatalogChanged = true;
    rec.row23.clear();
    Type(c.write);
    WriteCatalogDialog(k, 17, 8);
    EXPECT_TRUE(rec.script.empty()) << c.what;
    EXPECT_EQ(rec.Showed(" REPLACE THE DAMAGED FILE ? (Y/N) "), c.asked) << c.what;
    EXPECT_EQ(ReadBytes(dir / "GARBAGE.CAT") == garbage, !c.replaced) << c.what;
    // Only N leaves the changes unsaved. After Y, or under another name, the catalog has been
    // written and the flag is down.
    EXPECT_EQ(k.cat.CatalogChanged, c.asked && !c.replaced) << c.what;
    if (c.replaced) {
      // Written once, it is a good file: the next write asks nothing.
      k.cat.CatalogChanged = true;
      rec.row23.clear();
      Type(Keys().enter());
      WriteCatalogDialog(k, 17, 8);
      EXPECT_FALSE(rec.Showed("DAMAGED")) << c.what;
    }
    std::filesystem::remove(dir / "OTHER.CAT");
  }
}

// The catalog is 3600 seconds old, so a recovery file aged 60 is newer and offered, while one aged
// 7200 is passed over. Of two newer ones, aged 600 and 60, the second is offered. Without a
// catalog there is nothing to be older than, and the recovery file is offered; after N, the next y
// answers the new file question.
TEST_F(Damaged, NewerRecoveryFileOffered) {
  const std::string recovered = Lines({"24        0 0 FFTSAVED:", "0        0 0 TFT", "SAVED:",
                                       "32        9 4660 FFFLOST.TXT"});
  struct Case {
    const char* what;
    bool catalog;          // CATALOG.CAT exists (an hour old)
    int recoverAge;        // seconds; -1: no recovery file
    int recover2Age;       // the same for CATALOG.CAT.RECOVER2
    Keys keys;             // after the name field's Enter
    bool asked;
    std::string first;     // the first volume afterwards, "" for none
    // True when the recovery file was read: what is in memory is then not yet in CATALOG.CAT.
    bool changed;
  } cases[] = {
      {"newer: Y reads it", true, 60, -1, Keys().key('y'), true, "SAVED:", true},
      {"newer: N reads the catalog", true, 60, -1, Keys().key('n'), true, "DISK1:", false},
      {"older: not offered", true, 7200, -1, Keys(), false, "DISK1:", false},
      {"the newest of several", true, 600, 60, Keys().key('y'), true, "SAVED2:", true},
      {"no catalog: offered, Y", false, 60, -1, Keys().key('y'), true, "SAVED:", true},
      {"no catalog: N, then a new file", false, 60, -1, Keys().key('n').key('y'), true, "", false},
  };
  for (const Case& c : cases) {
    // This also lowers CatalogChanged, so the save question does not come before the Read box.
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    for (const char* f : {"CATALOG.CAT", "CATALOG.CAT.RECOVER", "CATALOG.CAT.RECOVER2"})
      std::filesystem::remove(dir / f);
    if (c.catalog) {
      WriteBytes(dir / "CATALOG.CAT", kGood);
      SetAge(dir / "CATALOG.CAT", 3600);
    }
    if (c.recoverAge >= 0) {
      WriteBytes(dir / "CATALOG.CAT.RECOVER", recovered);
      SetAge(dir / "CATALOG.CAT.RECOVER", c.recoverAge);
    }
    if (c.recover2Age >= 0) {
      std::string two = recovered;
      // Only the first "SAVED:" is replaced, which is the volume's name; the comment line keeps
      // the old text. The new name tells which of the two files was read.
      two.replace(two.find("SAVED:"), 6, "SAVED2:");
      WriteBytes(dir / "CATALOG.CAT.RECOVER2", two);
      SetAge(dir / "CATALOG.CAT.RECOVER2", c.recover2Age);
    }
    rec.row23.clear();
    Type(Keys().enter());
    Type(c.keys);
    ReadCatalogDialog(k, 17, 8);
    EXPECT_TRUE(rec.script.empty()) << c.what;
    // The question must name the file it offers. The "2" fits because the table has a RECOVER2
    // only where it is the newest.
    const std::string question =
        std::string(" NEWER RECOVERY FILE CATALOG.CAT.RECOVER") + (c.recover2Age >= 0 ? "2" : "") +
        " - READ IT INSTEAD ? (Y/N) ";
    EXPECT_EQ(rec.Showed(question), c.asked) << c.what;
    EXPECT_EQ(k.cat.Root->FirstChild ? std::string(k.cat.Root->FirstChild->Name.sv()) : "", c.first) << c.what;
    // Holds after reading a recovery file too, so that W goes to the catalog and not to the
    // recovery file.
    EXPECT_EQ(k.cat.CatalogFileName, "CATALOG.CAT") << c.what;
    EXPECT_EQ(k.cat.CatalogChanged, c.changed) << c.what;
    if (c.recoverAge >= 0) {
      EXPECT_TRUE(std::filesystem::exists(dir / "CATALOG.CAT.RECOVER")) << c.what << ": left where it was";
    }
    if (c.changed) {
      // W puts the recovered catalog under the catalog's own name, unasked.
      rec.row23.clear();
      Type(Keys().enter());
      WriteCatalogDialog(k, 17, 8);
      // "(Y/N)" matches the replace questions for changed and damaged files alike, so neither may
      // appear.
      EXPECT_FALSE(rec.Showed("(Y/N)")) << c.what;
      EXPECT_NE(ReadBytes(dir / "CATALOG.CAT").find(c.first), std::string::npos) << c.what;
      EXPECT_FALSE(k.cat.CatalogChanged) << c.what;
    }
  }
}
