// Real file names kept as comments (long-names = comment, --long-names).
#include <gtest/gtest.h>

#include <map>

#include "diskread/longnames.h"
#include "update/update.h"
#include "diskread/volume.h"
#include "diskread_test.h"
#include "fat_image.h"

namespace {

struct NameCase {
  const char* shortName;
  std::string realName;
  std::string comment;  // "" = none
};

// Every entry of a volume below its directory nodes: path\NAME -> comment,
// "#" for none.
std::map<std::string, std::string> Comments(CatEntryPtr volume) {
  std::map<std::string, std::string> m;
  for (CatEntryPtr d = volume->FirstChild; d; d = d->Next)
    for (CatEntryPtr e = d->FirstChild; e; e = e->Next)
      m[std::string(CommentText(*d)) + "\\" + std::string(e->Name.sv())] =
          e->Comment ? std::string(e->Comment->sv()) : "#";
  return m;
}

// Reads drive D into the catalog through the Update screen's reader; the
// volume has no label, so the label dialog names it (typed name, N).
void ReadD(Kivol& k, const std::string& label, bool update) {
  Keys keys = Keys().text(label).enter().key('n');
  if (update) keys.key('u');
  k.Script(keys);
  ReadOneVolume(k, "D");
  ASSERT_TRUE(k.term.headless.script.empty());
}

}  // namespace

TEST(LongNames, CommentOfARealName) {
  const NameCase cases[] = {
      {"MODULE~1.CPP", "module_10.cpp", "module_10.cpp"},
      {"LONGNA~1.TXT", "Long Name Document.txt", "Long Name Document.txt"},
      {"README.TXT", "readme.txt", ""},       // the 8.3 name but for the case
      {"README.TXT", "README.TXT", ""},
      {"README.TXT", "", ""},                 // no real name known
      {"__~1.DOC", "\xe6\x97\xa5\xe6\x9c\xac.doc", "??.doc"},  // CP437 has no kanji
      {"CAF~1.TXT", "caf\xc3\xa9 cr\xc3\xa8me.txt", "caf\x82 cr\x8Ame.txt"},
      {"A_B~1.TXT", "a\nb\x7f.txt", "a?b?.txt"},  // control characters
      {"_~1.TXT", "\xff\xfe.txt", "??.txt"},      // bytes that are not UTF-8
      {"__~1.TXT", "\xc1\xbb.txt", "??.txt"},     // overlong: EUC-JP, not "{"
      {"___~1.TXT", "\xed\xa0\x80.txt", "???.txt"},  // a surrogate
      {"____~1.TXT", "\xf4\x90\x80\x80.txt", "????.txt"},  // beyond U+10FFFF
      {"SMILE~1.TXT", "\xe2\x98\xba.txt", "?.txt"},  // a glyph of a control code
      {"AAAAAA~1.TXT", std::string(100, 'a') + ".txt", std::string(80, 'a')},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(RealNameComment(c.shortName, c.realName), c.comment) << c.shortName << " " << c.realName;
}

TEST(LongNames, WhatReadsAsARealName) {
  struct Case {
    const char* comment;
    const char* shortName;
    bool real;
  } cases[] = {
      {"Long Name Document.txt", "LONGNA~1.TXT", true},
      {"Long Name Report.txt", "LONGNA~2.TXT", true},
      {"module_10.cpp", "MODULE~1.CPP", true},
      {"archive.tar.gz", "ARCHIV~1.GZ", true},
      {"??.doc", "__~1.DOC", true},
      {"Long Name.txt", "LONG_NAM.TXT", true},  // a CD's level-1 name
      {"My Folder", "MYFOLD~1", true},
      {"the report for Anna", "LONGNA~1.TXT", false},
      {"Long Name Document.doc", "LONGNA~1.TXT", false},  // another extension
      {"notes.doc", "__~1.DOC", false},
      {"readme.txt", "README.TXT", false},  // never a real-name comment
      {"", "LONGNA~1.TXT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeRealName(c.comment, c.shortName), c.real) << c.comment;
}

// A host directory read with the setting off makes the catalog it always
// made; on, the entries whose real names differ get them as comments, in
// directories, subdirectory entries and archive members alike.
TEST(LongNames, HostVolumeReadWithAndWithout) {
  TempDir t;
  WriteHostFile(t.path / "module_10.cpp", "1");
  WriteHostFile(t.path / "readme.txt", "2");
  WriteHostFile(t.path / "Long Name Document.txt", "3");
  WriteHostFile(t.path / "\xe6\x97\xa5\xe6\x9c\xac.doc", "4");
  WriteHostFile(t.path / "My Folder" / "Inner File.txt", "5");
  WriteHostFile(t.path / "PACK.TAR", TarOf("Quarterly Report.txt", "x"));
  for (bool on : {false, true}) {
    Kivol k;
    ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
    k.rd.LongNames = on;
    std::string err;
    ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
    ReadD(k, "HOST", false);
    CatEntryPtr v = FindChild("HOST:", k.cat.Root);
    ASSERT_TRUE(v);
    std::map<std::string, std::string> want = {
        {"HOST:\\MODULE~1.CPP", "module_10.cpp"},
        {"HOST:\\README.TXT", "#"},
        {"HOST:\\LONGNA~1.TXT", "Long Name Document.txt"},
        {"HOST:\\__~1.DOC", "??.doc"},
        {"HOST:\\MYFOLD~1", "My Folder"},
        {"HOST:\\PACK.TAR", "#"},
        {"HOST:\\MYFOLD~1\\INNERF~1.TXT", "Inner File.txt"},
        {"HOST:\\PACK.TAR\\QUARTE~1.TXT", "Quarterly Report.txt"},
    };
    if (!on)
      for (auto& [path, comment] : want) comment = "#";
    EXPECT_EQ(Comments(v), want) << (on ? "on" : "off");
  }
}

// A FAT image's long names, as mcopy writes them: a whole chain gives the
// comment; a chain whose checksum does not fit its entry is no long name.
TEST(LongNames, FatImageLongNames) {
  if (!HaveFatTools()) GTEST_SKIP() << "mtools and dosfstools are not installed (scripts/deps.sh test)";
  TempDir t;
  const std::string img = (t.path / "lfn.img").string();
  MakeImage(img, "LFNTEST");
  WriteHostFile(t.path / "a.txt", "x");
  const std::string a = (t.path / "a.txt").string();
  // mcopy takes the names in the locale's character set.
  const char* oldLc = std::getenv("LC_ALL");
  const std::string keptLc = oldLc ? oldLc : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  Mtools(img, "mcopy " + a + " '::Long File Name.dat'\n"
              "mcopy " + a + " '::\xe6\x97\xa5\xe6\x9c\xac.txt'\n"
              "mcopy " + a + " '::Broken Chain Name.txt'\n"
              "mcopy " + a + " ::SHORT.TXT\n");
  if (oldLc) setenv("LC_ALL", keptLc.c_str(), 1);
  else unsetenv("LC_ALL");
  // Spoil the checksum in both long-name entries before the third file's
  // 8.3 entry.
  std::string bytes = ReadHostFile(img);
  const size_t root = 19 * 512;
  size_t at = root;
  while (at < root + 14 * 512 && bytes.compare(at, 11, "BROKEN~1TXT") != 0) at += 32;
  ASSERT_LT(at, root + 14 * 512);
  for (size_t part : {at - 32, at - 64}) {
    ASSERT_EQ(bytes[part + 11], 0x0F);
    bytes[part + 13] = static_cast<char>(bytes[part + 13] ^ 0x55);
  }
  WriteHostFile(img, bytes);

  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  k.rd.LongNames = true;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'A', {img}, err)) << err;
  EXPECT_EQ(ReadOneVolume(k, "A"), "LFNTEST");
  CatEntryPtr v = FindChild("LFNTEST:", k.cat.Root);
  ASSERT_TRUE(v);
  const std::map<std::string, std::string> want = {
      {"LFNTEST:\\LONGFI~1.DAT", "Long File Name.dat"},
      {"LFNTEST:\\__.TXT", "??.txt"},
      {"LFNTEST:\\BROKEN~1.TXT", "#"},
      {"LFNTEST:\\SHORT.TXT", "#"},
  };
  EXPECT_EQ(Comments(v), want);
}

// An update keeps the user's own comments; a comment that is the entry's
// real name of the last read follows a rename that kept the 8.3 name; an
// entry catalogued without a comment gets its real name.
TEST(LongNames, UpdateAfterARename) {
  TempDir t;
  WriteHostFile(t.path / "Long Name Document.txt", "1");
  WriteHostFile(t.path / "module_10.cpp", "2");
  WriteHostFile(t.path / "Another Long One.txt", "3");
  Kivol k;
  ResetCatalog(k.cat, k.heap, k.set.def.DefaultCatalog);
  k.rd.LongNames = true;
  std::string err;
  ASSERT_TRUE(MapDrive(k.dos, 'D', {t.str()}, err)) << err;
  ReadD(k, "HOST", false);
  CatEntryPtr v = FindChild("HOST:", k.cat.Root);
  ASSERT_TRUE(v);
  ASSERT_EQ(Comments(v)["HOST:\\LONGNA~1.TXT"], "Long Name Document.txt");
  // The user's own words on one entry, none on another.
  CatEntryPtr dir = v->FirstChild;
  SetComment(k.heap, *FindChild("MODULE~1.CPP", dir), "kept: my notes");
  ClearComment(k.heap, *FindChild("ANOTHE~1.TXT", dir));

  std::filesystem::rename(t.path / "Long Name Document.txt", t.path / "Long Name Report.txt");
  std::filesystem::rename(t.path / "module_10.cpp", t.path / "module_11.cpp");
  ReadD(k, "HOST", true);
  v = FindChild("HOST:", k.cat.Root);
  ASSERT_TRUE(v);
  EXPECT_EQ(ChildNames(k.cat.Root).size(), 1u);
  const std::map<std::string, std::string> want = {
      {"HOST:\\LONGNA~1.TXT", "Long Name Report.txt"},
      {"HOST:\\MODULE~1.CPP", "kept: my notes"},
      {"HOST:\\ANOTHE~1.TXT", "Another Long One.txt"},
  };
  EXPECT_EQ(Comments(v), want);
}
